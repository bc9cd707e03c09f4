#pragma once

#include <QRunnable>

#include <condition_variable>
#include <functional>
#include <mutex>

class QThreadPool;

// A task for a thread pool that its owner can wait for without blocking a pool thread on work
// queued behind it. If the waiting thread belongs to the pool and the task has not started yet,
// the waiter takes the task off the queue and runs it itself, so a task that is waited for always
// runs, even on a pool with one thread. The work itself must never wait for other tasks. Without
// a pool, the task runs at once on the thread that starts it.
class TPoolTask : public QRunnable {
public:
    explicit TPoolTask(std::function<void()> Work);
    TPoolTask(const TPoolTask &) = delete;
    TPoolTask &operator=(const TPoolTask &) = delete;
    ~TPoolTask() override;   // same as Drop()

    // Queues the task on Pool at Priority (higher runs first), or runs it at once if Pool is null.
    void Start(QThreadPool *Pool, int Priority = 0);
    // Returns once the work has run.
    void Wait();
    // Returns once the work has run or will never run: a task that has not started is taken off
    // the queue.
    void Drop();

    void run() override;

private:
    // Takes the task back from the pool if it has not started (and runs it here if Run is true);
    // otherwise waits until it has run.
    void Finish(bool Run);
    std::function<void()> FWork;
    QThreadPool *FPool = nullptr;
    bool FQueued = false;
    std::mutex FMutex;
    std::condition_variable FRan;
    bool FDone = false;
};
