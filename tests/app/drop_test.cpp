/*
 * Drops files, folders and other addresses on the grid and checks which rows appear, in which
 * order and with which status. The helper drop() plays the whole drag by sending enter, move and
 * drop events to the grid's viewport, and reports whether the grid accepted them. Expected rows
 * come from literal paths and, in the first test, also from a second FileList filled through the
 * calls for picked files and folders. One test drops during a run, another uses names whose bytes
 * are not valid UTF-8.
 */
#include "windowfixture.h"

#include "common/filename.h"
#include "filelist/folderscan.h"

#include <QMimeData>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class DropTest : public QObject
{
    Q_OBJECT

private slots:
    void droppedFilesAndFoldersAddWhatAPickAndAFillWould();
    void dropWithNothingToAddIsRefused_data();
    void dropWithNothingToAddIsRefused();
    void dropDuringARunIsNotTakenUpByIt();
    void namesThatAreNotUtf8KeepTheirBytes();
};

namespace {

// Drags `urls` over the grid's middle and drops them there, as a file manager does; whether the
// grid took the drop.
bool drop(FileGrid *grid, const QList<QUrl> &urls)
{
    // The events keep only a pointer to this object, so it has to outlive all three; sendEvent
    // returns after delivery, which makes a local enough.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = grid->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &enter);
    // A widget that refuses the enter event gets no move or drop in a real drag, so none is sent
    // here either.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &dropped);
    return move.isAccepted() && dropped.isAccepted();
}

QList<QUrl> urlsOf(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

QStringList pathsOf(const FileList &list)
{
    QStringList paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.append(list.Path(i));
    return paths;
}

} // namespace

void DropTest::droppedFilesAndFoldersAddWhatAPickAndAFillWould()
{
    WindowFixture f;
    QVERIFY(f.show());
    const QString single = f.writeFile(QStringLiteral("one.JPG"), "x");
    const QString folder = f.path(QStringLiteral("pics"));
    f.writeFile(QStringLiteral("pics/a.jpg"), "x");
    f.writeFile(QStringLiteral("pics/b.Bmp"), "x");
    f.writeFile(QStringLiteral("pics/sub/c.jpg"), "x");
    f.writeFile(QStringLiteral("pics/notes.txt"), "x");
    const QString text = f.writeFile(QStringLiteral("readme.txt"), "x");
    const QString bitmap = f.writeFile(QStringLiteral("two.bmp"), "x");
    const QString jpeg = f.writeFile(QStringLiteral("three.jpeg"), "x");
    // A row from before the drop, already marked as done, shows that dropping appends and leaves
    // existing rows and their status alone.
    f.list()->AddEntry(QStringLiteral("/earlier.jpg"));
    f.list()->SetStatus(0, RowStatus::Succeeded);

    QVERIFY(drop(f.grid(), urlsOf({single, folder, text, bitmap, jpeg})));

    // Built in the order of the dropped addresses. The text file and three.jpeg are left out,
    // since the drop is expected to add neither.
    FileList expected;
    expected.AddEntry(QStringLiteral("/earlier.jpg"));
    expected.AddPickedFiles({single});
    AppendFolder(expected, folder);
    expected.AddPickedFiles({bitmap});
    QCOMPARE(f.paths(), pathsOf(expected));
    // The folder's scan: the ".jpg" pass over the whole tree, then the ".bmp" pass.
    QCOMPARE(f.paths(), QStringList({"/earlier.jpg", single, f.path("pics/a.jpg"),
                                     f.path("pics/sub/c.jpg"), f.path("pics/b.Bmp"), bitmap}));
    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusReady, StatusReady, StatusReady,
                                        StatusReady, StatusReady}));
    QCOMPARE(f.grid()->Focused(), -1); // a new row is not focused
}

void DropTest::dropWithNothingToAddIsRefused_data()
{
    QTest::addColumn<QList<QUrl>>("urls");

    QTest::newRow("no urls") << QList<QUrl>{};
    // The address ends in ".jpg", so it is refused for not being a local file, not for its
    // extension.
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://a.example/b.jpg"))};
}

void DropTest::dropWithNothingToAddIsRefused()
{
    QFETCH(QList<QUrl>, urls);

    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntry(QStringLiteral("/kept.jpg"));
    // False covers a refusal at any of the three stages; the row check after it shows that nothing
    // was added on the way.
    QVERIFY(!drop(f.grid(), urls));
    QCOMPARE(f.paths(), QStringList({"/kept.jpg"}));
}

// The run takes up the rows present at its start; rows dropped while it runs wait for the next.
void DropTest::dropDuringARunIsNotTakenUpByIt()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    QTest::mouseClick(w.cxCheckBox2, Qt::LeftButton); // no backups
    for (const char *name : {"a.jpg", "b.jpg"})
        f.list()->AddEntry(f.writePicture(QLatin1String(name), {8, 8}, Qt::white, "JPG"));
    const QString late = f.writePicture(QStringLiteral("late.jpg"), {8, 8}, Qt::white, "JPG");
    // The queued call writes this local through a reference, so the test must wait for the run
    // before it returns.
    bool dropped = false;
    // Arrives at the first pause between two files.
    QMetaObject::invokeMethod(
        &w, [&] { dropped = drop(f.grid(), urlsOf({late})); }, Qt::QueuedConnection);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QVERIFY(dropped);
    QCOMPARE(f.paths(), QStringList({f.path("a.jpg"), f.path("b.jpg"), late}));
    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusCompressed, StatusReady}));
    // The summary adds up to two although the list now has three rows: the late one is not even
    // counted as unprocessed.
    QCOMPARE(f.logLines().constLast(), QStringLiteral("成功：2个；失败：0未处理：0"));
}

// A file manager sends such a name percent-encoded byte for byte; the row must name that file.
void DropTest::namesThatAreNotUtf8KeepTheirBytes()
{
    WindowFixture f;
    QVERIFY(f.show());
    const QByteArray root = QFile::encodeName(f.sandbox.path());
    // Neither name is valid UTF-8: E9 opens a three-byte sequence that never continues, and D6
    // needs a following byte from 80 to BF but gets D0. Decoding them plainly into a QString would
    // lose those bytes.
    const QByteArray folder = root + "/caf\xE9", file = root + "/\xD6\xD0.JPG"; // Latin-1, GBK
    QCOMPARE(mkdir(folder.constData(), 0755), 0);
    for (const QByteArray &name : {QByteArray(folder + "/a.jpg"), file}) {
        // Made with POSIX calls so that the exact bytes reach the file system. The files stay
        // empty, as only their names matter here.
        const int fd = open(name.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        close(fd);
    }
    const auto url = [](const QByteArray &path) {
        // Works on the bytes, unlike urlsOf, which starts from a QString: E9 becomes "%E9", and
        // "/" is exempt so that the path keeps its folders.
        return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
    };

    QVERIFY(drop(f.grid(), {url(file), url(folder)}));

    QCOMPARE(f.list()->Count(), 2);
    // Turning the row's path back into bytes must give the very name on disk, or the file could
    // not be opened later. The second row checks the same for a name found by scanning the folder.
    QCOMPARE(EncodeFileName(f.list()->Path(0)), file);
    QCOMPARE(EncodeFileName(f.list()->Path(1)), folder + "/a.jpg");
}

QTEST_MAIN(DropTest)
#include "drop_test.moc"
