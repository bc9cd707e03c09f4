#pragma once

#include <QtGlobal>

#include <functional>

// Points at which a test makes a save fail, wait or cut its work otherwise. The tests' own library
// (tests/hooks) installs them; the program installs none, so every save runs as it is.
class TSaveHooks {
public:
    virtual ~TSaveHooks() = default;
    // Whether the memory a picture, a band or its painting needs is to be taken as refused.
    virtual bool RefuseMemory() { return false; }
    // Whether the encoder gives up on reaching row Row of a picture of Rows rows.
    virtual bool FailEncoder(qint64 Row, qint64 Rows) { Q_UNUSED(Row) Q_UNUSED(Rows) return false; }
    // Runs before the band from row Top is drawn; Stopped says whether the save has ended meanwhile.
    virtual void BeforeBand(int Top, const std::function<bool()> &Stopped) { Q_UNUSED(Top) Q_UNUSED(Stopped) }
    // Every folder taken for one whose locks stay on one machine (as sshfs's), where a temporary
    // file that no run holds is taken for left over once unchanged for this long; 0: as the file
    // system says.
    virtual int LocalLocksStillMs() { return 0; }
    // The rows of a band (drawn at once: a PNG's, JPEG's or BMP's) and of a PNG's piece (compressed
    // at once); 0: the encoder's.
    virtual int BandRows() { return 0; }
    virtual int PngPieceRows() { return 0; }
};

// The hooks in force, or null (the program's case).
TSaveHooks *SaveHooks();
void InstallSaveHooks(TSaveHooks *Hooks);

inline bool HookRefusesMemory()
{
    TSaveHooks *hooks = SaveHooks();
    return hooks && hooks->RefuseMemory();
}

inline bool HookFailsEncoder(qint64 Row, qint64 Rows)
{
    TSaveHooks *hooks = SaveHooks();
    return hooks && hooks->FailEncoder(Row, Rows);
}
