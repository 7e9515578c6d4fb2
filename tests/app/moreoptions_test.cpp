/*
 * Sets switches in the options dialog, starts a run from the window and checks the files it leaves
 * on disk. Each test builds a WindowFixture and stores a dialogAnswer callback, which fills in the
 * dialog when Button_More is clicked, so it has to be set before that click. Button_Print then
 * starts the run, and results are read only after waitForRun, since rows are worked on in the
 * background. The data tables hold the switch settings along with the outcome expected of them.
 */
#include "windowfixture.h"

#include "app/moreoptionsdialog.h"
#include "app/sizeoptionsbox.h"
#include "tests/common/gpsmetadata.h"

#include <QBuffer>

// The metadata switches of "更多选项": kept in the settings, and what each leaves of a photo's
// position, copyright and orientation; the formats switch, and what it adds to a folder's scan.
class MoreOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a slot with the one named the same plus _data and runs the test once for each
    // row of it.
    void metadataSwitchesReachTheRun_data();
    void metadataSwitchesReachTheRun();
    void formatsSwitchWidensTheScanAndTheFilter();
    void sizeSwitchesReachTheRun_data();
    void sizeSwitchesReachTheRun();
};

using namespace gpsmetadata;

namespace {

// Builds one JPEG segment: 0xFF, the marker, a two-byte length with the high byte first, then the
// data. The length counts its own two bytes but not the marker, so 300 bytes of data give 302,
// written as 01 2E. Data may be at most 65533 bytes, or the length no longer fits.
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
    // The first two bytes are the SOI, and the rest of the encoded picture follows the inserted
    // segments. The explicit sizes 6 and 29 keep the zero bytes that end each header; without a
    // size the text would stop at the first zero and the segments would not be recognised.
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
    // Runs while the click on Button_More is being handled, so the captured locals are still
    // alive. Returning true accepts the dialog; with no answer set it counts as cancelled.
    f.dialogs.dialogAnswer = [&](QDialog &dialog) {
        auto &more = static_cast<MoreOptionsDialog &>(dialog);
        more.StripLocation->setChecked(stripLocation);
        more.StripAll->setChecked(stripAll);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QCOMPARE(w.Options().StripLocation, stripLocation);
    QCOMPARE(w.Options().StripAll, stripAll);
    // Reading the settings back from disk shows that they are saved on accepting the dialog, not
    // only when the window closes.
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
    // No column for this one: the orientation has to survive every row, even the one that strips
    // everything, or the photo would be shown turned the wrong way.
    QVERIFY(result.contains(kOrientation6));
}

void MoreOptionsTest::formatsSwitchWidensTheScanAndTheFilter()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QString jpeg = f.writeFile(QStringLiteral("pics/a.jpg"), photo());
    QImage image(32, 16, QImage::Format_ARGB32);
    // Half transparent, which a JPEG cannot hold; the run must still turn this picture into one.
    image.fill(QColor(0, 0, 255, 128));
    const QString png = f.sandbox.path(QStringLiteral("pics/b.png"));
    QVERIFY(image.save(png, "PNG"));
    const QString folder = f.sandbox.path(QStringLiteral("pics"));

    w.ShowFolder(folder);
    // With the switch off the PNG in the same folder is passed over.
    QCOMPARE(f.paths(), QStringList({jpeg}));
    QCOMPARE(w.OpenDialog1->nameFilters().size(), 2);

    f.dialogs.dialogAnswer = [](QDialog &dialog) {
        static_cast<MoreOptionsDialog &>(dialog).OtherFormats->setChecked(true);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QVERIFY(LoadWindowOptions(f.sandbox.path()).OtherFormats);
    QCOMPARE(w.OpenDialog1->nameFilters().size(), 6);
    // The folder is shown a second time, and the JPEG must still be listed once, not twice.
    w.ShowFolder(folder);
    QCOMPARE(f.paths(), QStringList({jpeg, png}));

    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    QCOMPARE(f.statuses(), QStringList({StatusCompressed, StatusCompressed}));
    // The PNG's result is a new file with the .jpg ending beside it, and no backup of the PNG is
    // made.
    QVERIFY(QFile::exists(f.sandbox.path(QStringLiteral("pics/b.jpg"))));
    QVERIFY(!QFile::exists(png + QStringLiteral(".bak")));
}

namespace {

// A picture with detail enough that its quality shows in its size.
QByteArray detailedPhoto(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Each channel follows its own pattern and stays within 0 to 255. The pixel at x 10, y 20 gets
    // red 130, green 200 and blue 30.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 251, (x ^ y) & 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return buffer.data();
}

// The switches of the dialog's sizes box, as the columns name them.
void setSizeSwitches(SizeOptionsBox &box, bool fit, int longEdge, bool noEnlarge, int kilobytes,
                     int minGain)
{
    box.FitProportions->setChecked(fit);
    // Zero stands for "switch off" in the three number columns; the number field is then left as
    // it is.
    box.LongEdge->setChecked(longEdge > 0);
    if (longEdge > 0)
        box.LongEdgePixels->setValue(longEdge);
    box.NoEnlarge->setChecked(noEnlarge);
    box.MaxSize->setChecked(kilobytes > 0);
    if (kilobytes > 0)
        box.MaxKilobytes->setValue(kilobytes);
    box.MinGain->setChecked(minGain > 0);
    if (minGain > 0)
        box.MinGainPercent->setValue(minGain);
}

} // namespace

void MoreOptionsTest::sizeSwitchesReachTheRun_data()
{
    QTest::addColumn<bool>("ownSize");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("longEdge");
    QTest::addColumn<bool>("noEnlarge");
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<int>("minGain");
    // The size expected of the decoded result. Fitting 400 x 300 into 200 x 200 takes the smaller
    // of the factors 0.5 and 0.67, giving 200 x 150.
    QTest::addColumn<QSize>("result");
    QTest::addColumn<bool>("fieldsEnabled");
    // True where the file must stay byte for byte the original.
    QTest::addColumn<bool>("kept");
    // The width and height fields hold 200 x 200; the picture is 400 x 300.
    QTest::newRow("按比例缩放") << false << true << 0 << false << 0 << 0 << QSize(200, 150) << true
                                << false;
    // The longer side goes from 400 to 120, a factor of 0.3, so 300 becomes 90. The width and
    // height fields play no part and are disabled.
    QTest::newRow("长边") << false << false << 120 << false << 0 << 0 << QSize(120, 90) << false
                          << false;
    // Without the last switch 1000 would enlarge the picture to 1000 x 750.
    QTest::newRow("长边 不放大") << false << false << 1000 << true << 0 << 0 << QSize(400, 300)
                                 << false << false;
    QTest::newRow("保留原始大小 wins")
        << true << true << 120 << false << 0 << 0 << QSize(400, 300) << false << false;
    QTest::newRow("文件不超过") << true << false << 0 << false << 12 << 0 << QSize(400, 300)
                                << false << false;
    // A gain of 99 percent is out of reach for this picture, so the original is kept; the row's
    // status is still StatusCompressed.
    QTest::newRow("至少变小") << true << false << 0 << false << 0 << 99 << QSize(400, 300) << false
                              << true;
}

void MoreOptionsTest::sizeSwitchesReachTheRun()
{
    QFETCH(bool, ownSize);
    QFETCH(bool, fit);
    QFETCH(int, longEdge);
    QFETCH(bool, noEnlarge);
    QFETCH(int, kilobytes);
    QFETCH(int, minGain);
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    const QByteArray original = detailedPhoto(QSize(400, 300));
    const QString picture = f.writeFile(QStringLiteral("photo.jpg"), original);
    w.cxCheckBox1->setChecked(ownSize);
    w.edt_width->setValue(200);
    w.edt_Height->setValue(200);
    f.dialogs.dialogAnswer = [&](QDialog &dialog) {
        auto &more = static_cast<MoreOptionsDialog &>(dialog);
        setSizeSwitches(*more.Sizes, fit, longEdge, noEnlarge, kilobytes, minGain);
        return true;
    };
    QTest::mouseClick(w.Button_More, Qt::LeftButton);
    QCOMPARE(LoadWindowOptions(f.sandbox.path()), w.Options());
    // QTEST compares with the current row's value in the named column.
    QTEST(w.edt_width->isEnabled(), "fieldsEnabled");
    QTEST(w.edt_Height->isEnabled(), "fieldsEnabled");

    f.list()->AddEntries({picture});
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());

    QCOMPARE(f.statuses(), QStringList({StatusCompressed}));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray result = file.readAll();
    QTEST(QImage::fromData(result).size(), "result");
    QFETCH(bool, kept);
    // Checks both ways: where kept is false, the file must have changed.
    QCOMPARE(result == original, kept);
    // The limit is inclusive and counts 1024 bytes to the kilobyte: 12 allows 12288 bytes.
    if (kilobytes > 0)
        QVERIFY(result.size() <= kilobytes * 1024);
}

QTEST_MAIN(MoreOptionsTest)
#include "moreoptions_test.moc"
