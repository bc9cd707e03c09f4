#pragma once

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that was closed at start, for
// reading (0) or writing (1, 2), so that no file the program or a library opens later gets that
// number: a picture's file opened as descriptor 1 would receive whatever is printed, and a message
// on standard error would end up in a picture. Must be called first in main, before Qt or any
// thread starts.
void PlugClosedStandardDescriptors();

// Whether the standard descriptor (0, 1 or 2) was closed when the program started.
bool StandardDescriptorWasClosed(int Descriptor);
