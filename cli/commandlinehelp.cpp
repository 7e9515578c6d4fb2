/*
 * Builds the text that describes the command line, as one string with its line breaks already in
 * place. The option sections are a table of untranslated literals; each one is looked up in the
 * translations when the string is put together, so the language is the one in force at the time of
 * the call. Fixed paragraphs come first, then the sections in table order, then the closing notes
 * on numbers, output and exit statuses. Every block ends in a line break and every block after the
 * first starts with one, which leaves a single blank line between them. No state is kept between
 * calls.
 */
#include "cli/commandline.h"

#include <QCoreApplication>

// --help, in the layout help2man reads (option lines indented, descriptions in one column), so
// that the man page made from it needs no text of its own.

namespace {

// Must stay the same as the first argument of the QT_TRANSLATE_NOOP marks below. Those repeat the
// literal because lupdate reads the source text and cannot follow a constant. Where the two differ
// the lookup finds nothing, and the text is shown untranslated without an error.
constexpr const char *Context = "CommandLineHelp";

// One option of the table. It is filled by position, so the order of the members matters, and a
// new member belongs at the end with a default.
struct Entry
{
    // Printed as it stands and not translated. An option without a short form starts with four
    // spaces, the width of "-o, ", so that the long names line up. Plain ASCII only: it is read as
    // Latin-1, where a UTF-8 sequence would turn into several characters.
    const char *names;
    // The untranslated source text, which is also the key of its translation: changing a single
    // character or line break here loses the existing translation until that is updated too. It
    // must not end in a line break, since entryText() adds the last one.
    const char *description; // lines after the first are indented to its column
    // Left out for a text without %1, where the 0 is not used. A text that has %1 but no value
    // given would show 0 as the default.
    int value = 0;           // put in for %1
};

// A heading with its options. The list does not own its entries: they live only as long as the
// array declared with them in CommandLineHelp(), so a Section copied out of that function would
// point at dead storage.
struct Section
{
    const char *title;
    std::initializer_list<Entry> entries;
};

// Counted from 0: 23 characters stand before a description. Nothing wraps the texts, so their
// lines are broken by hand to suit this width; a line of 55 characters ends at column 78, and a
// larger value here would push it towards the edge of an 80-column terminal.
constexpr int DescriptionColumn = 23;

// Gives back the source text itself when no translation is installed or none matches. The argument
// is a variable, which lupdate cannot collect, so a literal passed in needs its own
// QT_TRANSLATE_NOOP mark where it is written.
QString translated(const char *text)
{
    return QCoreApplication::translate(Context, text);
}

// Lays out one option as names, gap and description, closed by a line break. Only the names count
// towards the alignment, so a translation of other length cannot shift the column.
QString entryText(const Entry &entry)
{
    QString names = QStringLiteral("  ") + QLatin1String(entry.names);
    // At least two spaces must part names from description, as help2man tells them apart by that.
    // "--skip-existing" comes to 21 characters with its indents and gets 2 spaces; "-o,
    // --output-dir DIR" comes to 22, where one space would be left, so its description starts on
    // the next line at the same column.
    names += names.size() < DescriptionColumn - 1
                 ? QString(DescriptionColumn - names.size(), u' ')
                 : QStringLiteral("\n") + QString(DescriptionColumn, u' ');
    // Translated before anything is put in or indented: the key holds the bare %1 and plain line
    // breaks, and a text changed first would no longer be found.
    QString description = translated(entry.description);
    // The test is needed because QString::arg() prints a warning at run time when the text has no
    // place marker, and most options have none.
    if (description.contains(QStringLiteral("%1")))
        description = description.arg(entry.value);
    // Moves continuation lines under the first one. A description of three lines gets two such
    // indents; the first line is already placed by the names and their gap.
    description.replace(u'\n', QStringLiteral("\n") + QString(DescriptionColumn, u' '));
    return names + description + u'\n';
}

} // namespace

QString CommandLineHelp()
{
    // Quality, width and height are taken from the job's own defaults, so the help follows when
    // those change. The defaults of the stamp options (0, 20, #FF0000) are written into their
    // texts instead and have to be changed there by hand, in the translations as well.
    constexpr CompressionJob defaults;
    // Sections and options appear in the order they have here. Adjacent literals are joined by the
    // compiler, so a break in the source is not one in the output; only \n is.
    const Section sections[] = {
        {QT_TRANSLATE_NOOP("CommandLineHelp", "Picture options:"),
         {
             {"    --quality Q",
              QT_TRANSLATE_NOOP("CommandLineHelp", "JPEG quality from 1 to 100 (default %1)"),
              defaults.Quality},
             {"    --keep-size",
              QT_TRANSLATE_NOOP("CommandLineHelp", "keep each picture's own size (the default)")},
             {"    --stretch",
              QT_TRANSLATE_NOOP("CommandLineHelp", "stretch each picture to W x H, proportions not "
                                                   "kept")},
             {"    --width W",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "target width in pixels with --stretch (default %1)"),
              defaults.Width},
             {"    --height H",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "target height in pixels with --stretch (default %1)"),
              defaults.Height},
             {"    --fit WxH",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "fit each picture inside W x H, proportions kept; the\n"
                                "sizes below also keep them, resample with a Lanczos-3\n"
                                "filter and take the picture as shown (its EXIF\n"
                                "orientation), each side rounded, at least 1 pixel")},
             {"    --long-edge N",
              QT_TRANSLATE_NOOP("CommandLineHelp", "make the longer side N pixels")},
             {"    --short-edge N",
              QT_TRANSLATE_NOOP("CommandLineHelp", "make the shorter side N pixels")},
             {"    --width-only W",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "make the width W pixels, the height following")},
             {"    --height-only H",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "make the height H pixels, the width following")},
             {"    --scale P",
              QT_TRANSLATE_NOOP("CommandLineHelp", "scale each picture to P per cent")},
             {"    --no-enlarge",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "with the sizes above: a picture already within the\n"
                                "target keeps its size")},
             {"    --max-size SIZE",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "make each result at most SIZE bytes (200K, 1.5M; K is\n"
                                "1024) at the highest quality up to Q that fits; the\n"
                                "picture is held in memory, decoded once and encoded\n"
                                "up to 8 times; one that does not fit even at quality\n"
                                "1 fails and stays as it is")},
             {"    --min-gain P",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "leave a picture as it is unless its result is at least\n"
                                "P per cent smaller (implies --only-smaller)")},
             {"    --optimize",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "optimal Huffman tables: a smaller file, the same pixels")},
             {"    --progressive",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "progressive output for every picture (the same pixels);\n"
                                "by default only a progressive JPEG stays progressive")},
             {"    --no-backup",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "do not keep the original as FILE.bak (default: keep it,\n"
                                "written once and never overwritten)")},
             {"    --stamp-text T",
              QT_TRANSLATE_NOOP("CommandLineHelp", "write the line of text T onto every picture")},
             {"    --stamp-x X",
              QT_TRANSLATE_NOOP("CommandLineHelp", "left edge of the text in pixels (default 0)")},
             {"    --stamp-y Y",
              QT_TRANSLATE_NOOP("CommandLineHelp", "top edge of the text in pixels (default 0)")},
             {"    --stamp-size S",
              QT_TRANSLATE_NOOP("CommandLineHelp", "font size in points at 96 dpi (default 20)")},
             {"    --stamp-color #RRGGBB",
              QT_TRANSLATE_NOOP("CommandLineHelp", "colour of the text (default #FF0000, red)")},
         }},
        {QT_TRANSLATE_NOOP("CommandLineHelp", "Output options:"),
         {
             {"-o, --output-dir DIR",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "write the results below DIR, under their own names,\n"
                                "instead of replacing the pictures; a FOLDER's\n"
                                "sub-folders are made again below DIR, and pictures\n"
                                "found below DIR are left out. The sources are not\n"
                                "touched and no backup is made; a file already in DIR\n"
                                "fails unless --overwrite")},
             {"    --overwrite",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "replace files already in the output folder; never a\n"
                                "picture itself, nor what another file of the run wrote")},
             {"-n, --dry-run",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "compress in memory only and report the sizes that would\n"
                                "result; nothing is written anywhere")},
             {"    --only-smaller",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "leave a picture whose result would not be smaller as\n"
                                "it is, without a backup (\"kept, not smaller\"; not a\n"
                                "failure)")},
             {"-p, --preserve-times",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "give the result the picture's access and modification\n"
                                "times (a backup always keeps them)")},
             {"    --skip-existing",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "with -o: a picture whose result is already in DIR and\n"
                                "not older than the picture is done (\"already done\";\n"
                                "not a failure, nothing written), so that a stopped\n"
                                "run can simply be run again; an older result is\n"
                                "replaced only with --overwrite")},
         }},
        {QT_TRANSLATE_NOOP("CommandLineHelp", "Metadata options:"),
         {
             {"    --keep LIST",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "carry over only these kinds of a JPEG's metadata,\n"
                                "comma-separated: exif, xmp, iptc, icc (the colour\n"
                                "profile), com (comments); default: all of them. The\n"
                                "EXIF orientation is always kept")},
             {"    --strip-location",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "remove the GPS position from the EXIF and XMP carried\n"
                                "over")},
             {"    --strip-all",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "carry over nothing but the colour profile and the EXIF\n"
                                "orientation, which decide how the pixels look")},
             {"    --strip-icc",
              QT_TRANSLATE_NOOP("CommandLineHelp", "do not carry over the colour profile")},
         }},
        {QT_TRANSLATE_NOOP("CommandLineHelp", "Input options:"),
         {
             {"    --files-from FILE",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "also take the files and folders named in FILE, one a\n"
                                "line; - reads standard input")},
             {"-0, --null", QT_TRANSLATE_NOOP("CommandLineHelp",
                                              "names in the --files-from list end with a NUL, "
                                              "not a\nline break (as find -print0 writes them)")},
             {"    --shard I/N",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "take only the files of share I of N (1 <= I <= N), by a\n"
                                "hash of each name as listed below its FOLDER (a FILE:\n"
                                "as given): the N shares are disjoint and together the\n"
                                "whole list, and a file added moves no other")},
             {"    --no-preserve-root",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "take / as a FOLDER too (refused otherwise: it would\n"
                                "compress every picture of the machine)")},
             {"    --formats LIST",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "also scan FOLDERs for these formats after the .jpg and\n"
                                ".bmp files: all, or a list such as png,webp,tiff,heic.\n"
                                "Such a picture (.png, .webp, .tif, .tiff, .heic, .heif,\n"
                                "named or found) stays as it is: its result is NAME.jpg\n"
                                "beside it (or below DIR), never over an existing file\n"
                                "unless --overwrite, never over a picture of the run")},
         }},
        {QT_TRANSLATE_NOOP("CommandLineHelp", "Report options:"),
         {
             {"-j, --jobs N", QT_TRANSLATE_NOOP("CommandLineHelp",
                                                "compress up to N files at once (default: one a\n"
                                                "processor the program may run on); the log keeps\n"
                                                "the list's order")},
             {"-q, --quiet",
              QT_TRANSLATE_NOOP("CommandLineHelp", "report failures and warnings only")},
             {"    --json", QT_TRANSLATE_NOOP("CommandLineHelp",
                                              "write one JSON object per file on standard output\n"
                                              "instead of the log lines (path, status, reason,\n"
                                              "message, bytes_before, bytes_after, width_in,\n"
                                              "height_in, width_out, height_out, warnings,\n"
                                              "milliseconds), and one summary object at the "
                                              "end\n(summary, files, compressed, kept, "
                                              "already_done,\nfailed, bytes_before, bytes_after, "
                                              "milliseconds,\ndry_run, interrupted)")},
             {"    --json-file FILE",
              QT_TRANSLATE_NOOP("CommandLineHelp",
                                "write the same JSON objects to FILE, the log staying\n"
                                "on standard output")},
             {"-h, --help", QT_TRANSLATE_NOOP("CommandLineHelp", "show this help and exit")},
             {"-V, --version", QT_TRANSLATE_NOOP("CommandLineHelp", "show the version and exit")},
         }},
    };

    QString help = translated(QT_TRANSLATE_NOOP(
        "CommandLineHelp",
        "Usage: corvane-compress [OPTION]... FILE|FOLDER...\n"
        "Re-encode JPEG and BMP pictures in place as JPEG.\n"
        "\n"
        "A FILE argument adds that file; a FOLDER argument adds every .jpg file of its tree,\n"
        "then every .bmp file. Files whose name ends in .jpg (any case) are read as JPEG,\n"
        "all others (.jpeg too) as Windows bitmaps; the result is JPEG data under the\n"
        "file's own name.\n"));
    // The endings named here are listed again under --formats, so a new format has to be added in
    // both texts.
    help += u'\n' + translated(QT_TRANSLATE_NOOP(
                        "CommandLineHelp",
                        "Files named .png, .webp, .tif, .tiff, .heic or .heif (any case) are read "
                        "in their\n"
                        "own format; each result is NAME.jpg beside its picture, which stays as "
                        "it is.\n"
                        "A folder adds them only with --formats.\n"));
    help += u'\n' + translated(QT_TRANSLATE_NOOP(
                        "CommandLineHelp",
                        "With - as the only FILE (corvane-compress [OPTION]... -), one picture is "
                        "read\n"
                        "from standard input, as JPEG or BMP by its first bytes, and its JPEG "
                        "written\n"
                        "to standard output, nothing else; a failure writes nothing there, its "
                        "reason\n"
                        "goes to standard error and the exit status is 1.\n"));
    // The heading starts at the left margin and the entries below it are indented. The line break
    // in front of it makes the blank line, since the paragraph or entry before has already ended
    // its own line.
    for (const Section &section : sections) {
        help += u'\n' + translated(section.title) + u'\n';
        for (const Entry &entry : section.entries)
            help += entryText(entry);
    }
    // The letters are the placeholders used in the option names above, such as Q in "--quality Q",
    // so renaming one there means changing it here. The statuses after a signal follow the shell's
    // custom of 128 plus the signal's number: 128 + 2 is 130 for SIGINT, 128 + 15 is 143 for
    // SIGTERM.
    help += u'\n' + translated(QT_TRANSLATE_NOOP(
                        "CommandLineHelp",
                        "W, H, Q, X, Y and S are 32-bit integers (decimal, or hexadecimal after $ "
                        "or 0x).\n"
                        "\n"
                        "Each file is logged on standard output as the window logs it. Everything "
                        "else\n"
                        "goes to standard error: the reason for every file that failed, as\n"
                        "\"corvane-compress: FILE: REASON\", and a closing summary (files, bytes "
                        "before\n"
                        "and after, the change in per cent, failures, time). When standard error "
                        "is a\n"
                        "terminal, a progress bar and each file's size change are shown there "
                        "too.\n"
                        "\n"
                        "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a "
                        "usage error;\n"
                        "3 when the report could not be written (standard output or the JSON "
                        "file:\n"
                        "a full disk, a closed pipe), which stops the run as a signal does;\n"
                        "130 after Ctrl+C (SIGINT), 143 after SIGTERM: no further file is "
                        "started, those\n"
                        "under way are finished, and the totals line covers what was done.\n"));
    // Already ends in a line break; printing it with a further one would leave an empty line at
    // the end.
    return help;
}
