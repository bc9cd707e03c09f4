#pragma once

// The peak of live heap while a piece of code runs, counted by this executable's own malloc,
// free, realloc and calloc, which forward to the C library's. Include it in one file of a test
// executable. Under the sanitizers, which bring their own allocator, nothing is counted.

#include <functional>

#ifndef SANITIZE
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace HeapPeak {
inline std::atomic<long long> Live {0};
inline std::atomic<long long> Peak {0};

inline void *Counted(void *Pointer)
{
    if (Pointer) {
        const long long live = Live += malloc_usable_size(Pointer);
        long long peak = Peak.load(std::memory_order_relaxed);
        while (live > peak && !Peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) { }
    }
    return Pointer;
}
inline void Uncounted(void *Pointer)
{
    if (Pointer)
        Live -= malloc_usable_size(Pointer);
}
}   // namespace HeapPeak

extern "C" {
void *malloc(size_t Size)
{
    return HeapPeak::Counted(__libc_malloc(Size));
}
void *calloc(size_t Count, size_t Size)
{
    return HeapPeak::Counted(__libc_calloc(Count, Size));
}
void *realloc(void *Pointer, size_t Size)
{
    // The new block is counted before the old one goes: a moved block is copied between them.
    const size_t old = Pointer ? malloc_usable_size(Pointer) : 0;
    void *moved = __libc_realloc(Pointer, Size);
    if (!moved && Size != 0)
        return nullptr;   // the old block stays
    HeapPeak::Counted(moved);
    HeapPeak::Live -= old;
    return moved;
}
void free(void *Pointer)
{
    HeapPeak::Uncounted(Pointer);
    __libc_free(Pointer);
}
void *memalign(size_t Alignment, size_t Size)
{
    return HeapPeak::Counted(__libc_memalign(Alignment, Size));
}
void *aligned_alloc(size_t Alignment, size_t Size)
{
    return HeapPeak::Counted(__libc_memalign(Alignment, Size));
}
int posix_memalign(void **Pointer, size_t Alignment, size_t Size)
{
    void *block = __libc_memalign(Alignment, Size);
    if (!block)
        return ENOMEM;
    *Pointer = HeapPeak::Counted(block);
    return 0;
}
}
#endif

namespace HeapPeak {
// How far the live heap rose above where it stood while Run ran, in bytes; -1 where it is not
// counted.
inline long long Growth(const std::function<void()> &Run)
{
#ifndef SANITIZE
    const long long before = Live.load();
    Peak = before;
    Run();
    return Peak.load() - before;
#else
    Run();
    return -1;
#endif
}
}   // namespace HeapPeak
