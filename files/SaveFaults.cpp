/*
 * Keeps the test settings in atomics, so one thread can set them while another reads; a fault and
 * its delay are stored one after the other, not together.
 */
#include "SaveFaults.h"

#include <atomic>

namespace {
std::atomic<TSaveFault> Fault = TSaveFault::None;
std::atomic<int> BandDelay = 0;
std::atomic<int> LocalLocksStillMs = 0;
}   // namespace

void SetSaveFaultForTests(TSaveFault SaveFault, int BandDelayMs)
{
    Fault = SaveFault;
    BandDelay = BandDelayMs;
}

TSaveFault SaveFaultForTests()
{
    return Fault;
}

int BandDelayForTests()
{
    return BandDelay;
}

void SetLocalLocksForTests(int StillMs)
{
    LocalLocksStillMs = StillMs;
}

int LocalLocksForTests()
{
    return LocalLocksStillMs;
}
