#include "StandardStreams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {
bool Closed[3] = {};
}   // namespace

void PlugClosedStandardDescriptors()
{
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        Closed[descriptor] = true;
        // open() returns the lowest free number, which is this one: the lower ones are open or were
        // plugged already.
        const int plug = ::open("/dev/null", (descriptor == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (plug >= 0 && plug != descriptor) {
            ::dup2(plug, descriptor);
            ::close(plug);
        }
    }
}

bool StandardDescriptorWasClosed(int Descriptor)
{
    return Descriptor >= 0 && Descriptor < 3 && Closed[Descriptor];
}
