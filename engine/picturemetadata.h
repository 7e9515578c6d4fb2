#pragma once

#include <QByteArray>
#include <QList>

// The metadata a picture may hand on to its result, each kind as it stands outside any one file
// format, so that every decoder can fill it: the JPEG reader from its segments, other decoders
// from their own chunks. An empty member is an absent kind.
struct PictureMetadata
{
    QByteArray exif; // from the TIFF header on, as after "Exif\0\0" in a JPEG
    QByteArray icc;  // the whole ICC profile
    QByteArray xmp;  // the main XMP packet
    // The rest of an XMP packet too large for one JPEG segment, whole, and the 32 hex digits
    // (an MD5 of it) by which the main packet names it.
    QByteArray extendedXmp;
    QByteArray extendedXmpGuid;
    QByteArray iptc; // Photoshop image resources, the IPTC record among them
    QList<QByteArray> comments;

    bool operator==(const PictureMetadata &) const = default;
};
