/*
 * Opens a bitmap and hands out its rows from the top down. The headers become a BmpLayout, and
 * OpenLayout picks the source that suits its compression. Each source takes the next row number
 * from the counter in the shared base, turns it into a stored row number and fetches that row
 * through BmpRowDecoder or BmpRleRows. The rows come back in buffers that later calls reuse.
 */
#include "engine/bmpreader.h"

#include "common/filename.h"
#include "engine/bmplayout.h"
#include "engine/bmprle.h"
#include "engine/bmprowdecoder.h"
#include "engine/engineerror.h"

#include <QFile>

#include <algorithm>
#include <new>
#include <vector>

namespace {

class BmpSource : public RowSource
{
public:
    explicit BmpSource(BmpLayout layout)
        : m_layout(std::move(layout))
    {}

    int width() const override { return m_layout.width; }
    int height() const override { return m_layout.height; }
    PixelFormat format() const override
    {
        return m_layout.isIndexed() ? PixelFormat::Indexed8 : PixelFormat::Rgb24;
    }
    const QList<QRgb> &palette() const override { return m_layout.palette; }
    bool isTwoColour() const override { return m_layout.bitCount == 1; }

protected:
    // Throws before counting on, so a call past the last row leaves the counter at the height and
    // the next call fails too.
    int takeRow()
    {
        if (m_row >= m_layout.height)
            throw EngineError(FailureReason::DamagedData,
                              QStringLiteral("Bitmap has no more rows"));
        return m_row++;
    }

    BmpLayout m_layout;
    int m_row = 0; // the next row to hand out, from the top
};

// An uncompressed bitmap: each row is read from the file when it is asked for.
class StoredBmpSource final : public BmpSource
{
public:
    // The base takes over the parameter's contents, so the members read m_layout, not layout.
    // m_stored leaves out the row's padding: 10 pixels of 4 bits need (40 + 7) / 8 = 5 bytes.
    StoredBmpSource(std::unique_ptr<QFile> file, BmpLayout layout)
        : BmpSource(std::move(layout))
        , m_file(std::move(file))
        , m_decoder(m_layout)
        , m_stored(std::size_t(m_layout.rowBytes()))
    {
        if (!m_decoder.decodesInPlace())
            m_out.resize(std::size_t(m_layout.width) * BytesPerPixel(format()));
    }

    const std::uint8_t *nextRow() override { return decodeRow(takeRow()); }

    // A short colour table: every stored index is checked before the first row is handed out,
    // so that a bitmap that opens never fails halfway.
    void checkIndices()
    {
        // The highest valid index: 10 colours give 9. A short table has at most 255 entries, so
        // the value fits a byte.
        const auto colours = std::uint8_t(m_layout.palette.size() - 1);
        // Bypasses takeRow(), so m_row stays 0 and nextRow() still begins at the top.
        for (int y = 0; y < m_layout.height; ++y) {
            const std::uint8_t *row = decodeRow(y);
            if (*std::max_element(row, row + m_layout.width) > colours)
                throw EngineError(
                    FailureReason::DamagedData,
                    QStringLiteral("Bitmap colour index lies beyond the colour table"));
        }
    }

private:
    const std::uint8_t *decodeRow(int y)
    {
        // Bottom-up files store the last row first: with height 3, row 0 is stored row 2.
        const qint64 stored = m_layout.topDown ? y : m_layout.height - 1 - y;
        const qint64 size = qint64(m_stored.size());
        // Seeks to an absolute offset for each row, so the check at opening does not disturb later
        // reads. A short read counts as a failure.
        if (!m_file->seek(m_layout.pixelOffset + stored * m_layout.stride) ||
            m_file->read(reinterpret_cast<char *>(m_stored.data()), size) != size) {
            throw EngineError(FailureReason::CannotRead,
                              QStringLiteral("Cannot read the bitmap file"));
        }
        return m_decoder.decode(m_stored.data(), m_out.data());
    }

    std::unique_ptr<QFile> m_file;
    BmpRowDecoder m_decoder;
    std::vector<std::uint8_t> m_stored;
    std::vector<std::uint8_t> m_out;
};

// An RLE bitmap: its data checked in full at open, its rows decoded band by band.
class RleBmpSource final : public BmpSource
{
public:
    RleBmpSource(std::unique_ptr<QFile> file, BmpLayout layout)
        : BmpSource(std::move(layout))
        , m_file(std::move(file))
        , m_rows(*m_file, m_layout)
    {}

    const std::uint8_t *nextRow() override
    {
        return m_rows.storedRow(m_layout.height - 1 - takeRow());
    }

private:
    // Declared before m_rows, which keeps using the file, so that it is built first and destroyed
    // last.
    std::unique_ptr<QFile> m_file;
    BmpRleRows m_rows;
};

std::unique_ptr<RowSource> OpenLayout(std::unique_ptr<QFile> file, BmpLayout layout)
{
    if (layout.compression != BmpCompression::None)
        return std::make_unique<RleBmpSource>(std::move(file), std::move(layout));
    // Must be asked before layout is moved from.
    const bool shortTable = layout.paletteIsShort();
    auto source = std::make_unique<StoredBmpSource>(std::move(file), std::move(layout));
    if (shortTable)
        source->checkIndices();
    return source;
}

} // namespace

std::unique_ptr<RowSource> OpenBmp(const QString &path)
{
    auto file = std::make_unique<QFile>();
    switch (OpenRegularFile(*file, path)) {
    case RegularFileOpening::Opened:
        break;
    case RegularFileOpening::NotRegular:
        throw EngineError(FailureReason::NotRegularFile, QStringLiteral("Not a regular file"));
    case RegularFileOpening::Failed:
        throw EngineError(FailureReason::CannotRead, QStringLiteral("Cannot open the bitmap file"));
    }
    return OpenBmp(std::move(file));
}

std::unique_ptr<RowSource> OpenBmp(std::unique_ptr<QFile> file)
{
    BmpLayout layout = ReadBmpLayout(*file);
    // Covers the row buffers, the 16-bit colour table and the RLE scan; an EngineError passes
    // through unchanged.
    try {
        return OpenLayout(std::move(file), std::move(layout));
    } catch (const std::bad_alloc &) {
        throw EngineError(FailureReason::OutOfMemory,
                          QStringLiteral("Not enough memory for the bitmap"));
    }
}
