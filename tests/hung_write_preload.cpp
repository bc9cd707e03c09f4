// Loaded into the program with LD_PRELOAD: a write into a file whose path contains the text of
// HANG_WRITES_TO never returns, whatever O_NONBLOCK says and whatever signal comes, as with a
// driver that ignores O_NONBLOCK or a network file system that hangs; the file HUNG_WRITE_SEEN
// names is made as the first such write starts hanging. Every other write is the system's.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {
bool Hangs(int Fd)
{
    static const char *const marker = std::getenv("HANG_WRITES_TO");
    if (!marker || !*marker)
        return false;
    char link[40], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    const ssize_t size = ::readlink(link, path, sizeof path - 1);
    if (size <= 0)
        return false;
    path[size] = 0;
    return std::strstr(path, marker) != nullptr;
}
}   // namespace

extern "C" ssize_t write(int Fd, const void *Data, size_t Size)
{
    using TWrite = ssize_t (*)(int, const void *, size_t);
    static const auto real = reinterpret_cast<TWrite>(dlsym(RTLD_NEXT, "write"));
    if (Hangs(Fd)) {
        if (const char *seen = std::getenv("HUNG_WRITE_SEEN"))
            ::close(::open(seen, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        for (;;) {
            const timespec second = {1, 0};
            ::nanosleep(&second, nullptr);
        }
    }
    return real(Fd, Data, Size);
}
