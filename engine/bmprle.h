#pragma once

#include "engine/bmplayout.h"

#include <cstdint>
#include <vector>

class QFile;

// Internal to the bitmap reader: decodes the RLE4 or RLE8 data of a validated layout into one
// colour index a pixel, width x height bytes, top row first. Pixels the data leave unset take
// index 0. Throws EngineError for a run, delta or end of line outside the picture, an index
// beyond the colour table, or data that end before the end-of-bitmap code.
std::vector<std::uint8_t> DecodeBmpRle(QFile &file, const BmpLayout &layout);
