#pragma once

#include "app/dialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QList>

#include <functional>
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
    QMessageBox::StandardButton messageAnswer = QMessageBox::Ok;
    bool stopAndExitAnswer = true;
    // Runs while a message box or the close question "is open", as the user looks at it: a
    // modal box runs its own event loop meanwhile.
    std::function<void()> whileOpen;
    // Fills in the window's own dialog as the user would; empty: cancelled.
    std::function<bool(QDialog &)> dialogAnswer;

    int fileDialogsShown = 0;
    QStringList folderTitles;
    QList<QColor> colourDialogOpenedOn;
    QList<ShownMessage> messages;
    QStringList closeQuestions;

    QStringList ChooseFiles(QFileDialog &) override
    {
        ++fileDialogsShown;
        if (whileOpen)
            whileOpen();
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    }
    QString ChooseFolder(const QString &title) override
    {
        folderTitles.append(title);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
    std::optional<QColor> ChooseColour(QColorDialog &dialog) override
    {
        colourDialogOpenedOn.append(dialog.currentColor());
        if (whileOpen)
            whileOpen();
        return colourAnswers.isEmpty() ? std::nullopt : colourAnswers.takeFirst();
    }
    QMessageBox::StandardButton Message(QWidget *, QMessageBox::Icon icon, const QString &caption,
                                        const QString &text,
                                        QMessageBox::StandardButtons buttons) override
    {
        messages.append({icon, caption, text, buttons});
        if (whileOpen)
            whileOpen();
        return messageAnswer;
    }
    bool ConfirmStopAndExit(QWidget *, const QString &text) override
    {
        closeQuestions.append(text);
        if (whileOpen)
            whileOpen();
        return stopAndExitAnswer;
    }
    bool Run(QDialog &dialog) override { return dialogAnswer && dialogAnswer(dialog); }
};
