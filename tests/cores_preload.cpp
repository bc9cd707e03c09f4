// Loaded into the program with LD_PRELOAD: sched_getaffinity reports the number of cores that
// PRELOAD_CORES gives (1 to as many as the caller's set holds), so that a test on a machine of two
// cores sees the program as a machine of many would run it. Without the variable, or with a
// number that is not one, the real set is reported.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sched.h>

extern "C" int sched_getaffinity(pid_t Process, size_t Size, cpu_set_t *Set)
{
    using TGetAffinity = int (*)(pid_t, size_t, cpu_set_t *);
    const auto real = reinterpret_cast<TGetAffinity>(dlsym(RTLD_NEXT, "sched_getaffinity"));
    const char *text = std::getenv("PRELOAD_CORES");
    char *end = nullptr;
    const long cores = text ? std::strtol(text, &end, 10) : 0;
    if (!text || *text == '\0' || *end != '\0' || cores < 1 || size_t(cores) > Size * 8)
        return real(Process, Size, Set);
    if (real(Process, Size, Set) != 0)
        return -1;
    CPU_ZERO_S(Size, Set);
    for (long core = 0; core < cores; ++core)
        CPU_SET_S(size_t(core), Size, Set);
    return 0;
}
