// A replaced picture and its backup keep the picture's owner, group, ACL and other extended
// attributes; one that cannot be kept fails the picture and leaves it as it was.

#include "engine/compressimage.h"
#include "faultyfilesystem.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

namespace {

QByteArray native(const QString &path)
{
    // The POSIX calls take bytes, not a QString. Callers use constData() of the returned temporary
    // inside the call itself, as the array is gone at the end of that statement.
    return QFile::encodeName(path);
}

// Gives "(none)" when getxattr fails, whether the attribute is absent or its value is longer than
// the 1024 bytes of the buffer, so a lost attribute shows up as a plain mismatch in EXPECT_EQ.
QByteArray attribute(const QString &path, const char *name)
{
    char value[1024];
    const ssize_t size = ::getxattr(native(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("(none)") : QByteArray(value, int(size));
}

// An access ACL in the kernel's form: the owner may read and write, user 12345 read, the
// owning group nothing, others nothing.
QByteArray groupShutOutAcl()
{
    // Four bytes of version and five entries of eight bytes make 44. The kernel wants the entries
    // in rising tag order, and 0xFFFFFFFF stands in the entries that carry no id.
    QByteArray acl;
    const auto add32 = [&acl](std::uint32_t v) {
        acl.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&perm), 2);
        add32(id);
    };
    add32(2);                   // version
    entry(0x01, 6, 0xFFFFFFFF); // the owner
    entry(0x02, 4, 12345);      // one more user
    entry(0x04, 0, 0xFFFFFFFF); // the owning group
    // An entry for a named user calls for a mask. The mode's group bits then show this mask, not
    // the group's own entry, so the file reads as 0640 although the owning group has no access.
    // Copying the mode without the ACL would therefore let the group in.
    entry(0x10, 4, 0xFFFFFFFF); // the mask
    entry(0x20, 0, 0xFFFFFFFF); // others
    return acl;
}

class AttributesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_picture = m_dir.write(QStringLiteral("a.jpg"), testimages::MakeJpeg(40, 30));
        ::chmod(native(m_picture).constData(), 0640);
    }

    QString backup() const { return m_picture + QStringLiteral(".bak"); }

    // False where the file system takes no such attribute.
    bool set(const char *name, const QByteArray &value)
    {
        return ::setxattr(native(m_picture).constData(), name, value.constData(),
                          std::size_t(value.size()), 0) == 0;
    }

    TempFolder m_dir;
    QString m_picture;
};

TEST_F(AttributesTest, TheAclAndUserAttributesReachTheResultAndTheBackup)
{
    const struct
    {
        const char *name;
        QByteArray value;
    } attributes[] = {{"user.comment", "holiday"}, {"system.posix_acl_access", groupShutOutAcl()}};
    // Hides the member function of the same name, hence this->set below.
    int set = 0;
    for (const auto &a : attributes)
        set += this->set(a.name, a.value) ? 1 : 0;
    // Both have to be taken, because the loop at the end expects the two of them on both files.
    if (set < 2)
        GTEST_SKIP() << "the file system takes no user attributes or ACLs";
    const QByteArray original = m_dir.read(QStringLiteral("a.jpg"));

    ASSERT_TRUE(Compress(m_picture, CompressionJob{}, {}).ok());

    // Shows that the picture was really replaced; an untouched file would have kept its attributes
    // anyway.
    EXPECT_NE(m_dir.read(QStringLiteral("a.jpg")), original);
    for (const auto &a : attributes) {
        EXPECT_EQ(attribute(m_picture, a.name), a.value) << a.name << " of the result";
        EXPECT_EQ(attribute(backup(), a.name), a.value) << a.name << " of the backup";
    }
}

TEST_F(AttributesTest, ARunAsRootKeepsTheOwnerOfTheResultAndOfTheBackup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    // Plain numbers will do; chown needs no account behind them.
    ASSERT_EQ(::chown(native(m_picture).constData(), 4711, 4712), 0);
    // Neither group nor others may read, so a result that falls back to a wider mode is caught.
    ASSERT_EQ(::chmod(native(m_picture).constData(), 0600), 0);

    ASSERT_TRUE(Compress(m_picture, CompressionJob{}, {}).ok());

    for (const QString &file : {m_picture, backup()}) {
        struct stat info = {};
        ASSERT_EQ(::stat(native(file).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 4711u) << file.toStdString();
        EXPECT_EQ(info.st_gid, 4712u) << file.toStdString();
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file.toStdString();
    }
}

struct KeepFault
{
    const char *name;
    Fault fault;
    FailureReason reason;
    const char *said;
};

void PrintTo(const KeepFault &c, std::ostream *os)
{
    *os << c.name;
}

class AttributeFaultTest : public AttributesTest, public testing::WithParamInterface<KeepFault>
{};

// The JPEG route makes the backup after encoding, then puts the result in place.
TEST_P(AttributeFaultTest, FailsThePictureAndLeavesItAsItWas)
{
    // The attribute faults expect user.comment to be named in the message, so it has to be on the
    // picture.
    if (!set("user.comment", "holiday"))
        GTEST_SKIP() << "the file system takes no user attributes";
    const QByteArray original = m_dir.read(QStringLiteral("a.jpg"));
    FaultyFileSystem fs({GetParam().fault});
    CompressionServices services;
    services.fileSystem = &fs;

    const CompressOutcome outcome = Compress(m_picture, CompressionJob{}, services);

    EXPECT_EQ(outcome.reason, GetParam().reason) << outcome.detail.toStdString();
    EXPECT_TRUE(outcome.detail.contains(QLatin1String(GetParam().said)))
        << outcome.detail.toStdString();
    EXPECT_EQ(m_dir.read(QStringLiteral("a.jpg")), original);
    // A backup made before the replacement failed stays, whole.
    QStringList left = m_dir.entries();
    // Takes the backup out of the list while telling whether it was there, so the last check can
    // demand the picture alone, with no temporary file beside it.
    if (left.removeAll(QStringLiteral("a.jpg.bak")) > 0) {
        EXPECT_EQ(GetParam().reason, FailureReason::CannotWrite);
        EXPECT_EQ(m_dir.read(QStringLiteral("a.jpg.bak")), original);
    }
    EXPECT_EQ(left, QStringList{QStringLiteral("a.jpg")});
}

// The number says which call of that kind fails. The backup is made first, so the first Fchown or
// Fsetxattr is the backup's and gives BackupFailed, while the second is the result's and gives
// CannotWrite. A failed first Flistxattr counts as a picture that cannot be read, and the test
// then allows no backup.
INSTANTIATE_TEST_SUITE_P(Faults, AttributeFaultTest,
                         testing::Values(KeepFault{"backupOwner",
                                                   {Call::Fchown, 1, EPERM},
                                                   FailureReason::BackupFailed,
                                                   "Cannot keep the owner and group of"},
                                         KeepFault{"backupAttribute",
                                                   {Call::Fsetxattr, 1, EPERM},
                                                   FailureReason::BackupFailed,
                                                   "Cannot keep the attribute user.comment of"},
                                         KeepFault{"resultOwner",
                                                   {Call::Fchown, 2, EPERM},
                                                   FailureReason::CannotWrite,
                                                   "Cannot keep the owner and group of"},
                                         KeepFault{"resultAttribute",
                                                   {Call::Fsetxattr, 2, ENOTSUP},
                                                   FailureReason::CannotWrite,
                                                   "Cannot keep the attribute user.comment of"},
                                         KeepFault{"attributesUnread",
                                                   {Call::Flistxattr, 1, EIO},
                                                   FailureReason::CannotRead,
                                                   "Cannot list the attributes of"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
