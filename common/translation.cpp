#include "common/translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool InstallProgramTranslation(QCoreApplication &application, const QLocale &locale)
{
    // One Chinese translation (simplified script, the program's own language) serves every
    // Chinese locale; lookups by locale name would miss it for zh_TW or zh_HK.
    const QString name = locale.language() == QLocale::Chinese ? QStringLiteral("corvane_zh_CN")
                                                               : QStringLiteral("corvane_en");
    auto *translator = new QTranslator(&application);
    if (!translator->load(name, QStringLiteral(":/i18n"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
