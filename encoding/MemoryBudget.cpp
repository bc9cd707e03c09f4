#include "MemoryBudget.h"

#include <atomic>
#include <new>
#include <utility>

#include <sys/mman.h>

TMemoryBudget::TMemoryBudget(qint64 Bytes)
    : FSize(Bytes)
{
}

TMemoryBudget &TMemoryBudget::OfProcess()
{
    static TMemoryBudget budget(ProcessMemoryBytes);
    return budget;
}

qint64 TMemoryBudget::Taken() const
{
    const std::lock_guard lock(FMutex);
    return FTaken;
}

namespace {
// The total size of the images made by MappedImage that still exist.
std::atomic<qint64> MappedBytes = 0;

// An image whose memory is mapped directly from the system and unmapped when the image is
// destroyed. Memory freed by many threads would otherwise stay in each thread's heap, and the
// process would keep it.
QImage MappedImage(QSize Pixels, QImage::Format Format)
{
    const qsizetype line = qsizetype(Pixels.width()) * QImage::toPixelFormat(Format).bitsPerPixel() / 8;
    if (Pixels.isEmpty() || line % 4 != 0)
        return QImage(Pixels, Format);
    const size_t size = size_t(line) * size_t(Pixels.height());
    void *bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED)
        return {};
    auto *mapping = new (std::nothrow) std::pair<void *, size_t>(bytes, size);
    if (!mapping) {
        ::munmap(bytes, size);
        return {};
    }
    MappedBytes += qint64(size);
    return QImage(static_cast<uchar *>(bytes), Pixels.width(), Pixels.height(), line, Format,
        [](void *Mapping) {
            const auto *mapped = static_cast<std::pair<void *, size_t> *>(Mapping);
            ::munmap(mapped->first, mapped->second);
            MappedBytes -= qint64(mapped->second);
            delete mapped;
        },
        mapping);
}
}   // namespace

bool TMemoryBudget::Fits(qint64 Bytes) const
{
    const std::lock_guard lock(FMutex);
    return FTaken + Bytes <= FSize;
}

bool TMemoryBudget::TryTake(qint64 Bytes)
{
    const std::lock_guard lock(FMutex);
    if (FTaken + Bytes > FSize)
        return false;
    FTaken += Bytes;
    return true;
}

bool TMemoryBudget::Take(qint64 Bytes, const std::function<bool()> &Stop)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FTaken + Bytes <= FSize || Stop(); });
    if (FTaken + Bytes > FSize)
        return false;
    FTaken += Bytes;
    return true;
}

void TMemoryBudget::Force(qint64 Bytes)
{
    const std::lock_guard lock(FMutex);
    FTaken += Bytes;
}

void TMemoryBudget::Give(qint64 Bytes)
{
    if (Bytes == 0)
        return;
    {
        const std::lock_guard lock(FMutex);
        FTaken -= Bytes;
    }
    FChanged.notify_all();
}

void TMemoryBudget::WaitUntil(const std::function<bool()> &Ready)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, Ready);
}

void TMemoryBudget::Wake()
{
    // Take the lock before notifying; otherwise a waiter that has checked its condition but not
    // yet gone to sleep would miss the notification.
    { const std::lock_guard lock(FMutex); }
    FChanged.notify_all();
}

QImage TMemoryBudget::TakeImage(QSize Pixels, QImage::Format Format)
{
    std::deque<QImage> dropped;
    {
        const std::lock_guard lock(FMutex);
        for (auto image = FKept.begin(); image != FKept.end(); ++image)
            if (image->size() == Pixels && image->format() == Format) {
                QImage kept = std::move(*image);
                FKept.erase(image);
                return kept;
            }
        // Make room for the new image by dropping kept images, oldest first. This counts the
        // images themselves rather than the budget's taken bytes: work takes its bytes when it
        // starts, before it picks up a kept image, and a kept image stays counted until the work
        // that kept it has given its memory back.
        const qint64 bytes = qint64(Pixels.width()) * Pixels.height() * QImage::toPixelFormat(Format).bitsPerPixel() / 8;
        qint64 freed = 0;
        while (!FKept.empty() && MappedBytes - freed + bytes > FSize) {
            freed += FKept.front().sizeInBytes();
            dropped.push_back(std::move(FKept.front()));
            FKept.pop_front();
        }
    }
    dropped.clear();
    return MappedImage(Pixels, Format);
}

void TMemoryBudget::KeepImage(QImage Image)
{
    if (Image.isNull() || !Image.isDetached())
        return;
    const std::lock_guard lock(FMutex);
    if (FLeases == 0)
        return;
    FKept.push_back(std::move(Image));
}

void TMemoryBudget::LeaseMade()
{
    const std::lock_guard lock(FMutex);
    ++FLeases;
}

void TMemoryBudget::LeaseGone()
{
    std::deque<QImage> dropped;
    {
        const std::lock_guard lock(FMutex);
        if (--FLeases > 0)
            return;
        dropped.swap(FKept);
    }
}

TMemoryLease::TMemoryLease(TMemoryBudget &Budget)
    : FBudget(&Budget)
{
    FBudget->LeaseMade();
}

TMemoryLease::~TMemoryLease()
{
    Release();
    FBudget->LeaseGone();
}

bool TMemoryLease::TryTake(qint64 Bytes)
{
    if (!FBudget->TryTake(Bytes))
        return false;
    FBytes += Bytes;
    return true;
}

bool TMemoryLease::Take(qint64 Bytes, const std::function<bool()> &Stop)
{
    if (!FBudget->Take(Bytes, Stop))
        return false;
    FBytes += Bytes;
    return true;
}

void TMemoryLease::Force(qint64 Bytes)
{
    FBudget->Force(Bytes);
    FBytes += Bytes;
}

void TMemoryLease::Give(qint64 Bytes)
{
    FBytes -= Bytes;
    FBudget->Give(Bytes);
}

void TMemoryLease::Resize(qint64 Bytes)
{
    const qint64 change = Bytes - FBytes;
    if (change > 0)
        Force(change);
    else
        Give(-change);
}
