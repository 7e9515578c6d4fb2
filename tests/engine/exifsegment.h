#pragma once

#include <QByteArray>

// The contents of an APP1 segment ("Exif\0\0", then TIFF data) whose first IFD holds an
// orientation entry of `type` (3, SHORT, as it should be) and `value`, after `before` other
// entries.
inline QByteArray ExifWithOrientation(int value, bool bigEndian = false, int type = 3,
                                      int before = 1)
{
    QByteArray tiff;
    const auto put = [&tiff, bigEndian](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            tiff.append(char((v >> shift) & 0xFF));
        }
    };
    tiff.append(bigEndian ? "MM" : "II");
    put(42, 2);
    put(8, 4); // the first IFD right after the header
    put(quint32(before + 1), 2);
    for (int i = 0; i < before; ++i) { // ImageDescription, empty
        put(0x010E, 2);
        put(2, 2);
        put(0, 4);
        put(0, 4);
    }
    put(0x0112, 2);
    put(quint32(type), 2);
    put(1, 4);
    put(quint32(value), 2);
    put(0, 2);
    put(0, 4); // no next IFD
    return QByteArray("Exif\0\0", 6) + tiff;
}
