#pragma once

// Faults, waits and cuts a test puts into every save of its process, through the program's save
// hooks (storage/SaveHooks.h). A library only the tests link: the build fails if the program does.

// Memory: as if a picture's or a band's memory could not be had; Encoder: the encoder gives up
// halfway through the picture.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault);

// Every band of a save from now on that starts at row FromRow or below it waits at a gate (to
// cancel or close during a save) until the gate opens again or its own save is stopped.
void HoldBandsForTests(int FromRow = 0);
// The same gate for the bands a save asks for after its first Count, in the order it asks: for the
// writers that draw their bands one after another, in an order of their own (a BMP's from the
// bottom up).
void HoldBandsAfterForTests(int Count);
void OpenBandsForTests();
// How many bands wait at the gate now.
int BandsHeldForTests();

// Every folder taken for one whose locks stay on one machine (as sshfs's), where a temporary file
// that no run holds is taken for left over once unchanged for StillMs; 0: as the file system says.
void SetLocalLocksForTests(int StillMs);

// How a PNG's work is cut, in rows, and a JPEG's or BMP's bands; 0: the sizes the encoder chooses.
struct TPngCuts {
    int BandRows = 0;    // drawn at once, on one image (PNG, JPEG, BMP)
    int PieceRows = 0;   // compressed at once, by one worker
};
void SetPngCutsForTests(TPngCuts Cuts);
