/*
 * Builds bitmap files in memory, byte by byte and with the low byte first. BuildBmp collects info
 * header, masks and colour table in one body and writes the 14-byte file header last, because its
 * size and offset fields depend on the finished body. The given fields are not checked against
 * each other, so a test can describe a contradictory bitmap.
 */
#include "tests/common/bmpbuilder.h"

namespace {

void Append16(QByteArray &data, std::uint32_t value)
{
    data.append(char(value & 0xff));
    data.append(char((value >> 8) & 0xff));
}

void Append32(QByteArray &data, std::uint32_t value)
{
    Append16(data, value & 0xffff);
    Append16(data, value >> 16);
}

QByteArray InfoHeader(const BmpFields &fields)
{
    QByteArray header;
    Append32(header, std::uint32_t(fields.headerSize));
    // The 12-byte header has 16-bit dimensions and ends after the bit count, so compression, masks
    // and sizes are left out.
    if (fields.headerSize == 12) {
        Append16(header, std::uint32_t(fields.width));
        Append16(header, std::uint32_t(fields.height));
        Append16(header, 1);
        Append16(header, std::uint32_t(fields.bitCount));
        return header;
    }
    Append32(header, std::uint32_t(fields.width));
    Append32(header, std::uint32_t(fields.height));
    Append16(header, 1);
    Append16(header, std::uint32_t(fields.bitCount));
    Append32(header, fields.compression);
    Append32(header, std::uint32_t(fields.pixels.size()));
    Append32(header, 2835);
    Append32(header, 2835);
    Append32(header, std::uint32_t(fields.palette.size()));
    Append32(header, 0);
    for (std::size_t i = 0; fields.headerSize > 40 && i < fields.masks.size(); ++i)
        Append32(header, fields.masks[i]);
    // Zero-fills up to the declared size, or cuts off masks that do not fit: 52 bytes hold three,
    // 40 + 3 * 4.
    header.resize(fields.headerSize, '\0');
    return header;
}

} // namespace

QByteArray BuildBmp(const BmpFields &fields)
{
    QByteArray body = InfoHeader(fields);
    for (std::size_t i = 0; fields.headerSize == 40 && i < fields.masks.size(); ++i)
        Append32(body, fields.masks[i]);
    for (QRgb colour : fields.palette) {
        body.append(char(qBlue(colour)));
        body.append(char(qGreen(colour)));
        body.append(char(qRed(colour)));
        if (fields.headerSize != 12)
            body.append('\0');
    }
    QByteArray file("BM");
    Append32(file, std::uint32_t(14 + body.size() + fields.pixels.size()));
    Append32(file, 0);
    Append32(file, std::uint32_t(14 + body.size()));
    return file + body + fields.pixels;
}

QByteArray PadRows(const std::vector<QByteArray> &rows)
{
    QByteArray data;
    for (const QByteArray &row : rows) {
        data += row;
        // A 5-byte row gets (4 - 1) % 4 = 3 zeros; the outer % 4 keeps an 8-byte row from getting
        // 4.
        data.append((4 - row.size() % 4) % 4, '\0');
    }
    return data;
}

void Poke32(QByteArray &data, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = char((value >> (8 * i)) & 0xff);
}
