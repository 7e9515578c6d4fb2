/*
 * Fills a FileList from real folder trees and checks which files become rows, how often and in
 * which order. FolderScanTest owns a sandbox folder and a list: a test builds the tree in the
 * sandbox, scans it through FillFromFolder, AppendFolder or ScanFolder, and compares the rows with
 * full paths made by under(). The parameterized classes run the same steps over tables of names,
 * chosen folders, repeated files and link owners. Scans that need other rights, another root or
 * extra mounts run in a child process and return their rows as text, and those tests are skipped
 * where the setup is refused.
 */
#include "common/filename.h"
#include "filelist/filelist.h"
#include "filelist/folderscan.h"
#include "tests/common/childprocess.h"
#include "tests/common/listrows.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

class FolderScanTest : public testing::Test
{
protected:
    // Full paths of entries below the sandbox.
    QStringList under(const QStringList &relative) const
    {
        QStringList paths;
        for (const QString &entry : relative)
            paths.append(box.path() + "/" + entry);
        return paths;
    }

    // Scans the sandbox itself when no folder is given. The fill replaces the list, so the result
    // holds this scan's rows alone.
    QStringList scanned(const std::string &relative = {})
    {
        FillFromFolder(list, box.path(QString::fromStdString(relative)));
        return Paths(list);
    }

    TempFolder box;
    FileList list;
};

TEST_F(FolderScanTest, JpegPassOverTheTreeComesBeforeTheBitmapPass)
{
    // s/c.JPG lies deeper than b.bmp and still comes first, because the ".jpg" rows of the whole
    // tree precede the ".bmp" rows.
    box.make({"b.bmp", "a.jpg", "s/c.JPG"});
    EXPECT_EQ(scanned(), under({"a.jpg", "s/c.JPG", "b.bmp"}));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Status(i), RowStatus::Ready);
}

TEST_F(FolderScanTest, EachFolderListsItsFilesBeforeItsSubFolders)
{
    box.make({"s1/", "f1.jpg", "s2/", "f2.jpg", "s1/g.jpg", "s1/t/k.jpg", "f3.jpg", "s2/h.jpg",
              "s1/z.jpg", "f1.bmp", "s2/h.bmp"});
    // The order of entries within one folder is up to the file system, so the expected rows are
    // built from what box.listed() reports. Only the nesting rule is fixed here: s1/t/k.jpg must
    // follow both g.jpg and z.jpg of s1.
    QStringList expected;
    for (const QString &name : box.listed(""))
        if (name.endsWith(".jpg"))
            expected.append(name);
    for (const QString &folder : box.listed("")) {
        if (folder == "s1") {
            for (const QString &name : box.listed("s1"))
                if (name.endsWith(".jpg"))
                    expected.append("s1/" + name);
            expected.append("s1/t/k.jpg");
        } else if (folder == "s2") {
            expected.append("s2/h.jpg");
        }
    }
    expected += QStringList{"f1.bmp", "s2/h.bmp"};

    EXPECT_EQ(scanned(), under(expected));
}

TEST_F(FolderScanTest, AFolderNamedLikeAPictureIsSearchedNotListed)
{
    // Both folder names match a pass. The first must be entered, which finds in.bmp, and the empty
    // second one must not turn into a row.
    box.make({"f.jpg/in.bmp", "g.bmp/"});
    EXPECT_EQ(scanned(), under({"f.jpg/in.bmp"}));
}

struct NameCase
{
    const char *name;
    int rows; // how often the file is listed
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << '"' << c.name << "\" listed " << c.rows << " times";
}

class NameTest : public FolderScanTest, public testing::WithParamInterface<NameCase>
{};

TEST_P(NameTest, ListsAFileByItsName)
{
    box.make({GetParam().name});
    const QString path = box.path() + "/" + QString::fromUtf8(GetParam().name);
    // The list constructor repeats the path as often as the case says, so 0 expects an empty list
    // and 2 expects the same path twice, once from each pass.
    EXPECT_EQ(scanned(), QStringList(QList<QString>(GetParam().rows, path)));
}

INSTANTIATE_TEST_SUITE_P(Table, NameTest,
                         testing::Values(NameCase{"a.jpg", 1}, NameCase{"C.JPG", 1},
                                         NameCase{"b.bmp", 1}, NameCase{"d.BmP", 1},
                                         NameCase{"x.jpg.bmp", 2}, NameCase{"x.BMP.jpg", 2},
                                         NameCase{"a.jpg.jpg", 1}, NameCase{".h.jpg", 1},
                                         NameCase{".jpg", 1}, NameCase{" a.JPG", 1},
                                         NameCase{"图片.jpg", 1}, NameCase{"a.JPG ", 0},
                                         NameCase{"photo.jpeg", 0}, NameCase{"photo.png", 0},
                                         NameCase{"photo.jpg.txt", 0}, NameCase{"a.jpg.", 0},
                                         NameCase{"a_jpg", 0}, NameCase{"jpg", 0}));

struct ChosenCase
{
    const char *chosen; // below the sandbox
    QStringList rows;   // below the sandbox
};

void PrintTo(const ChosenCase &c, std::ostream *os)
{
    *os << '"' << c.chosen << '"';
}

class ChosenFolderTest : public FolderScanTest, public testing::WithParamInterface<ChosenCase>
{};

TEST_P(ChosenFolderTest, ReplacesTheListWithTheFolderFound)
{
    // Two folders differ only in their trailing blanks, so trimming the chosen name would find
    // a.jpg where b.jpg is expected.
    box.make({"pics/a.jpg", "pics  /b.jpg", "empty/sub/x.png"});
    // This row must vanish in the cases that find nothing too: choosing an empty or missing folder
    // leaves an empty list.
    list.AddEntry("/old.jpg");
    // The chosen text is joined by hand, so its trailing separator and blanks reach the scan as
    // the table gives them.
    FillFromFolder(list, box.path() + "/" + GetParam().chosen);
    EXPECT_EQ(Paths(list), under(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Table, ChosenFolderTest,
                         testing::Values(ChosenCase{"pics", {"pics/a.jpg"}},
                                         ChosenCase{"pics/", {"pics/a.jpg"}},
                                         ChosenCase{"pics  ", {"pics  /b.jpg"}},
                                         // ends with the separator before its blanks: kept as
                                         // given, so the folder " " inside pics is searched
                                         ChosenCase{"pics/ ", {}}, ChosenCase{"empty", {}},
                                         ChosenCase{"missing", {}}));

TEST_F(FolderScanTest, RowsAreTrimmedOfBlanksWhereTheFolderIsNot)
{
    box.make({"  pics/a.jpg"});
    // A relative folder puts the blanks at the very start of the row, where trimming can reach
    // them. The current folder belongs to the whole process, so it is restored before the check.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(box.path()));
    FillFromFolder(list, "  pics");
    QDir::setCurrent(before);
    EXPECT_EQ(Paths(list), QStringList{"pics/a.jpg"});
}

TEST_F(FolderScanTest, AFillIsOneResetAndOneInsertion)
{
    box.make({"a.jpg", "s/b.jpg", "c.bmp", "s/d.bmp"});
    list.AddEntry("/old.jpg");
    int resets = 0;
    int insertions = 0;
    // Connected after the old row was added, so the counters see the fill alone. Four rows from
    // two passes must arrive in a single insertion.
    QObject::connect(&list, &FileList::modelReset, [&] { ++resets; });
    QObject::connect(&list, &FileList::rowsInserted, [&] { ++insertions; });
    EXPECT_EQ(scanned().size(), 4);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(insertions, 1);
}

TEST_F(FolderScanTest, NothingChosenKeepsTheList)
{
    box.make({"a.jpg"});
    list.AddEntry("/old.jpg");
    // A null name means that no folder was chosen and leaves the list alone, unlike a missing
    // folder, which empties it.
    FillFromFolder(list, QString());
    AppendFolder(list, QString());
    EXPECT_EQ(Paths(list), QStringList({"/old.jpg"}));
}

TEST_F(FolderScanTest, AppendingAddsFoldersUp)
{
    box.make({"one/a.jpg", "one/b.bmp", "two/c.jpg"});
    list.AddEntry("/old.jpg");
    AppendFolder(list, box.path("one"));
    AppendFolder(list, box.path("two/"));
    // ScanFolder adds the rows of one pass only. Repeats are not filtered between calls, so
    // one/b.bmp appears a second time.
    ScanFolder(list, box.path("one/"), ".bmp");
    EXPECT_EQ(Paths(list), QStringList{"/old.jpg"} +
                               under({"one/a.jpg", "one/b.bmp", "two/c.jpg", "one/b.bmp"}));
}

TEST_F(FolderScanTest, FollowsLinksToFilesButNotToFolders)
{
    box.make({"a/p.jpg", "a/b/", "other/q.jpg"});
    // Targets are relative to the folder holding the link: a/loop leads back to a, and a/b/up
    // leads to the sandbox. Following either would search the same folders again, and following
    // a/out would add other/q.jpg under a second path.
    box.link(".", "a/loop");
    box.link("../..", "a/b/up");
    box.link("../other", "a/out");
    box.link("../other/q.jpg", "a/l.jpg");
    box.link("nothing.jpg", "a/dead.jpg");
    // The name fits the ".jpg" pass, but a named pipe is not a regular file and must not become a
    // row.
    ASSERT_EQ(mkfifo(box.native("a/fifo.jpg").c_str(), 0644), 0);

    QStringList expected;
    for (const QString &name : box.listed("a"))
        if (name == "p.jpg" || name == "l.jpg")
            expected.append("a/" + name);
    EXPECT_EQ(scanned("a"), under(expected));
}

// Runs `scan` with a normal user's rights: here when the tests run as one, else in a child
// process that gave up root's right to read every folder.
std::optional<QStringList> scanAsUser(const std::function<QStringList()> &scan)
{
    // Root ignores the permission bits these tests set, so only a normal user can run the scan
    // directly in this process.
    if (geteuid() != 0)
        return scan();
    const auto text = RunInChild(BecomeNobody, [&] { return scan().join(u'\n').toUtf8(); });
    if (!text)
        return std::nullopt;
    // Skipping empty parts turns an empty reply into an empty list instead of a list with one
    // empty name. An empty optional means that the child gave no result, which callers treat as a
    // reason to skip.
    return QString::fromUtf8(*text).split(u'\n', Qt::SkipEmptyParts);
}

TEST_F(FolderScanTest, AnUnreadableFolderIsSkippedAndTheScanGoesOn)
{
    box.make({"r.jpg", "x/hidden.jpg", "x/y/deep.jpg", "y/y.jpg", "z.bmp"});
    ASSERT_EQ(chmod(box.native("x").c_str(), 0), 0);
    // The lambda fills a list of its own and hands back the rows, because changes made in a child
    // process do not reach this one's memory.
    const auto scan = [this] {
        FileList own;
        FillFromFolder(own, box.path());
        return Paths(own);
    };
    const std::optional<QStringList> found = scanAsUser(scan);
    if (!found)
        GTEST_SKIP() << "cannot drop root's rights here, and root reads every folder";
    // Removing the rights on x hides x/y/deep.jpg as well, although y inside it was left readable.
    // The files of the other folders must still be found.
    EXPECT_EQ(*found, under({"r.jpg", "y/y.jpg", "z.bmp"}));
}

// The fill walks the tree once for both passes; what it finds must be exactly what the ".jpg"
// pass over the whole tree and then the ".bmp" pass find, whatever the tree holds.
TEST_F(FolderScanTest, OneFillFindsWhatTheTwoPassesFindOneAfterTheOther)
{
    // The ten rows are five per pass. The ".jpg" pass finds x.jpg.bmp, .h.jpg, s/x.bmp.jpg,
    // s/t/a.jpg and u/w.jpg. The ".bmp" pass finds x.jpg.bmp, b.BMP, s/x.bmp.jpg, s/t/b.bmp and
    // u/v.bmp. The locked folder, the folder links and the dead link add nothing.
    box.make({"x.jpg.bmp", "b.BMP", ".h.jpg", "a.jpeg", "s/x.bmp.jpg", "s/t/a.jpg", "s/t/b.bmp",
              "locked/in.jpg", "locked/in.bmp", "u/v.bmp", "u/w.jpg"});
    box.link("../s", "u/to-s");
    box.link("../x.jpg.bmp", "u/l.bmp");
    box.link("../..", "s/t/up");
    box.link("gone.jpg", "u/dead.jpg");
    ASSERT_EQ(chmod(box.native("locked").c_str(), 0), 0);
    const QString folder = box.path() + "/";
    const auto fill = scanAsUser([&] {
        FileList own;
        FillFromFolder(own, box.path());
        return Paths(own);
    });
    const auto passes = scanAsUser([&] {
        FileList own;
        ScanFolder(own, folder, ".jpg");
        ScanFolder(own, folder, ".bmp");
        return Paths(own);
    });
    if (!fill || !passes)
        GTEST_SKIP() << "cannot drop root's rights here, and root reads every folder";

    // Comparing the lists whole checks the order too, not just the set of files found.
    EXPECT_EQ(*fill, *passes);
    EXPECT_EQ(fill->size(), 10) << fill->join(u'\n').toStdString();
    EXPECT_EQ(fill->count(folder + "x.jpg.bmp"), 2);
    EXPECT_EQ(fill->count(folder + "u/l.bmp"), 0); // x.jpg.bmp again, met second
}

struct RepeatCase
{
    const char *what;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;     // target, name
    std::vector<std::pair<std::string, std::string>> hardLinks; // file, name
    QStringList rows;                                           // below the folder "in"
};

void PrintTo(const RepeatCase &c, std::ostream *os)
{
    *os << c.what;
}

class RepeatTest : public FolderScanTest, public testing::WithParamInterface<RepeatCase>
{};

// Each folder's files come before its sub-folders, so nesting fixes which path is met first.
TEST_P(RepeatTest, AFileReachedTwiceInOnePassIsListedOnceUnderThePathMetFirst)
{
    box.make({"in/", "out/"});
    for (const std::string &file : GetParam().files)
        box.make({file});
    for (const auto &[target, name] : GetParam().links)
        box.link(target, name);
    // Hard links come last because ::link needs an existing file and an existing target folder,
    // which is why that case makes "in/s/" itself. Symbolic links can be created whatever their
    // target is.
    for (const auto &[file, name] : GetParam().hardLinks)
        ASSERT_EQ(::link(box.native(file).c_str(), box.native(name).c_str()), 0);
    QStringList expected;
    for (const QString &row : GetParam().rows)
        expected.append(box.path("in") + "/" + row);
    EXPECT_EQ(scanned("in"), expected);
}

// In "link first", l.jpg lies in the top folder and is met before s/p.jpg, so the row carries the
// link's name. Repeats are tracked per pass: the same file appears as s/l.jpg in the ".jpg" pass
// and again as p.bmp in the ".bmp" pass.
INSTANTIATE_TEST_SUITE_P(
    Table, RepeatTest,
    testing::Values(
        RepeatCase{"target first", {"in/p.jpg"}, {{"../p.jpg", "in/s/l.jpg"}}, {}, {"p.jpg"}},
        RepeatCase{"link first", {"in/s/p.jpg"}, {{"s/p.jpg", "in/l.jpg"}}, {}, {"l.jpg"}},
        RepeatCase{"two links to a file outside",
                   {"out/q.jpg", "in/s/t/"},
                   {{"../../out/q.jpg", "in/s/a.jpg"}, {"../../../out/q.jpg", "in/s/t/b.jpg"}},
                   {},
                   {"s/a.jpg"}},
        RepeatCase{"a link to a link",
                   {"in/p.jpg"},
                   {{"../p.jpg", "in/s/a.jpg"}, {"a.jpg", "in/s/b.jpg"}},
                   {},
                   {"p.jpg"}},
        RepeatCase{"through a roundabout path",
                   {"in/p.jpg", "in/s/"},
                   {{"../s/../../in/./p.jpg", "in/s/l.jpg"}},
                   {},
                   {"p.jpg"}},
        // x.jpg.bmp once from each pass, its link in neither
        RepeatCase{"a name of both passes",
                   {"in/x.jpg.bmp"},
                   {{"../x.jpg.bmp", "in/s/y.jpg.bmp"}},
                   {},
                   {"x.jpg.bmp", "x.jpg.bmp"}},
        RepeatCase{"in two passes under two names",
                   {"in/p.bmp"},
                   {{"../p.bmp", "in/s/l.jpg"}},
                   {},
                   {"s/l.jpg", "p.bmp"}},
        // replacing one path of a hard link leaves the other as it was: two files to compress
        RepeatCase{"hard links",
                   {"in/p.jpg", "in/s/"},
                   {},
                   {{"in/p.jpg", "in/s/h.jpg"}},
                   {"p.jpg", "s/h.jpg"}}));

// At the root of the file system the folder's own resolved path already ends with "/".
TEST_F(FolderScanTest, ALinkToAFileIsMetAsThatFileAtTheRootToo)
{
    box.make({"p.jpg"});
    box.link("../p.jpg", "s/l.jpg");
    const auto atRoot = [&] {
        // chroot does not move the working folder, so chdir must follow it. The change cannot
        // simply be taken back, which is why it happens in the child.
        return chroot(box.native("").c_str()) == 0 && chdir("/") == 0;
    };
    const auto found = RunInChild(atRoot, [&] {
        FillFromFolder(list, "/");
        return Paths(list).join(u'\n').toUtf8();
    });
    if (!found)
        GTEST_SKIP() << "cannot change the root folder here";
    // One row with a single slash is expected: the link s/l.jpg must be recognised as the file
    // already listed, and "/" must not be doubled when the name is appended.
    EXPECT_EQ(QString::fromUtf8(*found), "/p.jpg");
}

struct OwnerCase
{
    const char *what;
    unsigned linkOwner;
    unsigned targetOwner;
    bool listed;
};

void PrintTo(const OwnerCase &c, std::ostream *os)
{
    *os << c.what;
}

class LinkOwnerTest : public FolderScanTest, public testing::WithParamInterface<OwnerCase>
{};

// The scan runs as root here, which may read every file: only the owners decide.
TEST_P(LinkOwnerTest, ALinkIsFollowedOnlyToAFileOfItsOwnOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give files and links to other owners";
    box.make({"in/p.jpg", "out/q.jpg"});
    box.link("../out/q.jpg", "in/l.jpg");
    // chown follows links while lchown changes the link itself, so the two owners can be set
    // independently.
    ASSERT_EQ(chown(box.native("out/q.jpg").c_str(), GetParam().targetOwner, 0), 0);
    ASSERT_EQ(lchown(box.native("in/l.jpg").c_str(), GetParam().linkOwner, 0), 0);

    const QStringList rows = scanned("in");
    // p.jpg is no link and must be listed in all four cases, which shows that a missing l.jpg
    // comes from the owner rule and not from a failed scan.
    EXPECT_TRUE(rows.contains(box.path("in") + "/p.jpg"));
    EXPECT_EQ(rows.contains(box.path("in") + "/l.jpg"), GetParam().listed);
    EXPECT_EQ(rows.size(), GetParam().listed ? 2 : 1);
}

// What counts is that the owners are equal, not who they are: a link owned by root is refused too
// when its target belongs to someone else.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkOwnerTest,
    testing::Values(OwnerCase{"both root's", 0, 0, true},
                    OwnerCase{"both another user's", NobodyId, NobodyId, true},
                    OwnerCase{"root's link to another user's file", 0, NobodyId, false},
                    OwnerCase{"another user's link to root's file", NobodyId, 0, false}));

// Names as archives from other systems leave them: Latin-1, GBK, and a real U+FFFD beside
// them. Each row names its own file, byte for byte.
TEST_F(FolderScanTest, NamesThatAreNotUtf8AreListedAsTheirOwnBytes)
{
    // If undecodable bytes simply became U+FFFD, the first and third names would give the same row
    // and could no longer be told apart.
    const std::vector<std::string> names{"caf\xE9.jpg", "\xD6\xD0\xCE\xC4.jpg",
                                         "caf\xEF\xBF\xBD.jpg", "\xB2\xE2/a.bmp"};
    for (const std::string &name : names)
        box.make({name});
    box.link("caf\xE9.jpg", "\xB2\xE2/\xE9.jpg");

    QStringList expected;
    for (const std::string &name : names)
        expected.append(box.path() + "/" + DecodeFileName(name));
    QStringList rows = scanned();
    // Stops the test on a wrong count, since at(3) below needs four rows.
    ASSERT_EQ(rows.size(), int(names.size())) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows.at(3), expected.at(3)); // the bitmap pass
    // The order of the three pictures in one folder is not fixed, so both lists are sorted once
    // the place of the bitmap has been checked.
    rows.sort();
    expected.sort();
    EXPECT_EQ(rows, expected);
    for (const QString &row : std::as_const(rows)) {
        struct stat info;
        // Encoding the row must give back the bytes on disk, or lstat would not find the file.
        EXPECT_EQ(lstat(EncodeFileName(row).constData(), &info), 0);
    }
}

// A folder met again under another path (bind mounts; no link is involved) is searched once,
// so a mount of the tree inside itself still ends.
TEST_F(FolderScanTest, AFolderReachedTwiceIsSearchedOnce)
{
    box.make({"a/p.jpg", "a/q.bmp", "a/inner/", "b/"});
    // The chain stops at the first failure, so nothing is mounted unless OwnMounts() succeeded.
    // The first mount shows a again as b, and the second puts the whole sandbox inside a.
    const auto mounted = [&] {
        return OwnMounts() &&
               mount(box.native("a").c_str(), box.native("b").c_str(), nullptr, MS_BIND, nullptr) ==
                   0 &&
               mount(box.native("").c_str(), box.native("a/inner").c_str(), nullptr, MS_BIND,
                     nullptr) == 0;
    };
    const auto found = RunInChild(mounted, [&] { return scanned().join(u'\n').toUtf8(); });
    if (!found)
        GTEST_SKIP() << "no mount namespace of its own here";

    const QStringList order = box.listed("");
    // Folders a and b are now the same folder, so whichever the directory lists first gives its
    // name to both rows.
    const QString first = order.indexOf("a") < order.indexOf("b") ? "a" : "b";
    EXPECT_EQ(QString::fromUtf8(*found).split(u'\n'), under({first + "/p.jpg", first + "/q.bmp"}));
}

// 25 folders of 200-byte names, deeper than any path the system takes whole, made and removed
// through folder descriptors.
class DeepTree
{
public:
    // Every level is made and opened relative to the descriptor of the one above, so no call sees
    // more than one 200-byte name. A failed open leaves a negative descriptor at the back, which
    // ends the loop and makes the creation of deep.jpg fail, so made() returns false.
    explicit DeepTree(const QString &root)
    {
        m_fds.push_back(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY));
        for (int level = 0; level < kLevels && m_fds.back() >= 0; ++level) {
            ::mkdirat(m_fds.back(), kName.c_str(), 0755);
            m_fds.push_back(::openat(m_fds.back(), kName.c_str(), O_RDONLY | O_DIRECTORY));
        }
        const int fd = ::openat(m_fds.back(), "deep.jpg", O_WRONLY | O_CREAT, 0644);
        ::close(fd);
        m_made = fd >= 0;
    }
    ~DeepTree()
    {
        ::unlinkat(m_fds.back(), "deep.jpg", 0);
        // Works from the deepest folder upwards, because a folder must be empty before it can be
        // removed. Entry 0 is the root passed in, which is closed but not removed.
        for (std::size_t i = m_fds.size() - 1; i > 0; --i) {
            ::close(m_fds[i]);
            ::unlinkat(m_fds[i - 1], kName.c_str(), AT_REMOVEDIR);
        }
        ::close(m_fds[0]);
    }
    bool made() const { return m_made; }
    // Only builds the text of the path. Its 25 levels of 201 bytes and the 9 of "/deep.jpg" add
    // 5034 bytes to the root, more than Linux's PATH_MAX of 4096.
    QString below(const QString &root) const
    {
        QString path = root;
        for (int level = 0; level < kLevels; ++level)
            path += u'/' + QString::fromStdString(kName);
        return path + QStringLiteral("/deep.jpg");
    }

private:
    static constexpr int kLevels = 25;
    inline static const std::string kName = std::string(200, 'd');
    // Entry 0 is the root and entry i the folder at level i; the descriptors stay open until the
    // destructor needs them for the removal.
    std::vector<int> m_fds;
    bool m_made = false;
};

TEST_F(FolderScanTest, APictureBelowAPathLongerThanTheSystemTakesIsListed)
{
    box.make({"top.jpg"});
    // As a local object the tree is removed before the fixture's sandbox is destroyed.
    const DeepTree tree(box.path());
    ASSERT_TRUE(tree.made());
    // Confirms that the path really exceeds the limit, without which the scan below would prove
    // nothing about long paths.
    ASSERT_GT(EncodeFileName(tree.below(box.path())).size(), PATH_MAX);

    EXPECT_EQ(scanned(), (QStringList{box.path("top.jpg"), tree.below(box.path())}));
}

} // namespace
