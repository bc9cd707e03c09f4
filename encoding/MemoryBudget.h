#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The memory that pictures are made in, one budget for the whole process whatever the number of
// cores: images drawn whole, a PNG's bands and the room they are painted in, the workspaces that
// compress its pieces and the pieces waiting to be written, frames waiting whole for standard
// output. So that nothing ever waits for memory that work waiting itself holds, only work that
// has not started waits (a series admits its next frame once the least that frame needs fits);
// work under way never does: it takes more only where it fits (a PNG's bands ahead), and memory
// it has already filled counts as it is (Force), so it always ends and gives its memory back.
//
// Images that work is done with (a PNG's bands and painting rooms) are kept for the next work
// while any lease lives: memory fresh from the system costs a page fault a page, and memory given
// back to the allocator by many threads stays with each thread's heap. The images made here, in
// use and kept, stay within the budget: kept ones are dropped, the oldest first, when a new one
// would pass it, and all of them once no lease lives.
class TMemoryBudget {
public:
    explicit TMemoryBudget(qint64 Bytes);
    TMemoryBudget(const TMemoryBudget &) = delete;
    TMemoryBudget &operator=(const TMemoryBudget &) = delete;

    // The process's own, of ProcessMemoryBytes.
    static TMemoryBudget &OfProcess();

    qint64 Size() const { return FSize; }
    qint64 Taken() const;
    // Whether Bytes more would fit now.
    bool Fits(qint64 Bytes) const;

    // Takes Bytes if they fit.
    bool TryTake(qint64 Bytes);
    // Takes Bytes once they fit, unless Stop() holds first: asked again whenever memory is given
    // back or Wake() is called. Whether they were taken.
    bool Take(qint64 Bytes, const std::function<bool()> &Stop);
    // Takes Bytes whether they fit or not.
    void Force(qint64 Bytes);
    void Give(qint64 Bytes);
    // Returns once Ready() holds, asked again as for Take.
    void WaitUntil(const std::function<bool()> &Ready);
    // Has those waiting ask again: what they wait for may have come.
    void Wake();

    // An image of Pixels in Format, whose memory the caller has taken: a kept one, or else a new
    // one (null if memory ran out).
    QImage TakeImage(QSize Pixels, QImage::Format Format);
    // Keeps an image no longer used (when nothing else shares it) for another.
    void KeepImage(QImage Image);

private:
    friend class TMemoryLease;
    void LeaseMade();
    void LeaseGone();

    const qint64 FSize;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    qint64 FTaken = 0;
    int FLeases = 0;
    std::deque<QImage> FKept;
};

// The bytes of the process's budget: a PNG of any size is drawn in bands of 16 MB or less, a few at
// a time, and the window's largest save (14688 x 8640) peaks about 190 MB above the window at rest.
inline constexpr qint64 ProcessMemoryBytes = qint64(192) << 20;

// Memory taken from a budget for one piece of work, all given back when the lease goes. Safe to
// grow and shrink from several threads at once.
class TMemoryLease {
public:
    explicit TMemoryLease(TMemoryBudget &Budget = TMemoryBudget::OfProcess());
    ~TMemoryLease();
    TMemoryLease(const TMemoryLease &) = delete;
    TMemoryLease &operator=(const TMemoryLease &) = delete;

    TMemoryBudget &Budget() const { return *FBudget; }
    qint64 Bytes() const { return FBytes; }

    bool TryTake(qint64 Bytes);
    bool Take(qint64 Bytes, const std::function<bool()> &Stop);
    void Force(qint64 Bytes);
    void Give(qint64 Bytes);
    // Holds Bytes from now on, more or fewer, whether they fit or not.
    void Resize(qint64 Bytes);
    void Release() { Give(FBytes); }

private:
    TMemoryBudget *FBudget;
    std::atomic<qint64> FBytes = 0;
};
