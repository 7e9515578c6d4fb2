/*
 * Presses the window's compress button on small pictures in a sandbox and checks the rows, log,
 * files and tool tips that result. Each test has a WindowFixture of its own, shows the window,
 * fills the list, clicks Button_Print and calls waitForRun before it looks at results. Row status
 * carries over between runs: a compressed row is skipped by the next one, a failed row is tried
 * again. Dialog answers come from the fixture's queues, so they must be filled before the click
 * that opens the dialog.
 */
#include "windowfixture.h"

#include "batch/outcometext.h"
#include "batch/progress.h"

#include <QFileInfo>
#include <QImageReader>

class BatchRunTest : public QObject
{
    Q_OBJECT

private slots:
    void compressButtonRunsTheList();
    void stampColourChangesBetweenRuns();
    void compressPressedAgainDuringARun();
    void eachRowsToolTipTellsWhatItsRunDid();
};

namespace {

void typeInto(NumericEdit *field, const QString &text)
{
    // The click gives the field the focus and Ctrl+A selects its old text, so the typed characters
    // replace it instead of joining it.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// The colour of the stamp's glyphs: the darkest pixel of a picture that was white before.
QColor inkOf(const QString &file)
{
    const QImage picture(file);
    // Starting from white, a picture without any darker pixel gives white back, as does a file
    // that cannot be loaded.
    QColor ink = Qt::white;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Lightness is the mean of the largest and smallest channel, so coloured ink counts as
            // dark too: pure blue gives 127 and (0, 160, 0) gives 80, against 255 for white.
            if (pixel.lightness() < ink.lightness())
                ink = pixel;
        }
    }
    return ink;
}

} // namespace

void BatchRunTest::compressButtonRunsTheList()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString jpeg = f.writePicture(QStringLiteral("a.jpg"), {64, 48}, Qt::gray, "JPG");
    const QString bitmap = f.writePicture(QStringLiteral("b.bmp"), {40, 30}, Qt::cyan, "BMP");
    // Only the name is made, never the file, so the third row has to fail.
    const QString missing = f.path(QStringLiteral("missing.jpg"));
    f.list()->AddEntries({jpeg, bitmap, missing});
    QTest::mouseClick(w.cxCheckBox1, Qt::LeftButton); // scale to the size fields
    typeInto(w.edt_Height, QStringLiteral("20"));
    typeInto(w.edt_width, QStringLiteral("30"));
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusCompressed, StatusFailed}));
    QCOMPARE(f.logLines(), QStringList({
                               "准备压缩",
                               "正在压缩" + jpeg + "...",
                               jpeg + "压缩成功",
                               "正在压缩" + bitmap + "...",
                               bitmap + "压缩成功",
                               "正在压缩" + missing + "...",
                               missing + " 文件已经不存在",
                               missing + "压缩失败",
                               "成功：2个；失败：1未处理：0",
                           }));
    // 64 x 48 is 4:3 and 30 x 20 is 3:2, so the picture was stretched to the fields and its
    // proportions were not kept.
    QCOMPARE(QImage(jpeg).size(), QSize(30, 20));
    // The result keeps the name b.bmp, but its content is now JPEG.
    QCOMPARE(QImageReader(bitmap, nullptr).format(), QByteArray("jpeg"));
    QVERIFY(QFile::exists(jpeg + ".bak") && QFile::exists(bitmap + ".bak"));
    // The maximum stays at the three rows of the run, while the position is back at 0 once it has
    // ended.
    QCOMPARE(w.cxProgressBar1->state()->Maximum(), 3.0);
    QCOMPARE(w.cxProgressBar1->state()->Position(), 0.0);

    // Pressed again: the compressed rows are skipped, the failed one tried again.
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    // The first run logged nine lines, so mid(9) starts at the second run's. The two skipped rows
    // are the "未处理：2" of its summary.
    QCOMPARE(f.logLines().mid(9), QStringList({
                                      "准备压缩",
                                      jpeg + " 已经压缩。",
                                      bitmap + " 已经压缩。",
                                      "正在压缩" + missing + "...",
                                      missing + " 文件已经不存在",
                                      missing + "压缩失败",
                                      "成功：0个；失败：1未处理：2",
                                  }));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void BatchRunTest::stampColourChangesBetweenRuns()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    QTest::mouseClick(w.edt_FontStr, Qt::LeftButton);
    // These characters have no key of their own, so one key event carries both as its text, the
    // way an input method might deliver them.
    QTest::sendKeyEvent(QTest::Click, w.edt_FontStr, Qt::Key_unknown, QStringLiteral("田田"),
                        Qt::NoModifier);
    QCOMPARE(w.edt_FontStr->text(), QStringLiteral("田田"));
    typeInto(w.edt_Size, QStringLiteral("30"));
    QTest::mouseClick(w.cxCheckBox2, Qt::LeftButton); // no backups

    const QColor blue(0, 0, 255), green(0, 160, 0);
    // Two answers for three clicks on Panel1: the third finds the queue empty, which counts as
    // cancelling.
    f.dialogs.colourAnswers = {blue, green};
    QTest::mouseClick(w.Panel1, Qt::LeftButton);
    const QString one = f.writePicture(QStringLiteral("one.jpg"), {80, 60}, Qt::white, "JPG");
    f.list()->AddEntry(one);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QTest::mouseClick(w.Panel1, Qt::LeftButton);
    const QString two = f.writePicture(QStringLiteral("two.jpg"), {80, 60}, Qt::white, "JPG");
    f.list()->AddEntry(two);
    // Row one is already compressed and is skipped here, so its file still shows the first colour
    // when both are examined below.
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QTest::mouseClick(w.Panel1, Qt::LeftButton); // cancelled
    // The dialog opens on the colour in force: black at first, then each earlier answer. The
    // cancelled third dialog leaves green in place.
    QCOMPARE(f.dialogs.colourDialogOpenedOn, QList<QColor>({Qt::black, blue, green}));
    QCOMPARE(w.Panel1->colour(), green);
    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusCompressed}));
    QVERIFY(!QFile::exists(one + ".bak"));

    const QColor firstInk = inkOf(one), secondInk = inkOf(two);
    // JPEG's subsampled chroma darkens thin strokes: compare the channels, not the values.
    QVERIFY2(firstInk.blue() > 60 + qMax(firstInk.red(), firstInk.green()),
             qPrintable(firstInk.name()));
    QVERIFY2(secondInk.green() > 60 + qMax(secondInk.red(), secondInk.blue()),
             qPrintable(secondInk.name()));
}

// The user goes on working during a run: deletes the focused row and presses Compress again
// (a second run, which goes first). Both runs end; every remaining row is done once.
void BatchRunTest::compressPressedAgainDuringARun()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        f.list()->AddEntry(f.writePicture(QLatin1String(name), {16, 16}, Qt::white, "JPG"));
    // Focuses c.jpg, the row that the queued delete will remove.
    f.clickShownRow(2);
    // Both arrive while the first run is under way.
    QMetaObject::invokeMethod(w.N2, &QAction::trigger, Qt::QueuedConnection);
    // Queued after the delete and so delivered after it: the second run starts with c.jpg already
    // gone from the list. Both calls are posted before the click below, because they can only run
    // once events are let through.
    QMetaObject::invokeMethod(w.Button_Print, &QPushButton::click, Qt::QueuedConnection);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    // The click returns with the run still going; without this check the queued calls might arrive
    // after its end and the test would prove nothing.
    QVERIFY(w.IsRunning());
    QVERIFY(f.waitForRun());

    QCOMPARE(f.paths(), QStringList({f.path("a.jpg"), f.path("b.jpg")}));
    QCOMPARE(f.statuses(), QStringList(2, StatusCompressed));
    const QStringList log = f.logLines();
    // One such line a run shows that the second press did start a run. Two successes over both
    // runs then mean that neither remaining row was compressed twice.
    QCOMPARE(log.count(QStringLiteral("准备压缩")), 2);
    QCOMPARE(log.filter(QStringLiteral("压缩成功")).size(), 2);
    // How the two rows divide between the runs is left open, so only the start of the summary is
    // compared.
    QVERIFY(log.last().startsWith(QStringLiteral("成功：")));
    QVERIFY(w.isVisible());
}

void BatchRunTest::eachRowsToolTipTellsWhatItsRunDid()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString jpeg = f.writePicture(QStringLiteral("a.jpg"), {64, 48}, Qt::gray, "JPG");
    // The file exists but holds no JPEG, which gives another reason for failure than a missing
    // file.
    const QString damaged = f.writeFile(QStringLiteral("b.jpg"), "not a picture");
    // Taken before the run, which replaces the file; afterwards the old size could no longer be
    // read from it.
    const qint64 before = QFileInfo(jpeg).size();
    f.list()->AddEntries({jpeg, damaged});
    // No header is clicked in this test, so a row's place in the grid equals its place in the
    // list.
    const auto toolTip = [&](int row) {
        return f.grid()->model()->index(row, FileList::FileColumn).data(Qt::ToolTipRole);
    };
    QVERIFY(!toolTip(0).isValid());

    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusFailed}));
    QCOMPARE(toolTip(0).toString(), SizeChangeText(before, QFileInfo(jpeg).size()));
    QVERIFY2(toolTip(1).toString().startsWith(ReasonText(FailureReason::NotAJpeg)),
             qPrintable(toolTip(1).toString()));

    // A row skipped by the next run keeps what its own run did.
    QFile::remove(damaged);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    QCOMPARE(toolTip(0).toString(), SizeChangeText(before, QFileInfo(jpeg).size()));
    QCOMPARE(toolTip(1).toString(), ReasonText(FailureReason::MissingFile));
}

QTEST_MAIN(BatchRunTest)
#include "batchrun_test.moc"
