#include "filelist/folderscan.h"

#include "common/asciicase.h"
#include "common/filename.h"
#include "common/integertext.h"
#include "common/pictureformat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

namespace {

const QString Separator = QStringLiteral("/");

bool hasPictureExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot);
    return SameIgnoringAsciiCase(extension, u".JPG") || SameIgnoringAsciiCase(extension, u".BMP");
}

bool endsWithExtension(const char *name, std::size_t length, const char *ext)
{
    const std::size_t size = std::strlen(ext);
    return length > size && name[length - size - 1] == '.' &&
           strncasecmp(name + length - size, ext, size) == 0;
}

// A quick refusal on the raw bytes before decoding: "." and a-z are single bytes that decode
// to themselves and are never part of another character or of an escape, so a name whose bytes
// do not end in ".jpg" or ".bmp" (or, when other formats are asked for, one of theirs) cannot
// do so decoded either.
bool mayBePicture(const char *name, bool otherFormats)
{
    const std::size_t length = std::strlen(name);
    for (const char *ext : {"jpg", "bmp"})
        if (endsWithExtension(name, length, ext))
            return true;
    if (!otherFormats)
        return false;
    for (const char *ext : {"png", "webp", "tif", "tiff", "heic", "heif"})
        if (endsWithExtension(name, length, ext))
            return true;
    return false;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

enum class EntryKind { Folder, File, Link, Other };

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

EntryKind kindOf(DIR *dir, const dirent *entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN: {
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        return kindOfMode(info.st_mode);
    }
    default:
        return EntryKind::Other;
    }
}

// Only a link to a regular file of the link's own owner is followed, so that a run as root
// cannot be led out of the tree to rewrite another user's files.
bool linksToOwnersFile(DIR *dir, const char *name)
{
    struct stat link;
    struct stat target;
    return fstatat(dirfd(dir), name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(dirfd(dir), name, &target, 0) == 0 && S_ISREG(target.st_mode) &&
           link.st_uid == target.st_uid;
}

QByteArray resolved(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray result(real);
    std::free(real);
    return result;
}

// One pass of the scan: the text its names must contain, upper-cased, or the format whose
// extension they end in; the rows it found, and which of them are links.
struct Pass
{
    QString upperExt;
    QStringList rows;
    QList<qsizetype> linkRows;
    std::optional<PictureFormat> format;

    bool takes(const QString &name, const QString &upperName) const
    {
        if (format)
            return HasExtensionOf(name, *format);
        return hasPictureExtension(name) && upperName.contains(upperExt);
    }
};

// The file a row would rewrite: the engine replaces what a path resolves to.
class RowTarget
{
public:
    QByteArray of(const QString &row, bool isLink);

private:
    QHash<QString, QByteArray> m_folders;
};

QByteArray RowTarget::of(const QString &row, bool isLink)
{
    if (isLink)
        return resolved(EncodeFileName(row));
    const qsizetype slash = row.lastIndexOf(u'/');
    const QString folder = row.left(slash + 1);
    auto known = m_folders.constFind(folder);
    if (known == m_folders.cend())
        known = m_folders.insert(folder, resolved(EncodeFileName(folder)));
    if (known->isEmpty())
        return {};
    const QByteArray name = EncodeFileName(QStringView(row).mid(slash + 1));
    return known->endsWith('/') ? *known + name : *known + '/' + name; // "/" ends with one
}

// A file reached twice in one pass (a link and its target, two links) is listed once, under the
// path met first. Only passes that took a link can repeat a file: a folder is searched once.
void dropRepeats(Pass &pass)
{
    if (pass.linkRows.isEmpty())
        return;
    const QSet<qsizetype> links(pass.linkRows.cbegin(), pass.linkRows.cend());
    RowTarget targets;
    QSet<QByteArray> seen;
    QStringList kept;
    for (qsizetype i = 0; i < pass.rows.size(); ++i) {
        const QByteArray target = targets.of(pass.rows.at(i), links.contains(i));
        if (!target.isEmpty() && seen.contains(target))
            continue;
        seen.insert(target);
        kept.append(pass.rows.at(i));
    }
    pass.rows = kept;
}

struct Folder
{
    QString path;     // as the rows show it, ending with the separator
    QByteArray name;  // as the file system takes it
    QByteArray entry; // its name in the folder it was found in; empty for the scan's own
};

// Walks a tree once for one or more passes. Each pass gets the rows a walk of its own would
// find, since the walk visits the same folders and entries in the same order for every pass.
class TreeWalk
{
public:
    explicit TreeWalk(QList<Pass> &passes)
        : m_passes(passes)
        , m_otherFormats(std::any_of(passes.cbegin(), passes.cend(),
                                     [](const Pass &pass) { return pass.format.has_value(); }))
    {}

    // `parent`: the open folder `folder` was found in, or -1.
    void scan(const Folder &folder, int parent = -1);

private:
    bool firstVisit(DIR *dir);
    void takeEntry(DIR *dir, const dirent *entry, const Folder &folder, QList<Folder> &subfolders);
    void takeFile(const Folder &folder, const QString &name, bool isLink);

    QList<Pass> &m_passes;
    bool m_otherFormats;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

// A sub-folder is opened through the folder it was found in, so that a tree deeper than PATH_MAX
// is walked whole, and a link swapped in for it meanwhile is not followed.
int openFolder(const Folder &folder, int parent)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (parent >= 0 && !folder.entry.isEmpty()) {
        const int fd = openat(parent, folder.entry.constData(), flags | O_NOFOLLOW);
        if (fd >= 0 || errno != EMFILE)
            return fd;
    }
    return open(folder.name.constData(), flags); // out of descriptors: as far as the path goes
}

void TreeWalk::scan(const Folder &folder, int parent)
{
    const int fd = openFolder(folder, parent);
    if (fd < 0)
        return;
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0); // for the sub-folders; -1: by their paths
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        if (held >= 0)
            close(held);
        return;
    }
    QList<Folder> subfolders;
    if (firstVisit(dir)) {
        while (const dirent *entry = readdir(dir))
            takeEntry(dir, entry, folder, subfolders);
    }
    closedir(dir);
    for (const Folder &subfolder : std::as_const(subfolders))
        scan(subfolder, held);
    if (held >= 0)
        close(held);
}

// Links to folders are never followed, but a bind mount can still bring a folder back.
bool TreeWalk::firstVisit(DIR *dir)
{
    struct stat info;
    if (fstat(dirfd(dir), &info) != 0)
        return false;
    return m_visited.insert({info.st_dev, info.st_ino}).second;
}

void TreeWalk::takeEntry(DIR *dir, const dirent *entry, const Folder &folder,
                         QList<Folder> &subfolders)
{
    const char *name = entry->d_name;
    if (isDotOrDotDot(name))
        return;
    const EntryKind kind = kindOf(dir, entry);
    if (kind == EntryKind::Folder) {
        subfolders.append(
            {folder.path + DecodeFileName(name) + Separator, folder.name + name + '/', name});
        return;
    }
    if (kind == EntryKind::Other || !mayBePicture(name, m_otherFormats))
        return;
    const bool isLink = kind == EntryKind::Link;
    if (isLink && !linksToOwnersFile(dir, name))
        return;
    takeFile(folder, DecodeFileName(name), isLink);
}

void TreeWalk::takeFile(const Folder &folder, const QString &name, bool isLink)
{
    const QString upperName = UpperAscii(name);
    for (Pass &pass : m_passes) {
        if (!pass.takes(name, upperName))
            continue;
        if (isLink)
            pass.linkRows.append(pass.rows.size());
        pass.rows.append(TrimBlanks(folder.path + name));
    }
}

void walk(const QString &dir, QList<Pass> &passes)
{
    TreeWalk(passes).scan({dir, EncodeFileName(dir), {}});
    for (Pass &pass : passes)
        dropRepeats(pass);
}

} // namespace

void ScanFolder(FileList &list, const QString &Dir, const QString &Ext)
{
    QList<Pass> passes{{UpperAscii(Ext), {}, {}, {}}};
    walk(Dir, passes);
    list.AddEntries(passes.at(0).rows);
}

void AppendFolder(FileList &list, const QString &chosen, const QList<PictureFormat> &formats)
{
    if (chosen.isEmpty())
        return;
    const QString folder = TrimBlanks(chosen).endsWith(Separator) ? chosen : chosen + Separator;
    QList<Pass> passes{{QStringLiteral(".JPG"), {}, {}, {}}, {QStringLiteral(".BMP"), {}, {}, {}}};
    for (const PictureFormat format : formats)
        passes.append({{}, {}, {}, format});
    walk(folder, passes);
    QStringList rows;
    for (const Pass &pass : std::as_const(passes))
        rows += pass.rows;
    list.AddEntries(rows);
}

void FillFromFolder(FileList &list, const QString &chosen, const QList<PictureFormat> &formats)
{
    if (chosen.isEmpty())
        return;
    list.Clear();
    AppendFolder(list, chosen, formats);
}
