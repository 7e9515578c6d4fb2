#pragma once

#include <QString>

#include <functional>
#include <optional>

// The five options kept in "Corvane_Image.ini", section [Image], as integers the way the file
// holds them. The member defaults are those of a key that is missing or unreadable.
struct Settings
{
    int Height = 480;
    int width = 640;
    int Compression = 70;
    int IsCopyFile = 1;
    int AoutSize = 1;
};

// What "恢复默认" puts into the three number fields: the settings file's defaults.
struct DefaultValuesType
{
    int Height;
    int width;
    int Compression;
};
inline constexpr DefaultValuesType DefaultValues{Settings{}.Height, Settings{}.width,
                                                 Settings{}.Compression};

// The settings file's full name in `programDir`.
QString SettingsFileName(const QString &programDir);

// Where an installed program lives (the install prefix's program folder).
extern const QString InstalledProgramDir;

// The folder that holds the settings file: `programDir` when the file is there or that folder
// can be written (a portable copy), otherwise `userDir`, the per-user configuration folder (an
// installed program cannot write beside itself). A program in `installedDir` is never portable,
// even for the superuser, who could write there: the file is made in `userDir`, and one found
// there is used only while this user may write it, so that a file the superuser left once does
// not stop every other user from saving.
QString SettingsFolder(const QString &programDir, const QString &userDir,
                       const QString &installedDir = InstalledProgramDir);

class SettingsFileSystem;

// A settings file larger than this reads as one without keys and is not updated: it is no
// settings file this program wrote, and reading it whole could exhaust the memory.
inline constexpr qsizetype kMaxSettingsBytes = qsizetype{64} * 1024;

// Reads the file in `programDir` (when empty, in the SettingsFolder of the program's folder and
// the per-user configuration folder); nullopt when there is no file. Missing or unreadable keys
// take their defaults; a file that cannot be read reads as one without keys. Never throws.
std::optional<Settings> LoadSettings(const QString &programDir = {});
std::optional<Settings> LoadSettings(const QString &programDir, SettingsFileSystem &fs);

// Writes the five values into the file in `programDir` (when empty, in the same folder that
// LoadSettings reads, making the per-user folder when that is the one),
// keeping every other line of an existing file; the file is replaced whole, keeping its
// permissions (and owner and group where allowed), or left unchanged, with no temporary file
// left. A read-only file (no write permission) is not replaced.
// Throws CorvaneError: "Unable to write to <file>" when an existing file cannot be updated;
// "Cannot create file "<file>". <reason>" when a new one cannot be made, also when a folder or
// anything but a regular file has the file's name, or the name cannot be looked at.
void SaveSettings(const QString &heightText, const QString &widthText, const QString &qualityText,
                  bool backupTicked, bool keepSizeTicked, const QString &programDir = {});
void SaveSettings(const QString &heightText, const QString &widthText, const QString &qualityText,
                  bool backupTicked, bool keepSizeTicked, const QString &programDir,
                  SettingsFileSystem &fs);

// The window's further options (its "更多选项" dialog), kept in the same file in a section of
// their own, [Options]; saving them leaves section [Image] byte for byte. The member defaults
// are those of a missing key, and each leaves a run as it is without the option.
struct WindowOptions
{
    bool OnlySmaller = false;   // a result not smaller than the picture is not written
    bool ToFolder = false;      // results go below OutputFolder; the pictures stay as they are
    QString OutputFolder;       // as the user typed or chose it
    bool Overwrite = false;     // with ToFolder: a file already there is replaced
    bool PreserveTimes = false; // the result keeps the picture's access and modification times
    int Workers = 0;            // pictures at once; 0: one a processor
    bool StripLocation = false; // no GPS position in the metadata carried over
    bool StripAll = false;      // no metadata carried over but the colour profile and orientation
    bool OtherFormats = false;  // folder scans and the file dialog take PNG, WebP, TIFF, HEIF too
    // Without 保留原始大小, instead of the stretch: inside the width and height with the
    // picture's proportions, or its longer side LongEdge pixels (above 0; it wins).
    bool FitProportions = false;
    int LongEdge = 0;
    bool NoEnlarge = false; // with either: a picture within the target keeps its size
    int MaxKilobytes = 0;   // above 0: each result at most this many KB
    int MinGain = 0;        // above 0: a result less than this per cent smaller is not written
    bool Optimize = false;  // optimal Huffman tables: smaller files, the same pixels

    bool operator==(const WindowOptions &) const = default;
};

// The options from the file LoadSettings reads; the defaults where there is none or a key is
// missing or unreadable. Never throws.
WindowOptions LoadWindowOptions(const QString &programDir = {});
WindowOptions LoadWindowOptions(const QString &programDir, SettingsFileSystem &fs);

// Writes the options into the file SaveSettings writes, the same safe way and with the same
// errors, keeping every other line.
void SaveWindowOptions(const WindowOptions &options, const QString &programDir = {});
void SaveWindowOptions(const WindowOptions &options, const QString &programDir,
                       SettingsFileSystem &fs);
