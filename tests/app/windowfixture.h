/*
 * Gives window tests a running TF_Compression whose files live in a sandbox folder and whose
 * dialogs are scripted. The constructor writes the settings, if there are any, and then builds the
 * window; a test calls show() before it sends mouse input. The file helpers fill the sandbox, the
 * click helpers act on the grid's rows as displayed, and the readers look straight into the
 * window's grid, list and log. waitForRun() lets a run end before its results are read.
 */
#pragma once

#include "fakedialogs.h"

#include "app/tf_compression.h"
#include "app/widgets/bevelpanel.h"
#include "app/widgets/buttonedit.h"
#include "app/widgets/colourswatch.h"
#include "app/widgets/filegrid.h"
#include "app/widgets/linklabel.h"
#include "app/widgets/logbox.h"
#include "app/widgets/numericedit.h"
#include "app/widgets/previewbox.h"
#include "app/widgets/progressbar.h"

#include "filelist/filelist.h"
#include "tests/common/listrows.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QtTest>
#include <QtWidgets>

#include <memory>

// The real window over a sandbox folder (which also holds its settings file), with its dialogs
// answered by FakeDialogs. Shown and active, so that focus and keys work as for a user.
struct WindowFixture
{
    // Members are destroyed in reverse order, so the window goes first, while the dialogs it was
    // given and the folder still exist. Keep window declared last.
    TempFolder sandbox;
    FakeDialogs dialogs;
    std::unique_ptr<TF_Compression> window;

    // `settings`: the settings file's text; none when empty.
    explicit WindowFixture(const QByteArray &settings = {})
    {
        if (!settings.isEmpty())
            writeFile(QStringLiteral("Corvane_Image.ini"), settings);
        window = std::make_unique<TF_Compression>(&dialogs, sandbox.path());
    }
    bool show()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    QString path(const QString &name) const { return sandbox.path(name); }
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        return sandbox.write(name, bytes);
    }
    QString writePicture(const QString &name, QSize size, QColor colour, const char *format) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        const QString file = path(name);
        // QImage::save creates no folders, so a name such as "sub/p.bmp" needs its folder made
        // first.
        QDir().mkpath(QFileInfo(file).path());
        if (!picture.save(file, format))
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }

    FileGrid *grid() const { return window->cxTreeList1; }
    FileList *list() const { return window->fileList(); }
    QStringList paths() const { return Paths(*list()); }
    QStringList statuses() const { return Statuses(*list()); }
    // The paths in the order the grid shows them.
    QStringList shownPaths() const
    {
        QStringList all;
        const QAbstractItemModel *shown = grid()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            all.append(shown->index(row, FileList::FileColumn).data().toString());
        return all;
    }
    void clickShownRow(int row) const
    {
        // The row counts as displayed: the index comes from the grid's own model, whose order may
        // differ from the list's.
        const QRect cell = grid()->visualRect(grid()->model()->index(row, FileList::FileColumn));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void clickBelowRows() const
    {
        const QRect viewport = grid()->viewport()->rect();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          QPoint(viewport.center().x(), viewport.bottom() - 5));
    }
    // Serves events until the runs under way have ended (false after a minute).
    bool waitForRun() const
    {
        if (!window->IsRunning())
            return true;
        // A timeout quits the loop just as the signal does, so the answer comes from asking
        // IsRunning() again afterwards.
        QEventLoop loop;
        QObject::connect(window.get(), &TF_Compression::RunsEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return !window->IsRunning();
    }
    QStringList logLines() const { return window->cxMemo1->lines(); }
};
