#pragma once

// Lets a test make every save in its process fail, wait, or split its work at chosen sizes,
// through the program's save hooks (storage/SaveHooks.h). Only the tests link this library; the
// configuration fails if the program links it.

// Memory: the save behaves as if the memory for a picture or a band could not be allocated.
// Encoder: the encoder fails halfway through the picture.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault);

// From now on, every band of a save that starts at row FromRow or further down waits at a gate
// until the gate is opened again or its save is stopped. Tests use this to cancel or close the
// window while a save is running.
void HoldBandsForTests(int FromRow = 0);
// The same gate, holding every band a save requests after the first Count, counted in the order
// the save requests them. This suits the writers that draw their bands one after another in an
// order of their own (a BMP from the bottom up).
void HoldBandsAfterForTests(int Count);
void OpenBandsForTests();
// How many bands are waiting at the gate now.
int BandsHeldForTests();

// Treats every folder as one whose file locks are seen only on this machine (as on sshfs). There,
// a temporary file that no running save holds counts as left over once it has not changed for
// StillMs milliseconds. 0 goes back to what the file system reports.
void SetLocalLocksForTests(int StillMs);

// The sizes, in rows, that a PNG's work and a JPEG's or BMP's bands are split into; 0 leaves the
// size the encoder chooses.
struct TPngCuts {
    int BandRows = 0;    // rows drawn at once, on one image (PNG, JPEG, BMP)
    int PieceRows = 0;   // rows compressed at once, by one worker thread
};
void SetPngCutsForTests(TPngCuts Cuts);
