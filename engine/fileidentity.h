#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

// What tells one version of a file from the next: the file itself (device and inode) and its
// size and modification time, to the nanosecond.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    static FileIdentity Of(const struct stat &info);
    bool operator==(const FileIdentity &other) const;
};
