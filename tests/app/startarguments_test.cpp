/*
 * Checks how ParseStartArguments sorts a command line into paths to open and the folder named
 * after --show-folder. Each row of parse_data holds raw argument bytes with the expected results,
 * and parse turns the parsed names back into bytes through EncodeFileName before comparing. Names
 * that are not valid UTF-8 must therefore survive the trip to QString and back unchanged.
 */
#include "app/startarguments.h"

#include "common/filename.h"

#include <QtTest>

#include <vector>

class StartArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void StartArgumentsTest::parse_data()
{
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QByteArrayList>("paths"); // as bytes, through EncodeFileName
    QTest::addColumn<QByteArray>("showFolder");

    // clang-format off
    QTest::newRow("program only") << QByteArrayList{"corvane-image"} << QByteArrayList{}
                                  << QByteArray();
    QTest::newRow("files and folders in order")
        << QByteArrayList{"corvane-image", "/p/b.jpg", "/p/pics", "rel/a.BMP"}
        << QByteArrayList{"/p/b.jpg", "/p/pics", "rel/a.BMP"} << QByteArray();
    QTest::newRow("names that are not UTF-8")
        << QByteArrayList{"corvane-image", "/p/caf\xE9.jpg", "/p/\xD6\xD0"}
        << QByteArrayList{"/p/caf\xE9.jpg", "/p/\xD6\xD0"} << QByteArray();
    QTest::newRow("show-folder is no path to open")
        << QByteArrayList{"corvane-image", "/p/a.jpg", "--show-folder", "/shots", "/p/b.jpg"}
        << QByteArrayList{"/p/a.jpg", "/p/b.jpg"} << QByteArray("/shots");
    QTest::newRow("show-folder without its folder")
        << QByteArrayList{"corvane-image", "/p/a.jpg", "--show-folder"}
        << QByteArrayList{"/p/a.jpg"} << QByteArray();
    // clang-format on
}

void StartArgumentsTest::parse()
{
    QFETCH(QByteArrayList, argv);
    QFETCH(QByteArrayList, paths);
    QFETCH(QByteArray, showFolder);

    // These pointers lead into the arrays held by argv, which must stay alive and unmodified until
    // the call returns. No null pointer closes the list, so the parser has only the count to go
    // by.
    std::vector<const char *> pointers;
    for (const QByteArray &argument : argv)
        pointers.push_back(argument.constData());
    const StartArguments parsed = ParseStartArguments(int(pointers.size()), pointers.data());

    QByteArrayList parsedPaths;
    for (const QString &path : parsed.paths)
        parsedPaths.append(EncodeFileName(path));
    QCOMPARE(parsedPaths, paths);
    QCOMPARE(EncodeFileName(parsed.showFolder), showFolder);
}

QTEST_GUILESS_MAIN(StartArgumentsTest)
#include "startarguments_test.moc"
