#pragma once

class QCoreApplication;

// Installs Qt's own Chinese translation (Debian's qt6-translations-l10n) on `application`, so
// that the toolkit's dialogs, standard buttons and context menus speak the program's language
// whatever the system's locale. The default locale becomes Chinese too, so that what Qt formats
// by it (a file type's name, a date) matches. False, and English left in place, when the
// translation is not installed.
bool InstallToolkitChinese(QCoreApplication &application);
