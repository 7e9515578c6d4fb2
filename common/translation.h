#pragma once

class QCoreApplication;
class QLocale;

// Installs the program's own translation for `locale` on `application`: Chinese for any
// Chinese locale, English (whose plural forms need a translation too) for every other.
// Messages without a translation keep their English source text. False when none was loaded.
bool InstallProgramTranslation(QCoreApplication &application, const QLocale &locale);
