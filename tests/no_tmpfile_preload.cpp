// Loaded into the program with LD_PRELOAD: every open with O_TMPFILE fails as it does on a file
// system without nameless files (EOPNOTSUPP), so that the tests see the program fall back to
// temporary files with a name.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>

namespace {
using TOpenAt = int (*)(int, const char *, int, ...);

int OpenAt(const char *Symbol, int Folder, const char *Path, int Flags, va_list Arguments)
{
    if ((Flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const mode_t mode = Flags & O_CREAT ? va_arg(Arguments, mode_t) : 0;
    const auto real = reinterpret_cast<TOpenAt>(dlsym(RTLD_NEXT, Symbol));
    return real(Folder, Path, Flags, mode);
}
}   // namespace

extern "C" int openat(int Folder, const char *Path, int Flags, ...)
{
    va_list arguments;
    va_start(arguments, Flags);
    const int descriptor = OpenAt("openat", Folder, Path, Flags, arguments);
    va_end(arguments);
    return descriptor;
}

extern "C" int openat64(int Folder, const char *Path, int Flags, ...)
{
    va_list arguments;
    va_start(arguments, Flags);
    const int descriptor = OpenAt("openat64", Folder, Path, Flags, arguments);
    va_end(arguments);
    return descriptor;
}
