#pragma once

#include <QtGlobal>

#include <functional>

// Points where a test can make a save fail, wait, or split its work differently. Only the tests'
// library (tests/hooks) installs hooks; the program installs none, so every save runs normally.
class TSaveHooks {
public:
    virtual ~TSaveHooks() = default;
    // Whether an allocation for a picture, a band or its painting should be treated as refused.
    virtual bool RefuseMemory() { return false; }
    // Whether the encoder should fail when it reaches row Row of a picture with Rows rows.
    virtual bool FailEncoder(qint64 Row, qint64 Rows) { Q_UNUSED(Row) Q_UNUSED(Rows) return false; }
    // Called before the band starting at row Top is drawn; Stopped tells whether the save has ended.
    virtual void BeforeBand(int Top, const std::function<bool()> &Stopped) { Q_UNUSED(Top) Q_UNUSED(Stopped) }
    // When nonzero, every folder is treated as if its locks were local to this machine (as on
    // sshfs), and an unlocked temporary file counts as left over after it has not changed for this
    // many ms. 0 means that the file system decides.
    virtual int LocalLocksStillMs() { return 0; }
    // The number of rows in a band (drawn in one go: a PNG's, JPEG's, BMP's or TIFF's) and in a
    // PNG's piece (compressed in one go); 0 keeps the encoder's own choice.
    virtual int BandRows() { return 0; }
    virtual int PngPieceRows() { return 0; }
};

// The installed hooks, or null (always null in the program).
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
