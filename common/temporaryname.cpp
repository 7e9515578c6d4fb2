#include "common/temporaryname.h"

#include <QRandomGenerator>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kProgramTag[] = "corvane-"; // then the maker's process id and "-"
constexpr int kTagLength = sizeof(kProgramTag) - 1;
constexpr int kMaxPidDigits = 10;
constexpr int kRandomLength = 6; // what mkstemps replaces
constexpr int kSuffixLength = kTemporarySuffixLength;

bool isAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QByteArray folderPart(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace

// ".<name>.", the start of every temporary name of finalPath. Hidden, and no folder scan takes
// a ".tmp" name. A long name is shortened, at a character boundary, so that the whole temporary
// name still fits one folder entry whatever the process id.
QByteArray TemporaryNamePrefix(const QByteArray &finalPath)
{
    QByteArray name = finalPath.mid(finalPath.lastIndexOf('/') + 1);
    const qsizetype room =
        NAME_MAX - 2 - kTagLength - kMaxPidDigits - 1 - kRandomLength - kSuffixLength;
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return '.' + name + '.';
}

// A fresh temporary path beside finalPath, ".<name>.corvane-<pid>-<6 letters>.tmp": a name no
// user picks by chance, that tells which process made it. mkstemps fills in "XXXXXX" itself.
QByteArray TemporaryPath(const QByteArray &finalPath, bool forMkstemps)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray path = folderPart(finalPath) + TemporaryNamePrefix(finalPath) + kProgramTag +
                      QByteArray::number(::getpid()) + '-';
    for (int i = 0; i < kRandomLength; ++i)
        path += forMkstemps ? 'X' : kLetters[QRandomGenerator::global()->bounded(62)];
    return path + kTemporarySuffix;
}

// The process that made a name of the shape TemporaryPath gives, after `prefix`; 0 for any
// other name.
pid_t TemporaryNameMaker(const QByteArray &name, const QByteArray &prefix)
{
    const QByteArray start = prefix + kProgramTag;
    if (!name.startsWith(start) || !name.endsWith(kTemporarySuffix))
        return 0;
    const QByteArray rest = name.mid(start.size(), name.size() - start.size() - kSuffixLength);
    const qsizetype dash = rest.size() - kRandomLength - 1;
    if (dash < 1 || dash > kMaxPidDigits || rest.at(dash) != '-' || rest.at(0) == '0')
        return 0;
    const QByteArray random = rest.mid(dash + 1);
    if (!std::all_of(random.begin(), random.end(), isAlphanumeric))
        return 0;
    bool ok = false;
    const qlonglong pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool IsProcessGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

bool MayBeTemporaryName(const QByteArray &name)
{
    return name.startsWith('.') && name.endsWith(kTemporarySuffix) && name.contains(kProgramTag);
}
