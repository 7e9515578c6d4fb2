#include "settings/settings.h"

#include "common/error.h"
#include "common/integertext.h"
#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString Section = QStringLiteral("Image");

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

// Load and save take the same folder; only saving makes the per-user folder when needed.
QString settingsFile(const QString &programDir, bool forSaving = false)
{
    if (!programDir.isEmpty())
        return SettingsFileName(programDir);
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString folder = SettingsFolder(QCoreApplication::applicationDirPath(), userDir);
    if (forSaving && folder == userDir)
        QDir().mkpath(userDir);
    return SettingsFileName(folder);
}

int readInteger(const IniFile &ini, const QString &key, int fallback)
{
    const std::optional<QString> text = ini.Value(Section, key);
    return text ? ParseInteger(*text).value_or(fallback) : fallback;
}

struct SavedTexts
{
    QString height;
    QString width;
    QString quality;
    bool backup;
    bool keepSize;
};

void writeValues(IniFile &ini, const SavedTexts &texts)
{
    ini.SetValue(Section, QStringLiteral("Height"), texts.height);
    ini.SetValue(Section, QStringLiteral("width"), texts.width);
    ini.SetValue(Section, QStringLiteral("Compression"), texts.quality);
    ini.SetValue(Section, QStringLiteral("IsCopyFile"), texts.backup ? "1" : "0");
    ini.SetValue(Section, QStringLiteral("AoutSize"), texts.keepSize ? "1" : "0");
}

// Through a temporary file renamed over the target, so the file is whole or as it was.
bool writeWhole(const QString &fileName, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(fileName);
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && reason)
        *reason = file.errorString();
    return ok;
}

CorvaneError unableToWrite(const QString &fileName)
{
    return CorvaneError(
        QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
}

void updateFile(const QString &fileName, const SavedTexts &texts)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isWritable() || !file.open(QIODevice::ReadOnly))
        throw unableToWrite(fileName);
    IniFile ini(file.readAll());
    file.close();
    writeValues(ini, texts);
    if (!writeWhole(fileName, ini.content(), nullptr))
        throw unableToWrite(fileName);
}

void createFile(const QString &fileName, const SavedTexts &texts)
{
    IniFile ini;
    writeValues(ini, texts);
    QString reason;
    if (!writeWhole(fileName, ini.content(), &reason))
        throw CorvaneError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(fileName), reason));
}

} // namespace

QString SettingsFileName(const QString &programDir)
{
    const QString trimmed = TrimBlanks(programDir);
    const bool hasSeparator = !trimmed.isEmpty() && isSeparator(trimmed.back());
    return programDir + (hasSeparator ? QString() : QString(QDir::separator())) +
           QStringLiteral("Corvane_Image.ini");
}

QString SettingsFolder(const QString &programDir, const QString &userDir)
{
    const bool besideProgram =
        QFileInfo::exists(SettingsFileName(programDir)) || QFileInfo(programDir).isWritable();
    return besideProgram ? programDir : userDir;
}

std::optional<Settings> LoadSettings(const QString &programDir)
{
    const QString fileName = settingsFile(programDir);
    if (!QFileInfo(fileName).isFile())
        return std::nullopt;
    QFile file(fileName);
    // An unreadable file reads like an empty one: every key takes its default.
    const IniFile ini(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    const Settings defaults;
    Settings settings;
    settings.Height = readInteger(ini, QStringLiteral("Height"), defaults.Height);
    settings.width = readInteger(ini, QStringLiteral("width"), defaults.width);
    settings.Compression = readInteger(ini, QStringLiteral("Compression"), defaults.Compression);
    settings.IsCopyFile = readInteger(ini, QStringLiteral("IsCopyFile"), defaults.IsCopyFile);
    settings.AoutSize = readInteger(ini, QStringLiteral("AoutSize"), defaults.AoutSize);
    return settings;
}

void SaveSettings(const QString &heightText, const QString &widthText, const QString &qualityText,
                  bool backupTicked, bool keepSizeTicked, const QString &programDir)
{
    const QString fileName = settingsFile(programDir, true);
    const SavedTexts texts{heightText, widthText, qualityText, backupTicked, keepSizeTicked};
    if (QFileInfo::exists(fileName))
        updateFile(fileName, texts);
    else
        createFile(fileName, texts);
}
