#include "PoolTask.h"

#include <QThread>
#include <QThreadPool>

TPoolTask::TPoolTask(std::function<void()> Work)
    : FWork(std::move(Work))
{
    setAutoDelete(false);
}

TPoolTask::~TPoolTask()
{
    Drop();
}

void TPoolTask::Start(QThreadPool *Pool, int Priority)
{
    FPool = Pool;
    if (!Pool) {
        run();
        return;
    }
    FQueued = true;
    Pool->start(this, Priority);
}

void TPoolTask::run()
{
    FWork();
    const std::lock_guard lock(FMutex);
    FDone = true;
    FRan.notify_all();
}

void TPoolTask::Finish(bool Run)
{
    if (!FQueued)
        return;
    FQueued = false;
    // Only a pool thread runs the task itself. A waiter outside the pool (such as the window's
    // thread) leaves it to the pool, so that it does not take the cores the pool leaves free.
    if (FPool->contains(QThread::currentThread()) && FPool->tryTake(this)) {
        if (Run)
            run();
        return;
    }
    if (!Run && FPool->tryTake(this))
        return;
    std::unique_lock lock(FMutex);
    FRan.wait(lock, [this] { return FDone; });
}

void TPoolTask::Wait()
{
    Finish(true);
}

void TPoolTask::Drop()
{
    Finish(false);
}
