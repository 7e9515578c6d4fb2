#pragma once

#include <string>

// The simplest streaming re-encode, which the engine is measured and checked against: libjpeg
// decodes `source` row by row (stdio source), each canvas row is point-sampled from the current
// source row, and libjpeg encodes it straight into `target` (stdio destination), with the engine's
// decoder and encoder settings. Colour JPEG input only; keepSize keeps the picture's own size.
// Returns false on any libjpeg error.
bool BareRecompress(const std::string &source, const std::string &target, int width, int height,
                    int quality, bool keepSize);
