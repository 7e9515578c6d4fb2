/*
 * Folds case by arithmetic on single UTF-16 units, so neither the locale nor Unicode case tables
 * affect the result.
 */
#include "common/asciicase.h"

namespace {

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

} // namespace

QString UpperAscii(QString text)
{
    for (QChar &c : text)
        c = QChar(upper(c.unicode()));
    return text;
}

bool SameIgnoringAsciiCase(QStringView a, QStringView b)
{
    // Folding never changes a length, so unequal sizes settle the answer.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (upper(a[i].unicode()) != upper(b[i].unicode()))
            return false;
    }
    return true;
}
