#include "SaveFaults.h"

#include <atomic>

namespace {
std::atomic<TSaveFault> Fault = TSaveFault::None;
std::atomic<int> BandDelay = 0;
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
