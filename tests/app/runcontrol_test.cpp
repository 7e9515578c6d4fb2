#include "windowfixture.h"

#include "app/moreoptionsdialog.h"
#include "app/widgets/buttonedit.h"
#include "batch/progress.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSpinBox>

// Stopping a run, closing during one, dialogs open during one, and the further options: what a
// user of the window sees while rows go on in the background.
class RunControlTest : public QObject
{
    Q_OBJECT

private slots:
    void stopStartsNoFurtherRow_data();
    void stopStartsNoFurtherRow();
    void closingDuringARunAsks_data();
    void closingDuringARunAsks();
    void rowsGoOnWhileADialogIsOpen();
    void moreOptionsReachTheRun();
};

namespace {

// One worker, so that rows go one after the other, and pictures that take a while each.
const QByteArray oneWorker = "[Options]\r\nWorkers=1\r\n";
constexpr int kRows = 12;

QStringList addPictures(WindowFixture &f, int count = kRows)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(
            f.writePicture(QStringLiteral("%1.jpg").arg(i), {900, 700}, Qt::darkCyan, "JPG"));
    f.list()->AddEntries(paths);
    return paths;
}

// Runs `action` on the event loop once the first row has finished.
void afterFirstRow(WindowFixture &f, std::function<void()> action)
{
    auto once = std::make_shared<bool>(false);
    QObject::connect(f.list(), &FileList::dataChanged, f.window.get(),
                     [once, action = std::move(action)] {
                         if (!std::exchange(*once, true))
                             QMetaObject::invokeMethod(qApp, action, Qt::QueuedConnection);
                     });
}

// Nothing but the pictures and their backups is left in the folder: no temporary file.
QStringList leftovers(const WindowFixture &f)
{
    QStringList found;
    QDirIterator it(f.sandbox.path(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (!name.endsWith(QStringLiteral(".jpg")) && !name.endsWith(QStringLiteral(".bak")) &&
            !name.endsWith(QStringLiteral(".ini")))
            found.append(name);
    }
    return found;
}

// Rows done come first, then rows untouched: the ready ones were never reached.
void checkStoppedRows(const WindowFixture &f)
{
    const QStringList statuses = f.statuses();
    const qsizetype done = statuses.count(StatusCompressed);
    // The list tells of finished rows once a frame: a few more may be done by the time it does.
    QVERIFY2(done >= 1 && done <= kRows / 2, qPrintable(statuses.join(u' ')));
    QCOMPARE(statuses.mid(done), QStringList(statuses.size() - done, StatusReady));
    QCOMPARE(f.logLines().last(), QStringLiteral("成功：%1个；失败：0未处理：0").arg(done));
    QCOMPARE(f.window->cxProgressBar1->state()->Position(), 0.0);
    QCOMPARE(leftovers(f), QStringList());
}

} // namespace

void RunControlTest::stopStartsNoFurtherRow_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("停止") << false;
    QTest::newRow("Esc") << true;
}

void RunControlTest::stopStartsNoFurtherRow()
{
    QFETCH(bool, byKey);
    WindowFixture f(oneWorker);
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    addPictures(f);
    QVERIFY(!w.Button_Stop->isEnabled());
    afterFirstRow(f, [&] {
        QVERIFY(w.Button_Stop->isEnabled());
        if (byKey)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            QTest::mouseClick(w.Button_Stop, Qt::LeftButton);
    });
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    checkStoppedRows(f);
    QVERIFY(!w.Button_Stop->isEnabled());
    QVERIFY(!w.Label_Summary->text().isEmpty());
    // What was not reached is done by the next press.
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    QCOMPARE(f.statuses(), QStringList(kRows, StatusCompressed));
}

void RunControlTest::closingDuringARunAsks_data()
{
    QTest::addColumn<bool>("stopAndExit");
    QTest::newRow("停止并退出") << true;
    QTest::newRow("继续压缩") << false;
}

void RunControlTest::closingDuringARunAsks()
{
    QFETCH(bool, stopAndExit);
    WindowFixture f(oneWorker);
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    addPictures(f);
    f.dialogs.stopAndExitAnswer = stopAndExit;
    afterFirstRow(f, [&] { w.close(); });
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.dialogs.closeQuestions.size(), 1);
    QVERIFY2(f.dialogs.closeQuestions[0].contains(QStringLiteral("已处理")),
             qPrintable(f.dialogs.closeQuestions[0]));
    if (stopAndExit) {
        QTRY_VERIFY(!w.isVisible());
        checkStoppedRows(f);
    } else {
        QVERIFY(w.isVisible());
        QCOMPARE(f.statuses(), QStringList(kRows, StatusCompressed));
        w.close(); // idle: closes without asking
        QVERIFY(!w.isVisible());
        QCOMPARE(f.dialogs.closeQuestions.size(), 1);
    }
}

// A modal dialog runs an event loop of its own: rows finish and show meanwhile.
void RunControlTest::rowsGoOnWhileADialogIsOpen()
{
    WindowFixture f(oneWorker);
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    addPictures(f);
    int finishedWhileOpen = -1;
    f.dialogs.whileOpen = [&] {
        const qsizetype before = f.statuses().count(StatusCompressed);
        // Counted either way: too few rows while it is open fails below.
        (void)QTest::qWaitFor([&] { return f.statuses().count(StatusCompressed) >= before + 3; },
                              20000);
        finishedWhileOpen = int(f.statuses().count(StatusCompressed) - before);
    };
    afterFirstRow(f, [&] { QTest::mouseClick(w.Panel1, Qt::LeftButton); });
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QVERIFY2(finishedWhileOpen >= 3, qPrintable(QString::number(finishedWhileOpen)));
    QCOMPARE(f.statuses(), QStringList(kRows, StatusCompressed));
}

// Results into a folder, the tree below the chosen folder kept, the pictures untouched; a result
// that would grow is not written; the options are kept in a section of their own.
void RunControlTest::moreOptionsReachTheRun()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString source = f.path(QStringLiteral("photos"));
    const QString picture =
        f.writePicture(QStringLiteral("photos/trip/a.jpg"), {300, 200}, Qt::darkRed, "JPG");
    const QByteArray original = [&] {
        QFile file(picture);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString out = f.path(QStringLiteral("out"));
    f.dialogs.dialogAnswer = [&](QDialog &dialog) {
        auto &more = static_cast<MoreOptionsDialog &>(dialog);
        more.ToFolder->setChecked(true);
        more.OutputFolder->setText(out);
        more.PreserveTimes->setChecked(true);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QVERIFY(w.Options().ToFolder);
    QCOMPARE(w.Options().OutputFolder, out);
    QCOMPARE(LoadWindowOptions(f.sandbox.path()), w.Options());

    f.dialogs.folderAnswers = {source};
    w.cxRadioButton2->setChecked(true);
    QTest::mouseClick(w.edt_Dir->ellipsisButton(), Qt::LeftButton);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.statuses(), QStringList({StatusCompressed}));
    const QString result = out + QStringLiteral("/trip/a.jpg");
    QVERIFY2(QFile::exists(result), qPrintable(result));
    QCOMPARE(QFileInfo(result).lastModified(), QFileInfo(picture).lastModified());
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    QVERIFY(!QFile::exists(picture + QStringLiteral(".bak")));
    QVERIFY(w.Label_Summary->text().contains(QStringLiteral("→")));

    // Cancelled: nothing changes.
    f.dialogs.dialogAnswer = {};
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QCOMPARE(w.Options().OutputFolder, out);
}

QTEST_MAIN(RunControlTest)
#include "runcontrol_test.moc"
