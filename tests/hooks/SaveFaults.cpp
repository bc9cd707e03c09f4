#include "SaveFaults.h"

#include "SaveHooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class TTestHooks final : public TSaveHooks {
public:
    std::atomic<TSaveFault> Fault = TSaveFault::None;
    std::mutex Gate;
    std::condition_variable GateChanged;
    int HoldFrom = -1;   // bands starting at this row or below wait; -1: none
    int PassCount = -1;   // or: bands let through before the gate holds the rest; -1: none
    int HeldBands = 0;
    std::atomic<int> StillMs = 0;
    std::atomic<int> CutBandRows = 0;
    std::atomic<int> PieceRows = 0;

    bool RefuseMemory() override { return Fault == TSaveFault::Memory; }
    bool FailEncoder(qint64 Row, qint64 Rows) override { return Fault == TSaveFault::Encoder && Row > Rows / 2; }
    void BeforeBand(int Top, const std::function<bool()> &Stopped) override
    {
        std::unique_lock lock(Gate);
        if (PassCount > 0) {
            --PassCount;
            return;
        }
        if (PassCount < 0 && (HoldFrom < 0 || Top < HoldFrom))
            return;
        ++HeldBands;
        // Stopping a save only sets a flag and notifies nobody, so the flag is polled.
        while ((HoldFrom >= 0 || PassCount >= 0) && !Stopped())
            GateChanged.wait_for(lock, std::chrono::milliseconds(10));
        --HeldBands;
    }
    int LocalLocksStillMs() override { return StillMs; }
    int BandRows() override { return CutBandRows; }
    int PngPieceRows() override { return PieceRows; }
};

// The hooks are installed the first time a test sets anything, and kept for the rest of the
// process.
TTestHooks &Hooks()
{
    static TTestHooks *hooks = [] {
        auto *made = new TTestHooks;
        InstallSaveHooks(made);
        return made;
    }();
    return *hooks;
}

}   // namespace

void SetSaveFaultForTests(TSaveFault Fault)
{
    Hooks().Fault = Fault;
}

void HoldBandsForTests(int FromRow)
{
    std::lock_guard lock(Hooks().Gate);
    Hooks().HoldFrom = FromRow;
}

void HoldBandsAfterForTests(int Count)
{
    std::lock_guard lock(Hooks().Gate);
    Hooks().PassCount = Count;
}

void OpenBandsForTests()
{
    {
        std::lock_guard lock(Hooks().Gate);
        Hooks().HoldFrom = -1;
        Hooks().PassCount = -1;
    }
    Hooks().GateChanged.notify_all();
}

int BandsHeldForTests()
{
    std::lock_guard lock(Hooks().Gate);
    return Hooks().HeldBands;
}

void SetLocalLocksForTests(int StillMs)
{
    Hooks().StillMs = StillMs;
}

void SetPngCutsForTests(TPngCuts Cuts)
{
    Hooks().CutBandRows = Cuts.BandRows;
    Hooks().PieceRows = Cuts.PieceRows;
}
