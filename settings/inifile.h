#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// An INI text edited line by line. Section and key names match ignoring letter case; the first
// section and the first key of a name win. Setting a value rewrites only that key's line, so
// comments, blank lines, other sections and each line's ending stay byte for byte. Text is in
// the locale's encoding.
class IniFile
{
public:
    explicit IniFile(const QByteArray &content = {});

    // The value with the blanks around it removed; nullopt when the section or key is missing.
    std::optional<QString> Value(const QString &section, const QString &key) const;

    // Replaces the key's value in place; a missing key is added at the end of its section, a
    // missing section (with the key) at the end of the text.
    void SetValue(const QString &section, const QString &key, const QString &value);

    QByteArray content() const;

private:
    struct Line
    {
        QByteArray text;
        QByteArray ending; // "\r\n", "\n", or empty for a last line without one
    };

    int findSection(const QString &section) const;
    int sectionEnd(int header) const;
    int findKey(int header, const QString &key) const;
    QByteArray interpreted(int i) const;
    void insertLine(qsizetype at, const QByteArray &text);

    QList<Line> m_lines;
    QByteArray m_newline = "\r\n";
};
