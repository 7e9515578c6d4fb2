/*
 * Splits an INI text into lines that keep their bytes and their own endings, finds sections and
 * keys by scanning those lines, and joins them again on output. No index is kept beside the lines,
 * so a lookup after an insertion needs no refresh. Reading and setting a value take the same path:
 * first the section's header, then a key between it and the next header. Names are decoded just
 * for comparing, while edits work on bytes.
 */
#include "settings/inifile.h"

#include "common/asciicase.h"
#include "common/integertext.h"

namespace {

QString decoded(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// Text after the first ']' is ignored, so " [Image] x" gives "Image". "[]" gives an empty name,
// which still counts as a header and ends the section above.
std::optional<QString> sectionName(const QByteArray &text)
{
    const QString line = TrimBlanks(decoded(text));
    const qsizetype close = line.indexOf(u']');
    if (!line.startsWith(u'[') || close < 0)
        return std::nullopt;
    return TrimBlanks(line.mid(1, close - 1));
}

// The key of a "key=value" line, as spelled in the file.
std::optional<QByteArray> keyName(const QByteArray &text)
{
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    const QByteArray key = text.left(equals).trimmed();
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('['))
        return std::nullopt;
    return key;
}

} // namespace

IniFile::IniFile(const QByteArray &content)
{
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        const qsizetype end = newline < 0 ? content.size() : newline;
        // A '\r' belongs to the ending only before a '\n'; elsewhere it stays in the text.
        // "a\r\nb" becomes "a" with "\r\n", then "b" with an empty ending.
        const bool crlf = end > start && content[end - 1] == '\r' && newline >= 0;
        Line line{content.mid(start, end - start - (crlf ? 1 : 0)),
                  newline < 0 ? QByteArray() : QByteArray(crlf ? "\r\n" : "\n")};
        m_lines.append(line);
        start = end + 1;
    }
    for (const Line &line : m_lines) {
        if (!line.ending.isEmpty()) {
            m_newline = line.ending;
            break;
        }
    }
}

// A byte-order mark before the first line is not part of what the line says.
QByteArray IniFile::interpreted(int i) const
{
    const QByteArray &text = m_lines[i].text;
    return i == 0 && text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
}

int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(interpreted(i));
        if (name && SameIgnoringAsciiCase(*name, section))
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && !sectionName(interpreted(i)))
        ++i;
    return i;
}

int IniFile::findKey(int header, const QString &key) const
{
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const auto name = keyName(m_lines[i].text);
        if (name && SameIgnoringAsciiCase(decoded(*name), key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::Value(const QString &section, const QString &key) const
{
    const int header = findSection(section);
    const int line = header < 0 ? -1 : findKey(header, key);
    if (line < 0)
        return std::nullopt;
    const QByteArray &text = m_lines[line].text;
    return TrimBlanks(decoded(text.mid(text.indexOf('=') + 1)));
}

void IniFile::insertLine(qsizetype at, const QByteArray &text)
{
    // Without this, text added after an unterminated last line would run on in that line.
    if (at > 0 && m_lines[at - 1].ending.isEmpty())
        m_lines[at - 1].ending = m_newline;
    m_lines.insert(at, Line{text, m_newline});
}

void IniFile::SetValue(const QString &section, const QString &key, const QString &value)
{
    const int header = findSection(section);
    if (header < 0) {
        insertLine(m_lines.size(), '[' + section.toLocal8Bit() + ']');
        insertLine(m_lines.size(), key.toLocal8Bit() + '=' + value.toLocal8Bit());
        return;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        // The key keeps its spelling but loses the blanks around it: " width = 5" set to 7 becomes
        // "width=7".
        m_lines[line].text = *keyName(m_lines[line].text) + '=' + value.toLocal8Bit();
        return;
    }
    // After the section's last line that is not blank, so that a blank separator stays below.
    int at = sectionEnd(header);
    while (at > header + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    insertLine(at, key.toLocal8Bit() + '=' + value.toLocal8Bit());
}

QByteArray IniFile::content() const
{
    QByteArray bytes;
    for (const Line &line : m_lines)
        bytes += line.text + line.ending;
    return bytes;
}
