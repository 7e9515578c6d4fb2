#include "windowfixture.h"

#include "app/moreoptionsdialog.h"
#include "tests/common/gpsmetadata.h"

#include <QBuffer>

// The metadata switches of "更多选项": kept in the settings, and what each leaves of a photo's
// position, copyright and orientation; the formats switch, and what it adds to a folder's scan.
class MoreOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void metadataSwitchesReachTheRun_data();
    void metadataSwitchesReachTheRun();
    void formatsSwitchWidensTheScanAndTheFilter();
};

using namespace gpsmetadata;

namespace {

QByteArray segment(int marker, const QByteArray &data)
{
    const qsizetype length = data.size() + 2;
    return QByteArray(1, '\xFF') + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// A photo with the EXIF and XMP segments right after its SOI.
QByteArray photo()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    const QByteArray jpeg = buffer.data();
    return jpeg.left(2) + segment(0xE1, QByteArray("Exif\0\0", 6) + kExif) +
           segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + kXmp) + jpeg.mid(2);
}

} // namespace

void MoreOptionsTest::metadataSwitchesReachTheRun_data()
{
    QTest::addColumn<bool>("stripLocation");
    QTest::addColumn<bool>("stripAll");
    QTest::addColumn<bool>("position");
    QTest::addColumn<bool>("copyright");
    QTest::newRow("neither") << false << false << true << true;
    QTest::newRow("清除位置信息") << true << false << false << true;
    QTest::newRow("清除所有照片信息") << false << true << false << false;
}

void MoreOptionsTest::metadataSwitchesReachTheRun()
{
    QFETCH(bool, stripLocation);
    QFETCH(bool, stripAll);
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString picture = f.writeFile(QStringLiteral("photo.jpg"), photo());
    f.dialogs.dialogAnswer = [&](QDialog &dialog) {
        auto &more = static_cast<MoreOptionsDialog &>(dialog);
        more.StripLocation->setChecked(stripLocation);
        more.StripAll->setChecked(stripAll);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QCOMPARE(w.Options().StripLocation, stripLocation);
    QCOMPARE(w.Options().StripAll, stripAll);
    QCOMPARE(LoadWindowOptions(f.sandbox.path()), w.Options());

    f.list()->AddEntries({picture});
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.statuses(), QStringList({StatusCompressed}));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray result = file.readAll();
    QFETCH(bool, position);
    QFETCH(bool, copyright);
    QCOMPARE(result.contains(kLatitudeSeconds), position);
    QCOMPARE(result.contains("GPS"), position);
    QCOMPARE(result.contains("(c) Me"), copyright);
    QCOMPARE(result.contains("Cam"), copyright);
    QVERIFY(result.contains(kOrientation6));
}

void MoreOptionsTest::formatsSwitchWidensTheScanAndTheFilter()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString jpeg = f.writeFile(QStringLiteral("pics/a.jpg"), photo());
    QImage image(32, 16, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255, 128));
    const QString png = f.sandbox.path(QStringLiteral("pics/b.png"));
    QVERIFY(image.save(png, "PNG"));
    const QString folder = f.sandbox.path(QStringLiteral("pics"));

    w.ShowFolder(folder);
    QCOMPARE(f.paths(), QStringList({jpeg}));
    QCOMPARE(w.OpenDialog1->nameFilters().size(), 2);

    f.dialogs.dialogAnswer = [](QDialog &dialog) {
        static_cast<MoreOptionsDialog &>(dialog).OtherFormats->setChecked(true);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QVERIFY(LoadWindowOptions(f.sandbox.path()).OtherFormats);
    QCOMPARE(w.OpenDialog1->nameFilters().size(), 6);
    w.ShowFolder(folder);
    QCOMPARE(f.paths(), QStringList({jpeg, png}));

    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusCompressed}));
    QVERIFY(QFile::exists(f.sandbox.path(QStringLiteral("pics/b.jpg"))));
    QVERIFY(!QFile::exists(png + QStringLiteral(".bak")));
}

QTEST_MAIN(MoreOptionsTest)
#include "moreoptions_test.moc"
