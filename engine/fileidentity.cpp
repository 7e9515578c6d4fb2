/*
 * Reduces a stat result to the fields that tell file versions apart, and compares two such results
 * exactly.
 */
#include "engine/fileidentity.h"

FileIdentity FileIdentity::Of(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}
