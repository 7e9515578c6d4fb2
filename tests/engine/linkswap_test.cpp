// What a run checked is what it writes: a symbolic link put in a picture's place after the scan
// leads the engine only to a file of the link's own owner, and a folder swapped into the path
// while the result is written cannot redirect the rename.

#include "engine/compressimage.h"
#include "engine/engineerror.h"
#include "engine/safefile.h"
#include "faultyfilesystem.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kFolderOwner = 4711; // the user whose folder is compressed
constexpr uid_t kOtherUser = 4712;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

struct LinkCase
{
    const char *name;
    uid_t targetOwner;
    bool followed;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SwappedLinkTest : public testing::TestWithParam<LinkCase>
{};

// As root: the scan saw a regular file; a link now stands in its place.
TEST_P(SwappedLinkTest, IsFollowedOnlyToTheLinksOwnersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    const LinkCase &c = GetParam();
    TempFolder dir;
    const QByteArray original = testimages::MakeJpeg(32, 24);
    const QString victim = dir.write(QStringLiteral("other/v.jpg"), original);
    ASSERT_EQ(::chown(native(victim).constData(), c.targetOwner, c.targetOwner), 0);
    const QString picture = dir.write(QStringLiteral("user/a.jpg"), original);
    ASSERT_EQ(
        ::chown(native(dir.path(QStringLiteral("user"))).constData(), kFolderOwner, kFolderOwner),
        0);
    ASSERT_EQ(::unlink(native(picture).constData()), 0);
    ASSERT_EQ(::symlink(native(victim).constData(), native(picture).constData()), 0);
    ASSERT_EQ(::lchown(native(picture).constData(), kFolderOwner, kFolderOwner), 0);

    const CompressOutcome outcome = Compress(picture, CompressionJob{}, {});

    if (c.followed) {
        EXPECT_TRUE(outcome.ok()) << outcome.detail.toStdString();
        EXPECT_NE(dir.read(QStringLiteral("other/v.jpg")), original);
    } else {
        EXPECT_EQ(outcome.reason, FailureReason::NotRegularFile);
        EXPECT_TRUE(outcome.detail.contains(QStringLiteral("another owner")))
            << outcome.detail.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("other/v.jpg")), original);
        EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("user/a.jpg.bak"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, SwappedLinkTest,
                         testing::Values(LinkCase{"sameOwner", kFolderOwner, true},
                                         LinkCase{"anotherUser", kOtherUser, false},
                                         LinkCase{"root", 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The folder is moved away and a link to another folder put in its place after the last check,
// just before the rename: the rename still happens in the folder that was checked.
TEST(SwappedFolderTest, CannotRedirectTheReplacement)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TempFolder dir;
        const QString picture = dir.write(QStringLiteral("d/a.jpg"), "the picture");
        dir.write(QStringLiteral("other/a.jpg"), "another picture");
        FaultyFileSystem fs;
        fs.unnamedFiles = unnamed;
        fs.beforeRename = [&dir] {
            ::rename(native(dir.path(QStringLiteral("d"))).constData(),
                     native(dir.path(QStringLiteral("moved"))).constData());
            ::symlink("other", native(dir.path(QStringLiteral("d"))).constData());
        };

        SafeReplacement replacement(picture, fs);
        replacement.Write("new", 3);
        EXPECT_NO_THROW(replacement.Commit());

        EXPECT_EQ(dir.read(QStringLiteral("moved/a.jpg")), "new");
        EXPECT_EQ(dir.entries(QStringLiteral("moved")), QStringList{QStringLiteral("a.jpg")});
        EXPECT_EQ(dir.read(QStringLiteral("other/a.jpg")), "another picture");
        EXPECT_EQ(dir.entries(QStringLiteral("other")), QStringList{QStringLiteral("a.jpg")});
    }
}

} // namespace
