#pragma once

#include <QRunnable>

#include <condition_variable>
#include <functional>
#include <mutex>

class QThreadPool;

// A piece of work for a thread pool that its owner waits for without ever blocking a pool thread
// on work queued behind it: a waiter on one of the pool's own threads takes the work back if it
// has not started and runs it itself, so that work waited for always runs, even on a pool of one
// thread. The work itself never waits for other work. Without a pool it runs where it is started.
class TPoolTask : public QRunnable {
public:
    explicit TPoolTask(std::function<void()> Work);
    TPoolTask(const TPoolTask &) = delete;
    TPoolTask &operator=(const TPoolTask &) = delete;
    ~TPoolTask() override;   // drops the work, as Drop

    // Queued on Pool at Priority (higher first), or run at once when Pool is null.
    void Start(QThreadPool *Pool, int Priority = 0);
    // Returns once the work has run.
    void Wait();
    // Returns once the work has run or will never run: taken back if it has not started.
    void Drop();

    void run() override;

private:
    // Runs the work here if it can be taken back from the pool (Run), else waits for it.
    void Finish(bool Run);
    std::function<void()> FWork;
    QThreadPool *FPool = nullptr;
    bool FQueued = false;
    std::mutex FMutex;
    std::condition_variable FRan;
    bool FDone = false;
};
