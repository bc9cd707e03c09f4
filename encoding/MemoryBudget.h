#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// One memory budget for the whole process, whatever the number of cores, covering the memory that
// pictures are made in: images drawn whole, a PNG's bands and the scratch images they are painted
// in, the zlib workspaces that compress its pieces, compressed pieces waiting to be written, and
// whole frames waiting for standard output.
//
// To rule out a deadlock in which waiting work holds the memory that other work waits for, only
// work that has not started yet waits for memory (a series admits its next frame once the minimum
// that frame needs fits). Work that is already running never waits: it takes extra memory only
// when it fits (drawing PNG bands ahead), and memory it has already filled is counted with Force
// even over the budget. So running work always finishes and gives its memory back.
//
// Images that work has finished with (a PNG's bands and scratch images) are kept for reuse while
// any lease exists, because fresh memory from the system costs a page fault per page, and memory
// freed by many threads stays in each thread's heap. All images allocated here, in use or kept,
// stay within the budget: kept images are dropped, oldest first, when a new image would exceed it,
// and all of them are dropped when the last lease ends.
class TMemoryBudget {
public:
    explicit TMemoryBudget(qint64 Bytes);
    TMemoryBudget(const TMemoryBudget &) = delete;
    TMemoryBudget &operator=(const TMemoryBudget &) = delete;

    // The budget of the whole process, ProcessMemoryBytes in size.
    static TMemoryBudget &OfProcess();

    qint64 Size() const { return FSize; }
    qint64 Taken() const;
    // Whether Bytes more would fit now.
    bool Fits(qint64 Bytes) const;

    // Takes Bytes if they fit.
    bool TryTake(qint64 Bytes);
    // Takes Bytes once they fit, unless Stop() returns true first. Stop is checked again whenever
    // memory is given back or Wake() is called. Returns whether the bytes were taken.
    bool Take(qint64 Bytes, const std::function<bool()> &Stop);
    // Takes Bytes even if they do not fit.
    void Force(qint64 Bytes);
    void Give(qint64 Bytes);
    // Returns once Ready() returns true; Ready is checked at the same moments as Stop in Take.
    void WaitUntil(const std::function<bool()> &Ready);
    // Makes all waiting threads check their condition again.
    void Wake();

    // Returns an image of Pixels in Format whose bytes the caller has already taken from the
    // budget: a kept image if one matches, otherwise a new one (null if allocation failed).
    QImage TakeImage(QSize Pixels, QImage::Format Format);
    // Keeps an image that is no longer used for reuse, unless something else shares its data.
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

// The size of the process's budget. A PNG of any size is drawn in bands of 16 MB or less, a few at
// a time, and the window's largest save (14688 x 8640) peaks at about 190 MB above the idle window.
inline constexpr qint64 ProcessMemoryBytes = qint64(192) << 20;

// Memory taken from a budget for one piece of work; all of it is given back when the lease is
// destroyed. Several threads may grow and shrink a lease at the same time.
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
    // Sets the amount held to Bytes, taking or giving back the difference, even over the budget.
    void Resize(qint64 Bytes);
    void Release() { Give(FBytes); }

private:
    TMemoryBudget *FBudget;
    std::atomic<qint64> FBytes = 0;
};
