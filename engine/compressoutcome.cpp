/*
 * Turns a failure reason into translated words, and a whole outcome into one line of text. Both
 * public functions start from the same English literals, which serve as the keys of the
 * translation lookup. The line for an outcome also compares the translation with its key, and so
 * decides which further details fit the language shown.
 */
#include "engine/compressoutcome.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// QT_TRANSLATE_NOOP only marks a literal for the translation tools and yields it unchanged. Its
// context must stay the one passed to translate() below, or the lookup misses and the English
// shows.
const char *reasonSource(FailureReason reason)
{
    // A value that matches no case keeps this initial text. Without a default label, compilers
    // that check switches over enums can report an enumerator left out here.
    const char *text = "";
    switch (reason) {
    case FailureReason::None:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "compressed");
        break;
    case FailureReason::MissingFile:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "no such file");
        break;
    case FailureReason::NotRegularFile:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "not a regular file");
        break;
    case FailureReason::NotABitmap:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "not a BMP file");
        break;
    case FailureReason::NotAJpeg:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "not a JPEG file");
        break;
    case FailureReason::UnsupportedColourSpace:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "unsupported colour space");
        break;
    case FailureReason::TooLarge:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "picture too large");
        break;
    case FailureReason::CanvasOutOfRange:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "target size out of range");
        break;
    case FailureReason::DamagedData:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "damaged picture data");
        break;
    case FailureReason::OutOfMemory:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "not enough memory");
        break;
    case FailureReason::CannotRead:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "cannot read the file");
        break;
    case FailureReason::CannotWrite:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "cannot write the file");
        break;
    case FailureReason::ReadOnly:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the file is read-only");
        break;
    case FailureReason::BackupFailed:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the backup could not be made");
        break;
    case FailureReason::StampFailed:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the text stamp could not be drawn");
        break;
    case FailureReason::ChangedMeanwhile:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the file changed while being compressed");
        break;
    case FailureReason::OutputExists:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the output file exists");
        break;
    case FailureReason::OutputIsSource:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "the output file is the picture itself");
        break;
    case FailureReason::OutputTaken:
        text = QT_TRANSLATE_NOOP("CompressOutcome",
                                 "another file of the run has the same output file");
        break;
    case FailureReason::CannotFit:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "cannot fit in the size limit");
        break;
    case FailureReason::Other:
        text = QT_TRANSLATE_NOOP("CompressOutcome", "failed");
        break;
    }
    return text;
}

} // namespace

// The lookup runs at each call, so the words follow the translators installed at that moment; with
// none, the English literal comes back.
QString ReasonText(FailureReason reason)
{
    return QCoreApplication::translate("CompressOutcome", reasonSource(reason));
}

QString FailureText(const CompressOutcome &outcome)
{
    const char *source = reasonSource(outcome.reason);
    const QString reason = QCoreApplication::translate("CompressOutcome", source);
    // Also true when no translator is installed or a translation equals its source.
    const bool english = reason == QLatin1String(source);
    // A note is shown in every language and wins over the detail, which is added only to an
    // English reason.
    const QString after = !outcome.note.isEmpty() ? outcome.note
                          : english               ? outcome.detail
                                                  : QString();
    // In English, CannotRead with the detail "The picture file cannot be read." gives "cannot read
    // the file: The picture file cannot be read."; with nothing to add, the reason stands alone
    // without the colon.
    QString text = after.isEmpty()
                       ? reason
                       : reason +
                             QCoreApplication::translate("CompressOutcome", ": ",
                                                         "between a reason and what it is about") +
                             after;
    // A translated reason leaves the detail out, so the error number supplies the system's words
    // instead, even after a note; 0 stands for no system error. strerror answers in the locale's
    // encoding, hence fromLocal8Bit.
    if (!english && outcome.systemError != 0)
        text += QCoreApplication::translate("CompressOutcome", " (%1)",
                                            "the system's own words after a reason")
                    .arg(QString::fromLocal8Bit(std::strerror(outcome.systemError)));
    return text;
}
