#pragma once

#include <cstddef>

// libjpeg's large blocks of 128 KiB and more (a multi-scan picture's coefficients and
// progressive output's, tens of megabytes each; a photo's row buffers) are kept when a picture
// is done, for the next picture of any worker: the allocator would unmap each such block at once
// and map it again for the next, and with several workers every unmapping interrupts the processors
// of the others. What is kept is never more than the most that was in use at once, so the peak
// stays what it was. The store maps its blocks itself rather than take them from the allocator.

// Gives the kept blocks back to the system; for when no picture is being compressed.
void ReleaseKeptJpegBlocks();

// Bytes kept now, none of them in use.
std::size_t KeptJpegBytes();
