#pragma once

// Faults, waits and cuts a test puts into every save of its process, through the program's save
// hooks (storage/SaveHooks.h). A library only the tests link: the build fails if the program does.

// Memory: as if a picture's or a band's memory could not be had; Encoder: the encoder gives up
// halfway through the picture. BandDelayMs: a wait before every band (to cancel or close during a
// save), ended early once the save is stopped.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault, int BandDelayMs = 0);

// Every folder taken for one whose locks stay on one machine (as sshfs's), where a temporary file
// that no run holds is taken for left over once unchanged for StillMs; 0: as the file system says.
void SetLocalLocksForTests(int StillMs);

// How a PNG's work is cut, in rows, and a JPEG's or BMP's bands; 0: the sizes the encoder chooses.
struct TPngCuts {
    int BandRows = 0;    // drawn at once, on one image (PNG, JPEG, BMP)
    int PieceRows = 0;   // compressed at once, by one worker
};
void SetPngCutsForTests(TPngCuts Cuts);
