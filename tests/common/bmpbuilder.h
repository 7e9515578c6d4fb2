#pragma once

#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <vector>

// Small bitmap files made in memory, for tests that need a particular header or fault.
struct BmpFields
{
    int headerSize = 40; // 12 writes a core header; above 40 the masks go inside
    int width = 1;
    int height = 1; // negative: stored top-down
    int bitCount = 24;
    std::uint32_t compression = 0;      // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<std::uint32_t> masks{}; // red, green, blue (, alpha)
    std::vector<QRgb> palette{};        // the colour table; its size is declared as colours used
    QByteArray pixels{};                // the pixel data exactly as stored
};

// The whole file: headers with consistent sizes and offsets, masks, table, pixels.
QByteArray BuildBmp(const BmpFields &fields);

// Stored rows in the order given, each padded with zeros to a multiple of 4 bytes.
QByteArray PadRows(const std::vector<QByteArray> &rows);

void Poke32(QByteArray &data, int offset, std::uint32_t value);

// Offsets of header fields that tests patch.
inline constexpr int kBfSizeOffset = 2;
inline constexpr int kBfOffBitsOffset = 10;
inline constexpr int kBiSizeImageOffset = 34;
