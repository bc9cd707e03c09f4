#pragma once

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

// While it lives, the process acts as the unprivileged user "nobody" if it runs as root and
// Wanted is set; root would read and write where the test means a user cannot.
struct TUnprivileged {
    explicit TUnprivileged(bool Wanted)
    {
        const passwd *nobody = Wanted && geteuid() == 0 ? getpwnam("nobody") : nullptr;
        Active = nobody && setegid(nobody->pw_gid) == 0 && seteuid(nobody->pw_uid) == 0;
        if (Wanted && geteuid() == 0)
            qFatal("cannot act as the user nobody");
    }
    ~TUnprivileged()
    {
        if (Active && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot act as root again");
    }
    bool Active = false;
};
