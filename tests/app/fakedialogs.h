/*
 * Stands in for the real dialogs, so that no modal box waits for a user during a test. The test
 * fills the answers before it triggers an action, and afterwards reads from the recording members
 * what was asked.
 */
#pragma once

#include "app/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QList>

#include <optional>

struct ShownMessage
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Answers the window's dialogs from queues filled by the test and records what was asked.
// An empty queue answers as a user who cancels.
class FakeDialogs : public Dialogs
{
public:
    QList<QStringList> fileAnswers;
    QStringList folderAnswers;
    QList<std::optional<QColor>> colourAnswers;
    // Not a queue: it answers every message until the test changes it, whether or not the box
    // offers that button.
    QMessageBox::StandardButton messageAnswer = QMessageBox::Ok;

    int fileDialogsShown = 0;
    QStringList folderTitles;
    QList<QColor> colourDialogOpenedOn;
    QList<ShownMessage> messages;

    QStringList ChooseFiles(QFileDialog &) override
    {
        ++fileDialogsShown;
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    }
    QString ChooseFolder(const QString &title) override
    {
        folderTitles.append(title);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
    std::optional<QColor> ChooseColour(QColorDialog &dialog) override
    {
        // The dialog is not run here, so this is the colour its caller preset.
        colourDialogOpenedOn.append(dialog.currentColor());
        // A queued nullopt cancels as well, so a test can cancel first and choose later.
        return colourAnswers.isEmpty() ? std::nullopt : colourAnswers.takeFirst();
    }
    QMessageBox::StandardButton Message(QWidget *, QMessageBox::Icon icon, const QString &caption,
                                        const QString &text,
                                        QMessageBox::StandardButtons buttons) override
    {
        messages.append({icon, caption, text, buttons});
        return messageAnswer;
    }
};
