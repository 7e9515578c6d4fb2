/*
 * Converts file names between the system's bytes and QString without loss, and does the folder
 * listing, stat and open calls that need the exact bytes. Decoding checks each UTF-8 sequence and
 * turns every byte that fits none into a lone low surrogate; encoding reverses this.
 * RecoverFileName builds on both directions to find the real entry behind a name already damaged
 * by Qt's conversion. The functions that reach the system encode the path first, except
 * ListFolder, which takes bytes.
 */
#include "common/filename.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// The escapes for bytes 0x80 and 0xFF. ASCII bytes are always valid, so they need none.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// False beyond the end as well, so a sequence cut off by the end of the name counts as malformed.
bool inRange(QByteArrayView bytes, qsizetype at, uchar low, uchar high)
{
    return at < bytes.size() && uchar(bytes[at]) >= low && uchar(bytes[at]) <= high;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0. Overlong forms, encoded
// surrogates and code points beyond U+10FFFF are not well formed.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const uchar lead = uchar(bytes[at]);
    uchar low = 0x80;
    uchar high = 0xBF;
    qsizetype length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // Only the second byte has a narrower range after these leads: E0 and F0 exclude overlong
    // forms, ED the surrogates, F4 anything beyond U+10FFFF.
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    if (!inRange(bytes, at + 1, low, high))
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!inRange(bytes, at + i, 0x80, 0xBF))
            return 0;
    }
    return length;
}

// Needs a length from sequenceLength that is not 0, as it checks nothing itself. E2 82 AC, for
// instance, keeps the bits 2, 02 and 2C, which join to U+20AC.
char32_t codePoint(QByteArrayView bytes, qsizetype at, qsizetype length)
{
    static constexpr uchar leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = uchar(bytes[at]) & leadMask[length];
    for (qsizetype i = 1; i < length; ++i)
        value = (value << 6) | (uchar(bytes[at + i]) & 0x3F);
    return value;
}

// A unit in the escape range right after a high surrogate is the second half of an ordinary pair
// and not an escaped byte.
bool isEscape(QStringView text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    return unit >= kFirstEscape && unit <= kLastEscape &&
           (at == 0 || !QChar::isHighSurrogate(text[at - 1].unicode()));
}

// Does not reject surrogates: a lone one takes the three-byte branch.
void appendUtf8(QByteArray &bytes, char32_t value)
{
    if (value < 0x80) {
        bytes.append(char(value));
    } else if (value < 0x800) {
        bytes.append(char(0xC0 | (value >> 6)));
        bytes.append(char(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        bytes.append(char(0xE0 | (value >> 12)));
        bytes.append(char(0x80 | ((value >> 6) & 0x3F)));
        bytes.append(char(0x80 | (value & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (value >> 18)));
        bytes.append(char(0x80 | ((value >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((value >> 6) & 0x3F)));
        bytes.append(char(0x80 | (value & 0x3F)));
    }
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    if (isAscii(bytes)) // nearly every name: Qt's own conversion is the fastest
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length == 0) {
            // Escapes a single byte and tries again at the next one, so valid characters after a
            // bad byte still decode. A Latin-1 E9 becomes U+DCE9.
            text.append(QChar(char16_t(kFirstEscape + uchar(bytes[at]) - 0x80)));
            ++at;
            continue;
        }
        const char32_t value = codePoint(bytes, at, length);
        if (QChar::requiresSurrogates(value)) {
            text.append(QChar(QChar::highSurrogate(value)));
            text.append(QChar(QChar::lowSurrogate(value)));
        } else {
            text.append(QChar(char16_t(value)));
        }
        at += length;
    }
    return text;
}

QByteArray EncodeFileName(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        // Pairs are taken whole before escapes are looked for. U+1F480 is D83D DC80, whose second
        // half lies in the escape range and would otherwise risk being written as byte 80.
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() &&
            QChar::isLowSurrogate(path[at + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path[at + 1].unicode()));
            ++at;
        } else if (isEscape(path, at)) {
            bytes.append(char(unit - kFirstEscape + 0x80));
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString DisplayFileName(QString path)
{
    for (qsizetype at = 0; at < path.size(); ++at) {
        // One unit replaces one unit, so length and positions stay the same.
        if (isEscape(path, at))
            path[at] = QChar::ReplacementCharacter;
    }
    return path;
}

int ListFolder(const QByteArray &folder, std::vector<QByteArray> &names)
{
    // Closes the folder on every way out. If it cannot be opened, `names` keeps its old contents;
    // if reading fails later, it holds the entries read so far.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return -1;
    names.clear();
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is reset before each call because the work in between may change it.
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            return errno == 0 ? 0 : -1;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
}

namespace {

// The one entry of `folder` that Qt shows as `shown`; empty if none or several.
QString entryShownAs(const QString &folder, const QString &shown)
{
    std::vector<QByteArray> names;
    // An empty folder stands for the current one, which is where a relative path starts.
    if (ListFolder(EncodeFileName(folder.isEmpty() ? QStringLiteral(".") : folder), names) != 0)
        return {};
    QString found;
    for (const QByteArray &name : names) {
        if (QFile::decodeName(name) != shown)
            continue;
        // Names that differ only in their invalid bytes can look alike after Qt's conversion. A
        // second match means the right one cannot be known, so neither is taken.
        if (!found.isEmpty())
            return {};
        found = DecodeFileName(name);
    }
    return found;
}

} // namespace

QString RecoverFileName(const QString &lossy)
{
    if (!lossy.contains(QChar::ReplacementCharacter))
        return lossy;
    const QStringList parts = lossy.split(u'/');
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        if (part.contains(QChar::ReplacementCharacter)) {
            // An absolute path splits into an empty first part, so `path` is still empty at the
            // second part. The folder to search is then the root and not the current one.
            const QString folder = i == 1 && path.isEmpty() ? QStringLiteral("/") : path;
            const QString found = entryShownAs(folder, part);
            if (!found.isEmpty())
                part = found;
        }
        // The recovered part goes into `path`, so the next component is searched for in the real
        // folder and not in the damaged name.
        path += (i > 0 ? QStringLiteral("/") : QString()) + part;
    }
    return path;
}

bool StatFileName(const QString &path, struct stat &info)
{
    return ::stat(EncodeFileName(path).constData(), &info) == 0;
}

bool IsRootFolder(const QString &path)
{
    struct stat root = {};
    struct stat folder = {};
    // Device and inode number together identify a file, whatever path led to it. If either stat
    // fails, the answer is false.
    return ::stat("/", &root) == 0 && StatFileName(path, folder) && S_ISDIR(folder.st_mode) &&
           root.st_dev == folder.st_dev && root.st_ino == folder.st_ino;
}

// Checked before the open too, so that no device is opened (opening some has effects), and
// after it, on what was opened.
RegularFileOpening OpenRegularFile(QFile &file, const QString &path)
{
    const QByteArray name = EncodeFileName(path);
    struct stat info = {};
    // A failing stat does not return here; the open below then decides the result.
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return RegularFileOpening::NotRegular;
    // O_NONBLOCK matters if the name became a pipe after the check above: the open returns at
    // once, and fstat then rejects it. O_CLOEXEC keeps the descriptor out of programs started
    // later.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return RegularFileOpening::Failed;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return RegularFileOpening::NotRegular;
    }
    // AutoCloseHandle passes the descriptor to `file` only when this succeeds; on failure it must
    // still be closed here.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFile::AutoCloseHandle)) {
        ::close(fd);
        return RegularFileOpening::Failed;
    }
    return RegularFileOpening::Opened;
}
