#pragma once

// A reader's cost follows its input: while one input is read, the live heap rises by at most
// 16 MiB and four times the input's size. Counted by the sanitizer allocator's hooks, since
// -rss_limit_mb sees AddressSanitizer's quarantine of freed memory as well. Include it in the
// target's one file.

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace HeapBound {
inline std::atomic<long long> Live {0};
inline std::atomic<long long> Peak {0};

inline void Allocated(const volatile void *, size_t Size)
{
    const long long live = Live += Size;
    long long peak = Peak.load(std::memory_order_relaxed);
    while (live > peak && !Peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}
inline void Freed(const volatile void *Pointer)
{
    if (Pointer && __sanitizer_get_ownership(const_cast<const void *>(Pointer)))
        Live -= __sanitizer_get_allocated_size(const_cast<const void *>(Pointer));
}
inline const int Installed = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);

// Runs Read over an input of Size bytes, and aborts if the heap rose above the bound meanwhile.
inline void Check(size_t Size, const std::function<void()> &Read)
{
    const long long before = Live.load();
    Peak = before;
    Read();
    const long long growth = Peak.load() - before;
    const long long bound = (16LL << 20) + 4LL * (long long)Size;
    if (growth > bound) {
        std::fprintf(stderr, "==heap== %lld bytes of heap for an input of %zu bytes, above %lld\n", growth, Size, bound);
        std::abort();
    }
}
}   // namespace HeapBound
