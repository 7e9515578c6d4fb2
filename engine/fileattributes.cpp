/*
 * Carries a file's owner, group and extended attributes over to another open file. Read collects
 * the attributes into memory from one descriptor, and ApplyTo sets them on another, so the two
 * files need not be open together. Failures throw EngineError with the system's words and the
 * file's label, except that a file system without attributes reads as having none.
 */
#include "engine/fileattributes.h"

#include "common/filename.h"
#include "engine/engineerror.h"

#include <QList>

#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void fail(FailureReason reason, const QString &what, const QByteArray &label,
                       int error)
{
    throw EngineError(reason, QStringLiteral("%1 %2: %3")
                                  .arg(what, DisplayFileName(DecodeFileName(label)),
                                       QString::fromLocal8Bit(std::strerror(error))));
}

// Only listing asks this; a target that refuses an attribute makes ApplyTo throw.
bool noAttributesHere(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

// The value of one attribute; it may grow between asking its size and reading it.
QByteArray valueOf(FileSystem &fs, int fd, const QByteArray &name, const QByteArray &label)
{
    for (;;) {
        const ssize_t size = fs.fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            fail(FailureReason::CannotRead,
                 QStringLiteral("Cannot read the attribute %1 of").arg(QLatin1String(name)), label,
                 errno);
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = fs.fgetxattr(fd, name.constData(), value.data(), std::size_t(size));
        if (got >= 0)
            return value.left(got);
        // ERANGE means the value outgrew the buffer: sized at 20 bytes and grown to 30 before the
        // read, it is asked for again and read at 30. A value that shrank is cut to the length
        // read.
        if (errno != ERANGE)
            fail(FailureReason::CannotRead,
                 QStringLiteral("Cannot read the attribute %1 of").arg(QLatin1String(name)), label,
                 errno);
    }
}

} // namespace

void KeepOwner(FileSystem &fs, int fd, uid_t owner, gid_t group, const QByteArray &label)
{
    // On Linux a change of owner can drop the file's capability attribute, so one applied before
    // this call may be lost.
    if (fs.fchown(fd, owner, group) != 0)
        fail(FailureReason::CannotWrite, QStringLiteral("Cannot keep the owner and group of"),
             label, errno);
}

ExtendedAttributes ExtendedAttributes::Read(FileSystem &fs, int fd, const QByteArray &label)
{
    ExtendedAttributes attributes;
    QByteArray names;
    for (;;) {
        const ssize_t size = fs.flistxattr(fd, nullptr, 0);
        if (size < 0 && noAttributesHere(errno))
            return attributes;
        if (size < 0)
            fail(FailureReason::CannotRead, QStringLiteral("Cannot list the attributes of"), label,
                 errno);
        names.resize(size);
        const ssize_t got = fs.flistxattr(fd, names.data(), std::size_t(size));
        if (got >= 0) {
            // The list may have shrunk since its size was asked; the unused tail would otherwise
            // be split into false names.
            names.truncate(got);
            break;
        }
        if (errno != ERANGE)
            fail(FailureReason::CannotRead, QStringLiteral("Cannot list the attributes of"), label,
                 errno);
    }
    // Each name ends in a zero byte, so "user.a\0user.b\0" splits into two names and an empty
    // piece, which is skipped.
    for (const QByteArray &name : names.split('\0')) {
        if (!name.isEmpty())
            attributes.m_values.emplace_back(name, valueOf(fs, fd, name, label));
    }
    return attributes;
}

void ExtendedAttributes::ApplyTo(FileSystem &fs, int fd, const QByteArray &label) const
{
    // A failure stops at that attribute, with the earlier ones already set on the file.
    for (const auto &[name, value] : m_values) {
        if (fs.fsetxattr(fd, name.constData(), value.constData(), std::size_t(value.size())) != 0)
            fail(FailureReason::CannotWrite,
                 QStringLiteral("Cannot keep the attribute %1 of").arg(QLatin1String(name)), label,
                 errno);
    }
}
