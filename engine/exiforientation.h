#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

// The EXIF orientation (1-8) of an EXIF block from its TIFF header on: the tag 0x0112 of its
// first IFD. 1 (as stored) for anything else: no tag, a value out of range, data cut short.
// Read here, without a lock, because every picture's canvas depends on it.
int TiffOrientation(QByteArrayView tiff);

// The same of an APP1 segment's contents, "Exif\0\0" and the TIFF data; 1 for any other APP1.
int ExifOrientation(const QByteArray &app1);

// Orientations 5-8 turn the picture by a quarter: it is shown with its sides swapped.
inline bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

inline QSize ShownSize(QSize stored, int orientation)
{
    return SwapsSides(orientation) ? stored.transposed() : stored;
}
