/*
 * Puts files of several kinds into the list, clicks their rows and checks what the preview box
 * then holds. A new window is made before each test and each data row, so no picture carries over.
 * Two kinds of failure are told apart: a file that is turned away leaves the previous picture and
 * shows no message, while a JPEG that cannot be decoded leaves no picture and is reported once.
 */
#include "windowfixture.h"

#include "app/errorbox.h"

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// JPEG is lossy, so a colour comes back slightly changed. Each channel may be off by up to 23: for
// a red of 220, 197 still passes and 196 does not.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 &&
           qAbs(a.blue() - b.blue()) < 24;
}

QColor centreOf(const QImage &picture)
{
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shownByExtension_data();
    void shownByExtension();
    void failuresKeepTheOldPicture_data();
    void failuresKeepTheOldPicture();
    void undecodableJpegReportsOnce();
    void namedPipeIsNoPicture_data();
    void namedPipeIsNoPicture();
    void emptyListPreviewsNothing();

private:
    // Adds `file`, clicks its row and lets the preview paint.
    void preview(const QString &file);

    std::unique_ptr<WindowFixture> f;
};

void PreviewTest::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->show());
}

void PreviewTest::preview(const QString &file)
{
    f->list()->AddEntry(file);
    // The list is not sorted here, so the entry added last is also the last row shown.
    f->clickShownRow(f->list()->Count() - 1);
    // repaint() paints at once instead of waiting for the event loop. processEvents() then runs
    // what was queued meanwhile, so the caller sees the final picture and messages.
    f->window->Image1->repaint();
    QCoreApplication::processEvents();
}

void PreviewTest::shownByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QColor>("colour");

    // clang-format off
    QTest::newRow("jpg") << "a.jpg" << QByteArray("JPG") << QColor(220, 30, 30);
    QTest::newRow("JPEG, any case") << "b.JPEG" << QByteArray("JPG") << QColor(30, 200, 30);
    QTest::newRow("bmp") << "c.bmp" << QByteArray("BMP") << QColor(30, 30, 220);
    QTest::newRow("ico") << "d.ico" << QByteArray("ICO") << QColor(230, 200, 20);
    // clang-format on
}

void PreviewTest::shownByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QColor, colour);

    preview(f->writePicture(name, {32, 24}, colour, format.constData()));
    const QImage shown = f->window->Image1->picture();
    QVERIFY(!shown.isNull());
    QVERIFY2(near(centreOf(shown), colour), qPrintable(centreOf(shown).name()));
    QVERIFY(f->dialogs.messages.isEmpty());
    // Stretched over the whole box, proportions not kept.
    const QImage box = f->window->Image1->grab().toImage();
    // Keeping the proportions of 32 by 24 at a width of 285 would give a height of about 214 and
    // leave some 11 of the 225 rows uncovered. The two opposite corners checked below would show
    // that.
    QCOMPARE(box.size(), QSize(285, 225));
    QVERIFY(near(box.pixelColor(1, 1), colour) && near(box.pixelColor(283, 223), colour));
}

void PreviewTest::failuresKeepTheOldPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // empty: the file is not written

    // clang-format off
    QTest::newRow("missing jpg") << "gone.jpg" << QByteArray();
    QTest::newRow("other extension") << "e.png" << QByteArray("PNG");
    // The content is a readable bitmap, so it is the extension that rules this file out.
    QTest::newRow("metafile") << "f.wmf" << QByteArray("BMP");
    // The extension decides how a file is read, so sound picture data under the wrong one counts
    // as a failure.
    QTest::newRow("bmp holding JPEG data") << "g.bmp" << QByteArray("JPG");
    QTest::newRow("ico holding bitmap data") << "h.ico" << QByteArray("BMP");
    // clang-format on
}

void PreviewTest::failuresKeepTheOldPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);

    preview(f->writePicture(QStringLiteral("first.jpg"), {16, 16}, Qt::red, "JPG"));
    const QImage first = f->window->Image1->picture();
    QVERIFY(!first.isNull());

    // path() only forms the name, so for an empty format the row points at a file that does not
    // exist.
    const QString file = format.isEmpty()
                             ? f->path(name)
                             : f->writePicture(name, {16, 16}, Qt::blue, format.constData());
    preview(file);
    QCOMPARE(f->window->Image1->picture(), first);
    QVERIFY(f->dialogs.messages.isEmpty());
}

void PreviewTest::undecodableJpegReportsOnce()
{
    preview(f->writePicture(QStringLiteral("first.jpg"), {16, 16}, Qt::red, "JPG"));
    // An empty file exists and has the right extension, so it gets as far as decoding, unlike the
    // missing one, which fails without a message.
    preview(f->writeFile(QStringLiteral("empty.jpg"), QByteArray()));

    QCOMPARE(f->dialogs.messages.size(), 1);
    const ShownMessage &box = f->dialogs.messages.constFirst();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.caption, ApplicationTitle());
    QCOMPARE(box.text, QStringLiteral("JPEG error #42."));
    QVERIFY(f->window->Image1->picture().isNull());

    // A second paint must not report the same file again, or each redraw of the window would bring
    // up another box.
    f->window->Image1->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(f->dialogs.messages.size(), 1);
}

void PreviewTest::namedPipeIsNoPicture_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("jpg") << "pipe.jpg";
    QTest::newRow("ico") << "pipe.ico";
    QTest::newRow("bmp") << "pipe.bmp";
}

// Opening a named pipe for reading waits for a writer. The test's writer opens it only once a
// reader waits there (a non-blocking open fails until then), so a preview that opened the pipe
// reads an empty file instead of hanging.
void PreviewTest::namedPipeIsNoPicture()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, name);

    preview(f->writePicture(QStringLiteral("first.jpg"), {16, 16}, Qt::red, "JPG"));
    const QImage first = f->window->Image1->picture();
    const QString pipe = f->path(name);
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // Written by this thread and polled by the writer, so it has to be atomic.
    std::atomic<bool> done = false;
    std::thread writer([&done, path = QFile::encodeName(pipe)] {
        while (!done) {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                // One open and close is enough: a waiting reader is released and finds the end of
                // the file.
                return;
            }
            std::this_thread::yield();
        }
    });
    preview(pipe);
    // Ends the writer's loop when no reader ever came, which is the expected case. Without it
    // join() would not return.
    done = true;
    writer.join();

    QCOMPARE(f->window->Image1->picture(), first);
    QVERIFY(f->dialogs.messages.isEmpty());
#else
    QSKIP("no named pipes here");
#endif
}

void PreviewTest::emptyListPreviewsNothing()
{
    // There is no row at all, so the click finds nothing to focus and nothing to preview.
    f->clickBelowRows();
    f->window->Image1->repaint();
    QCoreApplication::processEvents();
    QVERIFY(f->window->Image1->picture().isNull());
    QVERIFY(f->dialogs.messages.isEmpty());
}

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
