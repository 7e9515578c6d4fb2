#pragma once

#include "engine/filesystem.h"

#include <QByteArray>

#include <sys/types.h>

#include <utility>
#include <vector>

// What a replacement or a backup carries over from the picture besides its bytes and mode: its
// owner and group, and its extended attributes (the ACL, a security label, user attributes).
// A copy that lacked them could be open to more people than the picture, so each failure to set
// one fails the file: these throw EngineError (CannotWrite) naming `label` and the reason.

// Gives the new file at `fd` the owner and group. Before the mode: a change of owner clears the
// set-user-ID and set-group-ID bits.
void KeepOwner(FileSystem &fs, int fd, uid_t owner, gid_t group, const QByteArray &label);

class ExtendedAttributes
{
public:
    // Those of the file at `fd`; none where the file system has none. Throws CannotRead.
    static ExtendedAttributes Read(FileSystem &fs, int fd, const QByteArray &label);
    // After the mode: an ACL set last keeps its mask, which a mode change would overwrite.
    void ApplyTo(FileSystem &fs, int fd, const QByteArray &label) const;
    bool empty() const { return m_values.empty(); }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_values; // name, value
};
