/*
 * Works the complete main window, TF_Compression, the way a user would and reads the result from
 * its widgets, its list and its progress state. Each test builds a WindowFixture, optionally with
 * the content of a settings file, and calls show(), at which point the settings are loaded.
 * Answers for the file and folder dialogs are queued in f.dialogs before the click that asks for
 * them, and the message boxes the window raises are collected there, so no test has to close a
 * dialog. A conversion run goes on after its click and must be waited for.
 */
#include "windowfixture.h"

#include "app/errorbox.h"
#include "app/widgets/bevelpanel.h"
#include "app/widgets/buttonedit.h"
#include "app/widgets/colourswatch.h"
#include "app/widgets/linklabel.h"
#include "app/widgets/numericedit.h"
#include "app/widgets/previewbox.h"
#include "app/widgets/progressbar.h"

#include "batch/progress.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// Receives the addresses the window opens instead of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of arrival and with repeats, so a link that opens twice is noticed.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by name, so it must match the "open" given to setUrlHandler
    // and take a single QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Every test makes its own fixture, so the order of the slots does not matter and no settings or
// list rows carry over.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void designedStateBeforeSettings();
    void onlyPanel2FollowsTheWindow();
    void tabOrder();
    void settingsLoadedOnShow_data();
    void settingsLoadedOnShow();
    void widthBoundShowsTheErrorBox();
    void radioButtons();
    void checkBoxes();
    void defaultsAndSave();
    void saveFailureShowsTheErrorBox();
    void filePicking();
    void folderPicking();
    void folderPickingCancelled_data();
    void folderPickingCancelled();
    void conversionErrorShowsTheErrorBox();
    void makerLink();
};

// Everything up to show() is checked on the bare window, because showing it loads settings over
// the designed values. Visibility can be checked only afterwards.
void WindowTest::designedStateBeforeSettings()
{
    WindowFixture f;
    TF_Compression &w = *f.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Corvane-图片压缩工具"));
    QCOMPARE(w.size(), QSize(728, 471)); // the designed size and the status line
    QCOMPARE(w.font().families().constFirst(), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 11);
    // The cast gives both list elements the type QLabel pointer, which the braced list needs in
    // order to have one element type.
    for (QLabel *label : {static_cast<QLabel *>(w.Label4), w.Label5}) {
        QVERIFY(label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(w.Label4->text().endsWith(QStringLiteral(CORVANE_MAKER_URL)));

    QCOMPARE(w.edt_Height->text(), QStringLiteral("480"));
    QCOMPARE(w.edt_width->text(), QStringLiteral("640"));
    QCOMPARE(w.edt_Compression->text(), QStringLiteral("80"));
    // The size fields are off because cxCheckBox1, which keeps the original size, starts checked;
    // likewise the first radio button turns on edt_Files and not edt_Dir.
    QVERIFY(!w.edt_Height->isEnabled() && !w.edt_width->isEnabled());
    QVERIFY(w.cxRadioButton1->isChecked() && !w.cxRadioButton2->isChecked());
    QVERIFY(w.edt_Files->isEnabled() && !w.edt_Dir->isEnabled());
    QVERIFY(w.cxCheckBox1->isChecked() && w.cxCheckBox2->isChecked() && w.cxCheckBox3->isChecked());
    // Joins three fields into one comparison, in the order left, top, size: 0, 0 and 20.
    QCOMPARE(w.edt_Left->text() + w.edt_Top->text() + w.edt_Size->text(), QStringLiteral("0020"));
    QCOMPARE(w.Panel1->colour(), QColor(Qt::red));
    QCOMPARE(w.cxProgressBar1->text(), QStringLiteral("0 %"));

    QVERIFY(f.show());
    QVERIFY(!w.cxMemo1->isVisible() && w.cxMemo1->isReadOnly());
    QCOMPARE(w.cxMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!w.Image2->isVisible());
    QCOMPARE(w.OpenDialog1->nameFilters(),
             QStringList({QStringLiteral("JPG文件 (*.jpg)"), QStringLiteral("BMP文件 (*.bmp)")}));
    QVERIFY(w.OpenDialog1->testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(w.OpenDialog1->fileMode(), QFileDialog::ExistingFiles);
    QVERIFY(w.OpenDialog1->isSizeGripEnabled());
    QHeaderView *header = f.grid()->header();
    QCOMPARE(header->sectionSize(0), 73);
    QCOMPARE(header->sectionSize(1), 314);
    QVERIFY(header->sectionsMovable());
    for (int column = 0; column < 2; ++column) {
        // A column's alignment may come from the model or, when the model gives none, from the
        // header's default. The test follows the same precedence, so it checks what is displayed
        // and not how it was set.
        const QVariant own =
            header->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
        const Qt::Alignment shown =
            own.isValid() ? Qt::Alignment(own.toInt()) : header->defaultAlignment();
        // The mask drops the vertical part, which may differ without harm.
        QCOMPARE(shown & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(!f.grid()->rootIsDecorated());
    QCOMPARE(f.grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void WindowTest::onlyPanel2FollowsTheWindow()
{
    WindowFixture f;
    QVERIFY(f.show());
    // Larger than the designed 728 by 471, so anything tied to the window edges would move or
    // grow.
    f.window->resize(900, 600);
    QCOMPARE(f.window->Panel2->geometry(), QRect(0, 0, 900, 600));
    QCOMPARE(f.window->grp1->geometry(), QRect(424, 49, 281, 88));
    // Positions are relative to the parent widget, which is why the grid and the picture can both
    // start at (2, 15).
    QCOMPARE(f.grid()->geometry(), QRect(2, 15, 389, 304));
    QCOMPARE(f.window->Image1->geometry(), QRect(2, 15, 285, 225));
    // Without the right parent the geometry checked above would refer to another place in the
    // window.
    QCOMPARE(f.window->Image1->parentWidget(), f.window->GroupBox2);
}

void WindowTest::tabOrder()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    w.cxCheckBox1->setChecked(false); // enables the size fields
    w.edt_Height->setFocus();
    QStringList visited;
    // 18 controls and a 19th step that must arrive at the first one again, which proves the chain
    // is closed.
    for (int i = 0; i < 19; ++i) {
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // edt_Dir is missing because it is disabled, and cxRadioButton2 because Tab stops at the
    // checked button of a radio group.
    const QStringList expected = {"edt_Height",   "edt_width",   "edt_Compression", "cxButton1",
                                  "cxButton2",    "cxCheckBox2", "cxCheckBox1",     "Button_Print",
                                  "Button_Close", "Button_More", "cxRadioButton1",  "edt_Files",
                                  "cxTreeList1",  "cxCheckBox3", "edt_FontStr",     "edt_Left",
                                  "edt_Top",      "edt_Size",    "edt_Height"};
    QCOMPARE(visited, expected);
}

void WindowTest::settingsLoadedOnShow_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("ownSize");

    // clang-format off
    QTest::newRow("no file: designed values") << QByteArray() << QStringList{"480", "640", "80"}
                                              << true << true;
    // AoutSize=0 clears cxCheckBox1, which enables the size fields; IsCopyFile=0 clears the backup
    // box.
    QTest::newRow("keep size off enables the size fields")
        << QByteArray("[Image]\r\nHeight=300\r\nwidth=400\r\nCompression=90\r\nIsCopyFile=0\r\n"
                      "AoutSize=0\r\n")
        << QStringList{"300", "400", "90"} << false << false;
    // The section name is matched without regard to case, and out-of-range numbers are taken as
    // they stand. Both flags are missing here and count as on.
    QTest::newRow("values as they are, defaults for the rest")
        << QByteArray("[image]\nHeight=-5\nwidth=0\nCompression=0\n")
        << QStringList{"-5", "0", "0"} << true << true;
    // "abc" is no number, so the height falls back to 480. IsCopyFile=2 leaves the box unchecked,
    // so not every value other than 0 means on.
    QTest::newRow("unreadable height, backup 2")
        << QByteArray("[Image]\nHeight=abc\nIsCopyFile=2\n") << QStringList{"480", "640", "70"}
        << false << true;
    // clang-format on
}

void WindowTest::settingsLoadedOnShow()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, fields);
    QFETCH(bool, backup);
    QFETCH(bool, ownSize);

    // The settings go into the constructor because they have to be in place before show() reads
    // them.
    WindowFixture f(settings);
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    QCOMPARE(QStringList({w.edt_Height->text(), w.edt_width->text(), w.edt_Compression->text()}),
             fields);
    QCOMPARE(w.cxCheckBox2->isChecked(), backup);
    QCOMPARE(w.cxCheckBox1->isChecked(), ownSize);
    // The size fields are always the opposite of the box, whether its state came from the file or
    // from the default.
    QCOMPARE(w.edt_Height->isEnabled(), !ownSize);
    QCOMPARE(w.edt_width->isEnabled(), !ownSize);
    QVERIFY(f.dialogs.messages.isEmpty()); // numbers from the file are not bound-checked
}

void WindowTest::widthBoundShowsTheErrorBox()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    // The box starts checked, so this click clears it and enables the width field, which otherwise
    // would take no input.
    QTest::mouseClick(w.cxCheckBox1, Qt::LeftButton);
    QVERIFY(w.edt_width->isEnabled());
    QTest::mouseClick(w.edt_width, Qt::LeftButton);
    QTest::keyClick(w.edt_width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.edt_width, "0");
    QTest::keyClick(w.edt_width, Qt::Key_Tab);
    // Lets the reaction to the focus change finish, so that the message and the returned focus are
    // there to check.
    QCoreApplication::processEvents();

    QCOMPARE(f.dialogs.messages.size(), 1);
    // A reference into the list of messages, so it is read before any later step could add another
    // message to it.
    const ShownMessage &box = f.dialogs.messages.constFirst();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.caption, ApplicationTitle());
    // The trailing full stop is the one the error box adds to a message that ends in a letter.
    QCOMPARE(box.text, QStringLiteral("值超出范围."));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(w.edt_width->hasFocus());
    QCOMPARE(w.edt_width->selectedText(), QStringLiteral("0"));

    // Esc restores 640, after which Tab leaves without a second box: the count stays at 1.
    QTest::keyClick(w.edt_width, Qt::Key_Escape);
    QCOMPARE(w.edt_width->text(), QStringLiteral("640"));
    QTest::keyClick(w.edt_width, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.messages.size(), 1);

    // The other fields have no bound.
    QTest::mouseClick(w.edt_Height, Qt::LeftButton);
    QTest::keyClick(w.edt_Height, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.edt_Height, "0");
    // Enter and Tab are both tried, since either of them would check a bound if the height had
    // one; the 0 is kept.
    QTest::keyClick(w.edt_Height, Qt::Key_Return);
    QTest::keyClick(w.edt_Height, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(w.edt_Height->text(), QStringLiteral("0"));
}

void WindowTest::radioButtons()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    QTest::mouseClick(w.cxRadioButton2, Qt::LeftButton);
    QVERIFY(!w.edt_Files->isEnabled() && w.edt_Dir->isEnabled());

    // Clicking the selected one raises nothing: a state set meanwhile stays.
    w.edt_Files->setEnabled(true);
    // edt_Files was enabled by hand as a marker. Had the click run the handler again, the field
    // would be disabled.
    QTest::mouseClick(w.cxRadioButton2, Qt::LeftButton);
    QVERIFY(w.edt_Files->isEnabled());

    // Moving the focus onto the other one selects it.
    w.cxRadioButton2->setFocus();
    // The arrow key moves the focus within the radio group and selects at the same time. This is a
    // real change, so the handler runs and sets both fields.
    QTest::keyClick(w.cxRadioButton2, Qt::Key_Up);
    QVERIFY(w.cxRadioButton1->isChecked());
    QVERIFY(w.edt_Files->isEnabled() && !w.edt_Dir->isEnabled());
}

void WindowTest::checkBoxes()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    w.cxCheckBox1->setFocus();
    // Space toggles the box as a click does, so the keyboard route must enable the size fields
    // too.
    QTest::keyClick(w.cxCheckBox1, Qt::Key_Space);
    QVERIFY(!w.cxCheckBox1->isChecked());
    QVERIFY(w.edt_Height->isEnabled() && w.edt_width->isEnabled());

    // "添加字体" only sets the size fields from "保留原始大小" again.
    w.edt_Height->setEnabled(false);
    // The height was disabled by hand so that the handler's work shows: cxCheckBox1 is still
    // unchecked, so the field has to come back on.
    QTest::mouseClick(w.cxCheckBox3, Qt::LeftButton);
    QVERIFY(!w.cxCheckBox3->isChecked());
    QVERIFY(w.edt_Height->isEnabled());
    QVERIFY(w.edt_Files->isEnabled() && !w.edt_Dir->isEnabled());
}

void WindowTest::defaultsAndSave()
{
    // 1, 2 and 3 match none of the defaults, so the reset below is visible in each of the three
    // fields.
    WindowFixture f("[Image]\r\nHeight=1\r\nwidth=2\r\nCompression=3\r\n");
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    QTest::mouseClick(w.cxButton2, Qt::LeftButton);
    // The button restores the settings defaults, with a compression of 70, and not the designed
    // 80.
    QCOMPARE(QStringList({w.edt_Height->text(), w.edt_width->text(), w.edt_Compression->text()}),
             QStringList({"480", "640", "70"}));
    // Clears the backup box, so the file must say IsCopyFile=0, while the untouched cxCheckBox1
    // gives AoutSize=1.
    QTest::mouseClick(w.cxCheckBox2, Qt::LeftButton);
    QTest::mouseClick(w.cxButton1, Qt::LeftButton);

    QFile file(f.path(QStringLiteral("Corvane_Image.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Each entry is looked up by itself, so the check depends neither on the order of the keys nor
    // on the line endings.
    for (const char *line :
         {"Height=480", "width=640", "Compression=70", "IsCopyFile=0", "AoutSize=1"})
        QVERIFY2(saved.contains(line), line);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void WindowTest::saveFailureShowsTheErrorBox()
{
    WindowFixture f;
    // Replaces the fixture's window by one whose folder was never created, so the settings file
    // cannot be written. The same dialogs object is passed on, so its messages still arrive in
    // f.dialogs.
    f.window = std::make_unique<TF_Compression>(&f.dialogs, f.path(QStringLiteral("missing/x")));
    QVERIFY(f.show());
    QTest::mouseClick(f.window->cxButton1, Qt::LeftButton);
    QCOMPARE(f.dialogs.messages.size(), 1);
    const ShownMessage &box = f.dialogs.messages.constFirst();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.caption, ApplicationTitle());
    QVERIFY2(box.text.contains(QStringLiteral("Corvane_Image.ini")), qPrintable(box.text));
    // Cutting off the last character and passing the rest through ErrorBoxText gives the same text
    // back only if that character is the full stop it adds.
    QCOMPARE(box.text, ErrorBoxText(box.text.chopped(1))); // the full stop was added
    // A failed save is reported and the window stays open.
    QVERIFY(f.window->isVisible());
}

void WindowTest::filePicking()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    // One answer for each dialog, used in order; the empty third one stands for a cancelled
    // dialog.
    f.dialogs.fileAnswers = {{"/p/b.jpg", "/p/a.jpg", "/p/c.bmp"}, {"/p/d.jpg", "/p/b.jpg"}, {}};
    QTest::mouseClick(w.edt_Files->ellipsisButton(), Qt::LeftButton);
    // The rows keep the order the dialog returned, with b before a, and the field shows the first
    // path.
    QCOMPARE(f.paths(), QStringList({"/p/b.jpg", "/p/a.jpg", "/p/c.bmp"}));
    QCOMPARE(w.edt_Files->text(), QStringLiteral("/p/b.jpg"));

    w.N1->trigger();
    // N1 adds to the list and does not replace it, and a path already present is added again:
    // /p/b.jpg now stands in rows 1 and 5.
    QCOMPARE(f.paths(), QStringList({"/p/b.jpg", "/p/a.jpg", "/p/c.bmp", "/p/d.jpg", "/p/b.jpg"}));
    QCOMPARE(w.edt_Files->text(), QStringLiteral("/p/b.jpg"));
    QCOMPARE(f.statuses(), QStringList(5, StatusReady));
    QCOMPARE(f.grid()->Focused(), -1); // new rows take no focus

    w.edt_Files->setFocus();
    // Ctrl+Return opens the dialog just as the button does. Three dialogs were shown, but the
    // cancelled one changes neither the rows nor the field.
    QTest::keyClick(w.edt_Files, Qt::Key_Return, Qt::ControlModifier); // cancelled
    QCOMPARE(f.dialogs.fileDialogsShown, 3);
    QCOMPARE(f.list()->Count(), 5);
    QCOMPARE(w.edt_Files->text(), QStringLiteral("/p/b.jpg"));

    // The disabled field's button does nothing.
    QTest::mouseClick(w.edt_Dir->ellipsisButton(), Qt::LeftButton);
    QVERIFY(f.dialogs.folderTitles.isEmpty());
}

void WindowTest::folderPicking()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    // The names and folders are chosen to expose the order: a .bmp at the top, a .jpg beside it,
    // and an upper-case .JPG one folder down.
    f.writeFile(QStringLiteral("pictures/b.bmp"), "x");
    f.writeFile(QStringLiteral("pictures/a.jpg"), "x");
    f.writeFile(QStringLiteral("pictures/s/c.JPG"), "x");
    f.dialogs.fileAnswers = {{"/p/old.jpg"}};
    // Puts in a row that the folder must replace. The row is then focused and the caption and
    // position are altered, so that every reset below has something to undo.
    w.N1->trigger();
    f.clickShownRow(0);
    QCOMPARE(f.grid()->Focused(), 0);
    w.StaticText1->setText(QStringLiteral("other"));
    w.cxProgressBar1->state()->SetPosition(1);

    QTest::mouseClick(w.cxRadioButton2, Qt::LeftButton);
    const QString folder = f.path(QStringLiteral("pictures"));
    f.dialogs.folderAnswers = {folder};
    QTest::mouseClick(w.edt_Dir->ellipsisButton(), Qt::LeftButton);

    QCOMPARE(f.dialogs.folderTitles, QStringList({QStringLiteral("请指定图片所在的文件夹！")}));
    QCOMPARE(w.StaticText1->text(), QStringLiteral("处理进度："));
    QCOMPARE(w.edt_Dir->text(), folder);
    // The JPG files come first, including the one in the subfolder, and then the BMP files. The
    // suffix is matched without regard to case, and the old row is gone.
    QCOMPARE(f.paths(), QStringList({folder + "/a.jpg", folder + "/s/c.JPG", folder + "/b.bmp"}));
    QCOMPARE(f.grid()->Focused(), -1);
    // The maximum becomes the number of files found, here 3, and the position goes back to 0.
    QCOMPARE(w.cxProgressBar1->state()->Maximum(), 3.0);
    QCOMPARE(w.cxProgressBar1->state()->Position(), 0.0);
}

void WindowTest::folderPickingCancelled_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<double>("maximum");

    // clang-format off
    QTest::newRow("list kept") << QStringList{"/p/a.jpg", "/p/b.jpg"} << 2.0;
    // An empty list would ask for a maximum of 0, which the progress state refuses, so the initial
    // 100 stays. The row above has two paths and gets 2.
    QTest::newRow("empty list keeps the maximum") << QStringList() << 100.0;
    // clang-format on
}

void WindowTest::folderPickingCancelled()
{
    QFETCH(QStringList, rows);
    QFETCH(double, maximum);

    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    // The rows are put straight into the list, without a dialog, so the maximum is still the
    // initial one until the folder button is used.
    f.list()->AddEntries(rows);
    w.cxProgressBar1->state()->SetPosition(1);
    QTest::mouseClick(w.cxRadioButton2, Qt::LeftButton);
    w.edt_Dir->setText(QStringLiteral("/before"));
    // No folder answer was queued, so the chooser counts as cancelled. Its title is still
    // recorded, which proves that it was asked for.
    QTest::mouseClick(w.edt_Dir->ellipsisButton(), Qt::LeftButton);

    QCOMPARE(f.dialogs.folderTitles.size(), 1);
    // Cancelling clears the old folder text but keeps the rows, and the progress is still set up
    // again from them.
    QCOMPARE(w.edt_Dir->text(), QString());
    QCOMPARE(f.paths(), rows);
    QCOMPARE(w.cxProgressBar1->state()->Maximum(), maximum);
    QCOMPARE(w.cxProgressBar1->state()->Position(), 0.0);
}

void WindowTest::conversionErrorShowsTheErrorBox()
{
    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    f.list()->AddEntry(f.writePicture(QStringLiteral("a.jpg"), {8, 8}, Qt::white, "JPG"));
    QTest::mouseClick(w.edt_Compression, Qt::LeftButton);
    QTest::keyClick(w.edt_Compression, Qt::Key_A, Qt::ControlModifier);
    // Types 15, steps back one place and inserts an e. The field accepts 1e5 as a number, but the
    // conversion needs an integer in plain digits.
    QTest::keyClicks(w.edt_Compression, "15");
    QTest::keyClick(w.edt_Compression, Qt::Key_Left);
    QTest::keyClicks(w.edt_Compression, "e");
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    // The click returns before the run is over, so neither messages nor statuses can be checked
    // until this succeeds.
    QVERIFY(f.waitForRun());

    QCOMPARE(f.dialogs.messages.size(), 1);
    const ShownMessage &box = f.dialogs.messages.constFirst();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.caption, ApplicationTitle());
    // The message quotes 1e5, so the run reads the text as it was typed and not the 100000 that
    // leaving the field would write.
    QCOMPARE(box.text, QStringLiteral("'1e5' is not a valid integer value."));
    // Just the opening line was logged and the row is still ready: the run stopped before it
    // touched the picture.
    QCOMPARE(f.logLines(), QStringList({QStringLiteral("准备压缩")}));
    QCOMPARE(f.statuses(), QStringList({StatusReady}));

    // The program goes on: the next run works.
    w.edt_Compression->setValue(75);
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    // The same row is used again, so a failed run must leave the list and the button fit for
    // another one.
    QCOMPARE(f.statuses(), QStringList({StatusCompressed}));
}

void WindowTest::makerLink()
{
    WindowFixture f;
    QVERIFY(f.show());
    UrlRecorder recorder;
    const QUrl maker(QStringLiteral(CORVANE_MAKER_URL));
    // Takes over the address's scheme for the whole process, so a click reaches the recorder and
    // no browser starts.
    QDesktopServices::setUrlHandler(maker.scheme(), &recorder, "open");
    // Label5 looks like a link but must open nothing. On Label4 neither a press released outside
    // nor a right click counts, so of these gestures just the last one opens the address.
    QTest::mouseClick(f.window->Label5, Qt::LeftButton);
    QTest::mousePress(f.window->Label4, Qt::LeftButton);
    QTest::mouseRelease(f.window->Label4, Qt::LeftButton, {}, QPoint(-5, -5)); // moved off it
    QTest::mouseClick(f.window->Label4, Qt::RightButton);
    QTest::mouseClick(f.window->Label4, Qt::LeftButton);
    // The handler is removed before the recorder goes out of scope, so that QDesktopServices does
    // not keep a destroyed object.
    QDesktopServices::unsetUrlHandler(maker.scheme());
    QCOMPARE(recorder.opened, QList<QUrl>({maker}));
}

// The moc include below covers both Q_OBJECT classes declared here, the recorder as well as the
// test.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
