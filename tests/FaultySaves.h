#pragma once

// Saves made to fail on purpose: by the writers' test hook, or by memory that really runs out.

#include "SaveFaults.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

// Every save from now on fails at Fault; undone at the end of the test.
struct TFaultySaves {
    explicit TFaultySaves(TSaveFault Fault) { SetSaveFaultForTests(Fault); }
    ~TFaultySaves() { SetSaveFaultForTests(TSaveFault::None); }
};

// Every band of a save from row FromRow on waits at a gate while this lives, or until its own save
// is stopped: a save that is sure to be under way until the test lets it go.
struct THeldBands {
    explicit THeldBands(int FromRow = 0) { HoldBandsForTests(FromRow); }
    ~THeldBands() { OpenBandsForTests(); }
    THeldBands(const THeldBands &) = delete;
    THeldBands &operator=(const THeldBands &) = delete;
};

// Limits the process's address space to Headroom bytes beyond what it maps now, while it lives.
struct TMemoryLimit {
    explicit TMemoryLimit(rlim_t Headroom)
    {
        QFile statm("/proc/self/statm");
        const rlim_t mapped = statm.open(QIODevice::ReadOnly)
            ? statm.readAll().split(' ').value(0).toULongLong() * rlim_t(sysconf(_SC_PAGESIZE))
            : 0;
        Active = mapped > 0 && getrlimit(RLIMIT_AS, &Old) == 0;
        rlimit limited = Old;
        limited.rlim_cur = mapped + Headroom;
        Active = Active && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~TMemoryLimit()
    {
        if (Active)
            setrlimit(RLIMIT_AS, &Old);
    }
    rlimit Old {};
    bool Active = false;
};
