#pragma once

// For tests: make the given step of every save fail (Memory: as if the picture's memory could not
// be had; Encoder: the encoder fails halfway), and wait a while before every band (to cancel or
// close during a save). Not for the program.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault, int BandDelayMs = 0);

// What the writers ask: the fault set for tests, and the wait before each band in ms.
TSaveFault SaveFaultForTests();
int BandDelayForTests();
