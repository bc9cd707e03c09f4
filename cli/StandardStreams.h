#pragma once

// The standard descriptors 0, 1 and 2 as the program found them. One that was closed is plugged
// with /dev/null, opened for reading (0) or for writing (1, 2), so that no descriptor the program
// or a library opens later takes its number: a picture's file opened as descriptor 1 would receive
// whatever is printed, and a message on standard error would land in a picture. Called first in
// main, before Qt or any thread starts.
void PlugClosedStandardDescriptors();

// Whether the standard descriptor (0, 1 or 2) was closed when the program started.
bool StandardDescriptorWasClosed(int Descriptor);
