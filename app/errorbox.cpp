/*
 * Derives the caption of the error boxes from the program's path and finishes the text of their
 * messages.
 */
#include "errorbox.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitleFor(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

QString ErrorBoxText(const QString &message)
{
    // An empty message has no last character, so this test must precede back().
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}
