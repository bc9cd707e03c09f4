#pragma once

// For tests: make the given step of every save fail (Memory: as if the picture's memory could not
// be had; Encoder: the encoder fails halfway), and wait a while before every band (to cancel or
// close during a save). Not for the program.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault, int BandDelayMs = 0);

// What the writers ask: the fault set for tests, and the wait before each band in ms.
TSaveFault SaveFaultForTests();
int BandDelayForTests();

// For tests: every folder is taken for one whose locks stay on one machine (as sshfs's), where a
// temporary file that no run holds is taken for left over once it has not changed for StillMs;
// 0: as the file system says.
void SetLocalLocksForTests(int StillMs);
int LocalLocksForTests();
