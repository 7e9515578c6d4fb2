#pragma once

#include "engine/bmplayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class QFile;
class BmpRleDecoder;

// Where the decoder stands: a byte of the RLE data, and the pixel it writes next.
struct BmpRlePosition
{
    qint64 offset = 0;
    int x = 0;
    int row = 0; // from the bottom, as stored
};

// Internal to the bitmap reader: the RLE4 or RLE8 data of a validated layout, one colour index a
// pixel. A few bytes of RLE data can describe a picture of any size, so the picture is never
// held whole: the data are checked in full once, noting where each band of about a megabyte of
// rows begins, and a band is decoded again from there when one of its rows is asked for.
// Pixels the data leave unset take index 0.
class BmpRleRows
{
public:
    // Reads all of the data, holding no pixels. Throws EngineError for a run, delta or end of
    // line outside the picture, an index beyond the colour table, or data that end before the
    // end-of-bitmap code. `file` stays the caller's and must outlive this object.
    BmpRleRows(QFile &file, const BmpLayout &layout);
    ~BmpRleRows();

    // Stored row `row` (0 is the bottom row, as stored), width bytes valid until the next call.
    // Rows are cheapest asked for band by band. Throws EngineError when the file can no longer
    // be read, or no longer holds the data that were checked.
    const std::uint8_t *storedRow(int row);

private:
    void decodeBand(int band);

    int m_width;
    int m_height;
    int m_bandRows;
    std::unique_ptr<BmpRleDecoder> m_decoder;
    std::vector<BmpRlePosition> m_marks; // one a band: where the decoder first reached it
    std::vector<std::uint8_t> m_band;    // rows of the current band, its top row first
    int m_current = -1;                  // the band in m_band
};
