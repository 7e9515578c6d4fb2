/*
 * Checks that orientations 1 to 8 are read from EXIF or bare TIFF data, and that unusable input
 * yields 1.
 */
#include "engine/exiforientation.h"

#include "exifsegment.h"

#include <gtest/gtest.h>

namespace {

TEST(ExifOrientationTest, ReadsTheTagInEitherByteOrder)
{
    for (int value = 1; value <= 8; ++value) {
        EXPECT_EQ(ExifOrientation(ExifWithOrientation(value, false)), value);
        EXPECT_EQ(ExifOrientation(ExifWithOrientation(value, true, 3, 4)), value);
    }
}

TEST(ExifOrientationTest, AnythingElseIsAsStored)
{
    // Cutting 12 bytes removes the 4-byte next-IFD offset and the entry's last 8 bytes, leaving a
    // tag without its value.
    const QByteArray good = ExifWithOrientation(6);
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("Exif\0\0", 6), ExifWithOrientation(0), ExifWithOrientation(9),
          ExifWithOrientation(6, false, 4), QByteArray("Exif\0\0XX*\0", 10) + good.mid(10),
          good.left(good.size() - 12), QByteArray("Exig") + good.mid(4)})
        EXPECT_EQ(ExifOrientation(bad), 1) << bad.toHex().toStdString();
}

TEST(ExifOrientationTest, TiffDataAloneIsReadAlike)
{
    // Dropping 6 bytes removes the EXIF signature, so the data starts at the byte-order mark.
    for (const bool bigEndian : {false, true})
        EXPECT_EQ(TiffOrientation(ExifWithOrientation(7, bigEndian).mid(6)), 7);
    EXPECT_EQ(TiffOrientation(QByteArrayView()), 1);
}

} // namespace
