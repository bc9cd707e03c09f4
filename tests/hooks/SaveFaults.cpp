#include "SaveFaults.h"

#include "SaveHooks.h"

#include <QThread>

#include <atomic>

namespace {

class TTestHooks final : public TSaveHooks {
public:
    std::atomic<TSaveFault> Fault = TSaveFault::None;
    std::atomic<int> BandDelayMs = 0;
    std::atomic<int> StillMs = 0;
    std::atomic<int> BandRows = 0;
    std::atomic<int> PieceRows = 0;

    bool RefuseMemory() override { return Fault == TSaveFault::Memory; }
    bool FailEncoder(qint64 Row, qint64 Rows) override { return Fault == TSaveFault::Encoder && Row > Rows / 2; }
    void BeforeBand(const std::function<bool()> &Stopped) override
    {
        for (int waited = 0; waited < BandDelayMs && !Stopped(); waited += 10)
            QThread::msleep(10);
    }
    int LocalLocksStillMs() override { return StillMs; }
    int PngBandRows() override { return BandRows; }
    int PngPieceRows() override { return PieceRows; }
};

// Installed the first time a test sets anything, and kept for the process's life.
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

void SetSaveFaultForTests(TSaveFault Fault, int BandDelayMs)
{
    Hooks().Fault = Fault;
    Hooks().BandDelayMs = BandDelayMs;
}

void SetLocalLocksForTests(int StillMs)
{
    Hooks().StillMs = StillMs;
}

void SetPngCutsForTests(TPngCuts Cuts)
{
    Hooks().BandRows = Cuts.BandRows;
    Hooks().PieceRows = Cuts.PieceRows;
}
