/*
 * Drives the entry widgets, the progress bar, the log box and the dialog helpers one at a time,
 * without the main window. The tests send key, mouse and input method events through Qt Test and
 * then compare text, signals and focus. The number field tests share FieldFixture, which must have
 * an active window before focus can be checked. The modal dialogs block their caller, so a timer
 * started beforehand inspects and closes them from inside their own event loop. Tables of rows
 * feed the tests that have many cases.
 */
#include "app/dialogs.h"
#include "app/errorbox.h"
#include "app/folderchooser.h"
#include "app/widgets/buttonedit.h"
#include "app/widgets/logbox.h"
#include "app/widgets/numericedit.h"
#include "app/widgets/progressbar.h"

#include "batch/progress.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

// A numeric field with a neighbour to move the focus to, in an active window.
struct FieldFixture
{
    // Declared before the two fields because their initialisers pass its address as parent; as
    // their parent it also deletes them when the fixture goes out of scope.
    QWidget window;
    NumericEdit *field = new NumericEdit(&window);
    QLineEdit *next = new QLineEdit(&window);

    FieldFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        window.show();
        window.activateWindow();
    }
    // Returns false when the window system does not activate the window in time, so callers wrap
    // it in QVERIFY: without an active window the focus checks that follow would mean nothing.
    bool focusField()
    {
        field->setFocus();
        return QTest::qWaitForWindowActive(&window) && field->hasFocus();
    }
    // Tab normally hands the focus to `next`, but a field that refuses its text may take it back,
    // so callers check where the focus ended. Posted events are handled before returning, so the
    // outcome is settled by then.
    void leave()
    {
        QTest::keyClick(field, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
};

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test of
// its own: it fills the table for the slot of the same name, which then runs once for each row.
class WidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void typingRules_data();
    void typingRules();
    void textFromElsewhereFollowsTheTypingRules_data();
    void textFromElsewhereFollowsTheTypingRules();
    void lowerBoundOnLeaving();
    void lowerBoundOnEnterAndEsc();
    void valuesFromCodeAreNotChecked();
    void emptyFieldReadsZero();
    void ellipsisButton();
    void disabledButtonEdit();
    void progressText_data();
    void progressText();
    void logBoxLaysOutLinesOnlyWhenShown();
    void applicationTitle_data();
    void applicationTitle();
    void errorBoxText_data();
    void errorBoxText();
    void centredTopLeft_data();
    void centredTopLeft();
    void errorBoxFitsItsCaption_data();
    void errorBoxFitsItsCaption();
    void folderChooser_data();
    void folderChooser();
};

void WidgetsTest::typingRules_data()
{
    // The keys are recorded here and replayed later. The text is expected twice because a field
    // filters while typing and rewrites its content again when it is left.
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("whileTyping");
    QTest::addColumn<QString>("afterLeaving");

    // clang-format off
    const auto typed = [](const QString &text) {
        // Each call returns a new list, so the longer rows below can add cursor keys and shortcuts
        // to it without touching other rows.
        QTestEventList keys;
        keys.addKeyClicks(text);
        return keys;
    };
    QTest::newRow("digits") << typed("480") << "480" << "480";
    // Normalising waits for the focus to leave: 007 stays as typed and then becomes 7.
    QTest::newRow("leading zeros") << typed("007") << "007" << "7";
    QTest::newRow("trailing separator") << typed("12.") << "12." << "12";
    QTest::newRow("comma is the separator") << typed("12,") << "12." << "12";
    // The 5 is dropped as it is typed, which leaves "12."; leaving the field then removes the
    // dangling separator.
    QTest::newRow("no digit after the separator") << typed("12.5") << "12." << "12";
    QTest::newRow("letters refused") << typed("1a2") << "12" << "12";
    // A lone minus has to be accepted, since a negative number starts with it, but it is no number
    // and so leaves the field empty.
    QTest::newRow("minus into empty") << typed("-") << "-" << "";
    QTest::newRow("negative number") << typed("-5") << "-5" << "-5";
    QTest::newRow("plus alone refused") << typed("+5") << "5" << "5";
    QTest::newRow("minus after a digit refused") << typed("5-") << "5" << "5";
    // When the e arrives no digit follows it, so it is refused; the 3 is then an ordinary digit
    // and the text becomes 123.
    QTest::newRow("exponent without digits refused") << typed("12e3") << "123" << "123";
    QTest::newRow("blank refused") << typed("1 2") << "12" << "12";

    // Left puts the cursor between 1 and 5, so the e is typed with a digit already after it and is
    // accepted. Leaving writes the number out: 1e5 is 100000.
    QTestEventList exponent = typed("15");
    exponent.addKeyClick(Qt::Key_Left);
    exponent.addKeyClicks("e");
    QTest::newRow("exponent inside a number") << exponent << "1e5" << "100000";

    // Replacing the selection would leave a lone minus, which an empty field accepts, yet here it
    // is refused and 99 stays. The resulting text alone therefore does not decide.
    QTestEventList replaced = typed("99");
    replaced.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    replaced.addKeyClicks("-");
    QTest::newRow("minus over a selection refused") << replaced << "99" << "99";

    // Deleting both digits leaves an empty field, which stays empty on leaving and does not turn
    // into 0.
    QTestEventList deleted = typed("12");
    deleted.addKeyClick(Qt::Key_Backspace);
    deleted.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("emptied") << deleted << "" << "";
    // clang-format on
}

void WidgetsTest::typingRules()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QString, whileTyping);
    QFETCH(QString, afterLeaving);

    // A new fixture for each row, so neither text nor selection carries over from the row before.
    FieldFixture fixture;
    QVERIFY(fixture.focusField());
    keys.simulate(fixture.field);
    QCOMPARE(fixture.field->text(), whileTyping);
    fixture.leave();
    QCOMPARE(fixture.field->text(), afterLeaving);
}

namespace {

// How text can reach a field other than by single keys.
enum class Route { PasteShortcut, MenuPaste, InputMethod, MiddleButton };

// The lambda is queued before the context menu event is sent, so it can run while the menu is
// open. The caller compares the text as soon as this returns, so the paste has to take place
// inside sendEvent, in an event loop the menu runs.
void triggerMenuPaste(NumericEdit *field)
{
    QTimer::singleShot(0, field, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            // The entry is known by its object name or by the start of its label. The label is
            // matched by its start because Qt may put the shortcut after it.
            if (action->objectName() == u"edit-paste" || action->text().startsWith(u"&Paste"))
                action->trigger();
        }
        // Triggering an action from code does not close the menu, so it is closed here to end its
        // event loop.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
}

// Sends `text` to the field by `route`; false when this platform has no such route.
bool sendText(NumericEdit *field, Route route, const QString &text)
{
    QClipboard *clipboard = QApplication::clipboard();
    switch (route) {
    case Route::PasteShortcut:
        clipboard->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        return true;
    case Route::MenuPaste:
        clipboard->setText(text);
        triggerMenuPaste(field);
        return true;
    case Route::InputMethod: {
        // The commit string is finished text handed over in one piece, as an input method does it,
        // with no key events for the field to filter.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field, &event);
        return true;
    }
    case Route::MiddleButton:
        // A selection clipboard exists on X11, for instance, but not on Windows; the caller skips
        // the row when it is missing.
        if (!clipboard->supportsSelection())
            return false;
        clipboard->setText(text, QClipboard::Selection);
        // Four pixels inside the right edge lies beyond the short text, so the cursor lands behind
        // the "1" and the pasted text is added after it.
        QTest::mouseClick(field, Qt::MiddleButton, {}, QPoint(field->width() - 4, 5));
        return true;
    }
    // Every case above returns, so this is reached only by a value outside the enumerators.
    return false;
}

} // namespace

// Four routes with three texts each make twelve rows, so a route that bypasses the typing rules
// shows up under its own name.
void WidgetsTest::textFromElsewhereFollowsTheTypingRules_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result"); // after "1" was typed

    const std::pair<Route, const char *> routes[] = {{Route::PasteShortcut, "Ctrl+V"},
                                                     {Route::MenuPaste, "menu paste"},
                                                     {Route::InputMethod, "input method"},
                                                     {Route::MiddleButton, "selection"}};
    for (const auto &[route, name] : routes) {
        // Text that arrives in one piece is refused as a whole: the result is "1" and not "12".
        // Typed keys are judged singly, so there "1a2" gives "12".
        QTest::addRow("%s: letter refused", name) << route << "2x"
                                                  << "1";
        QTest::addRow("%s: digits taken", name) << route << "25"
                                                << "125";
        // A comma is converted on these routes too, so "1" and "," give "1." while the field still
        // has the focus.
        QTest::addRow("%s: comma as separator", name) << route << ","
                                                      << "1.";
    }
}

void WidgetsTest::textFromElsewhereFollowsTheTypingRules()
{
    QFETCH(Route, route);
    QFETCH(QString, text);
    QFETCH(QString, result);

    FieldFixture fixture;
    QVERIFY(fixture.focusField());
    // The starting "1" shows that the new text is inserted beside existing text, and that refused
    // text leaves the old content alone.
    QTest::keyClicks(fixture.field, "1");
    if (!sendText(fixture.field, route, text))
        QSKIP("no selection clipboard on this platform");
    QCOMPARE(fixture.field->text(), result);
}

void WidgetsTest::lowerBoundOnLeaving()
{
    // Covers the path where focus loss triggers the check. The spy is attached after the field is
    // set up, so it counts just what the user's actions cause.
    FieldFixture fixture;
    fixture.field->setValue(640);
    fixture.field->setMinimum(1);
    QSignalSpy outOfRange(fixture.field, &NumericEdit::outOfRange);
    QVERIFY(fixture.focusField());
    // With everything selected the typed 0 replaces 640; otherwise the field would hold a longer
    // number that is within the bound.
    fixture.field->selectAll();
    QTest::keyClicks(fixture.field, "0");
    fixture.leave();

    QCOMPARE(outOfRange.count(), 1);
    // The refused field takes the focus back and selects its text, so a correction can be typed
    // straight over it.
    QVERIFY(fixture.field->hasFocus());
    QCOMPARE(fixture.field->text(), QStringLiteral("0"));
    QCOMPARE(fixture.field->selectedText(), QStringLiteral("0"));

    // Still below the bound: leaving again complains again; a valid number passes.
    fixture.leave();
    QCOMPARE(outOfRange.count(), 2);
    QTest::keyClicks(fixture.field, "5");
    fixture.leave();
    QCOMPARE(outOfRange.count(), 2);
    QVERIFY(fixture.next->hasFocus());
    QCOMPARE(fixture.field->value(), 5.0);
}

// Enter runs the same check as leaving but the focus stays, and Esc brings back the value from
// before the edit.
void WidgetsTest::lowerBoundOnEnterAndEsc()
{
    FieldFixture fixture;
    fixture.field->setValue(640);
    fixture.field->setMinimum(1);
    QSignalSpy outOfRange(fixture.field, &NumericEdit::outOfRange);
    QVERIFY(fixture.focusField());

    QTest::keyClick(fixture.field, Qt::Key_Return); // unchanged text is not checked
    QCOMPARE(outOfRange.count(), 0);

    // The selection is deleted before typing because a minus over a selection is refused, as a row
    // of typingRules shows.
    fixture.field->selectAll();
    QTest::keyClick(fixture.field, Qt::Key_Backspace);
    QTest::keyClicks(fixture.field, "-3");
    QTest::keyClick(fixture.field, Qt::Key_Return);
    QCOMPARE(outOfRange.count(), 1);
    QCOMPARE(fixture.field->text(), QStringLiteral("-3"));

    // Esc drops -3 and restores 640. Leaving afterwards adds no signal, so the count stays at the
    // one that Enter caused.
    QTest::keyClick(fixture.field, Qt::Key_Escape);
    QCOMPARE(fixture.field->text(), QStringLiteral("640"));
    fixture.leave();
    QCOMPARE(outOfRange.count(), 1);
    QCOMPARE(fixture.field->value(), 640.0);
}

// The bound applies to what the user types. Here -5 is set by code with a minimum of 1 in place,
// and neither Enter nor leaving complains, because the text was not edited.
void WidgetsTest::valuesFromCodeAreNotChecked()
{
    FieldFixture fixture;
    fixture.field->setMinimum(1);
    fixture.field->setValue(-5);
    // Attached after setValue, so it counts signals from Enter and from leaving, not from the
    // assignment itself.
    QSignalSpy outOfRange(fixture.field, &NumericEdit::outOfRange);
    QVERIFY(fixture.focusField());
    QTest::keyClick(fixture.field, Qt::Key_Return);
    fixture.leave();
    QCOMPARE(outOfRange.count(), 0);
    QCOMPARE(fixture.field->text(), QStringLiteral("-5"));
}

void WidgetsTest::emptyFieldReadsZero()
{
    FieldFixture fixture;
    fixture.field->setMinimum(1);
    fixture.field->setValue(20);
    QSignalSpy outOfRange(fixture.field, &NumericEdit::outOfRange);
    QVERIFY(fixture.focusField());
    fixture.field->selectAll();
    QTest::keyClick(fixture.field, Qt::Key_Backspace);
    fixture.leave();
    QCOMPARE(outOfRange.count(), 0); // no number is not a number below the bound
    QCOMPARE(fixture.field->text(), QString());
    // number() tells an empty field from a typed 0, while value() reads 0 for both. A check built
    // on value() would see 0 < 1 and complain about an empty field.
    QCOMPARE(fixture.field->number(), std::nullopt);
    QCOMPARE(fixture.field->value(), 0.0);
}

void WidgetsTest::ellipsisButton()
{
    QWidget window;
    auto *edit = new ButtonEdit(&window);
    edit->setGeometry(0, 0, 200, 21);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(edit, &ButtonEdit::buttonClicked);
    QToolButton *button = edit->ellipsisButton();

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QTest::mousePress(button, Qt::LeftButton);
    // The release lies 20 pixels left of the button, which cancels the click as on any Qt button,
    // so the count stays at 1.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, 5)); // released beside it
    QCOMPARE(clicks.count(), 1);

    edit->setFocus();
    // Plain Return is not a shortcut for the button; Ctrl+Return is, and raises the same signal as
    // a click.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(clicks.count(), 1);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks.count(), 2);
    QTest::keyClicks(edit, "abc");
    QCOMPARE(edit->text(), QStringLiteral("abc"));
}

// Tries the three ways in, which are the button, typing and Ctrl+Return. Disabling the edit has to
// block its inner button as well.
void WidgetsTest::disabledButtonEdit()
{
    QWidget window;
    auto *edit = new ButtonEdit(&window);
    edit->setGeometry(0, 0, 200, 21);
    edit->setEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(edit, &ButtonEdit::buttonClicked);
    QTest::mouseClick(edit->ellipsisButton(), Qt::LeftButton);
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(edit->text(), QString());
}

void WidgetsTest::progressText_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fill");

    // clang-format off
    QTest::newRow("start") << 100.0 << 0.0 << "0 %" << 0.0;
    // Halves are rounded to the even neighbour: 1/8 is 12.5 % and shows 12, while 3/8 in the next
    // row is 37.5 % and shows 38. The fill keeps the exact fraction.
    QTest::newRow("12.5 to even") << 8.0 << 1.0 << "12 %" << 0.125;
    QTest::newRow("37.5 to even") << 8.0 << 3.0 << "38 %" << 0.375;
    QTest::newRow("0.5 to even") << 200.0 << 1.0 << "0 %" << 0.005;
    QTest::newRow("1.5 to even") << 200.0 << 3.0 << "2 %" << 0.015;
    QTest::newRow("thirds") << 3.0 << 2.0 << "67 %" << 2.0 / 3;
    // 9 of 4 is held at 4 of 4, so neither the text nor the fill passes 100 %.
    QTest::newRow("position held at the maximum") << 4.0 << 9.0 << "100 %" << 1.0;
    // A maximum of 0 is ignored and the bar keeps the one it had. Position 50 then reads 50 %,
    // which puts that initial maximum at 100.
    QTest::newRow("maximum 0 refused") << 0.0 << 50.0 << "50 %" << 0.5;
    // The divisor is at least 1, so 0.5 of 0.5 is computed as 0.5 / 1 and gives 50 %, not 100 %.
    QTest::newRow("span below 1 counts as 1") << 0.5 << 0.5 << "50 %" << 0.5;
    // clang-format on
}

void WidgetsTest::progressText()
{
    QFETCH(double, maximum);
    QFETCH(double, position);
    QFETCH(QString, text);
    QFETCH(double, fill);

    ProgressBar bar;
    // The maximum goes in first, so that the position is judged against the row's own maximum and
    // not the initial one.
    bar.state()->SetMaximum(maximum);
    bar.state()->SetPosition(position);
    QCOMPARE(bar.text(), text);
    QCOMPARE(bar.fillFraction(), fill);
}

// Lines logged while the box is hidden are kept, and are all there, in order, once it shows.
void WidgetsTest::logBoxLaysOutLinesOnlyWhenShown()
{
    LogBox box;
    box.appendLines({QStringLiteral("准备压缩"), QStringLiteral("a")});
    box.appendLines({QStringLiteral("b")});
    QCOMPARE(box.lines(), QStringList({"准备压缩", "a", "b"}));
    // A text document with no content still has one block, so a count of 1 while three lines are
    // held proves that none has been laid out yet.
    QCOMPARE(box.document()->blockCount(), 1); // the empty document

    box.show();
    QCOMPARE(box.toPlainText(), QStringLiteral("准备压缩\na\nb"));
    box.appendLines({QStringLiteral("c"), QStringLiteral("d")});
    QCOMPARE(box.toPlainText(), QStringLiteral("准备压缩\na\nb\nc\nd"));
    box.hide();
    // The second hidden phase checks that showing again adds just the waiting line "e" and does
    // not repeat the four already laid out.
    box.appendLines({QStringLiteral("e")});
    box.show();
    QCOMPARE(box.toPlainText().split(u'\n'), box.lines());
    // Appended lines leave no undo steps, which would otherwise pile up with the length of the
    // log.
    QVERIFY(!box.document()->isUndoAvailable());
}

void WidgetsTest::applicationTitle_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");

    // clang-format off
    QTest::newRow("the program") << "/opt/app/build/bin/corvane-image" << "corvane-image";
    // The cut is at the first dot, not at the extension, so "Corvane.Image.exe" loses
    // ".Image.exe".
    QTest::newRow("cut at the first dot") << "/x/Corvane.Image.exe" << "Corvane";
    // Letters after the first are lowered, and the first keeps its case: a capital C stays here,
    // and the small c in the first row is not raised.
    QTest::newRow("first letter kept") << "/x/CORVANE-IMAGE" << "Corvane-image";
    // The folder is removed before the cut; otherwise the dot in "/x.y" would end the title there.
    QTest::newRow("dot folder ignored") << "/x.y/run" << "run";
    // clang-format on
}

void WidgetsTest::applicationTitle()
{
    QFETCH(QString, program);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleFor(program), title);
}

// A full stop is added when the message ends in a letter, a digit or a quote. Other endings, such
// as a parenthesis, a hyphen or a full stop, stay as they are, and so does an empty message.
void WidgetsTest::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("letter") << "Unable to write to /a/b.ini" << "Unable to write to /a/b.ini.";
    QTest::newRow("digit") << "JPEG error #42" << "JPEG error #42.";
    // Chinese characters count as letters, yet the mark added is the ASCII full stop.
    QTest::newRow("Chinese") << "值超出范围" << "值超出范围.";
    QTest::newRow("quote") << "'x' is not a valid integer value"
                           << "'x' is not a valid integer value.";
    QTest::newRow("parenthesis") << "List index out of bounds (3)" << "List index out of bounds (3)";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("hyphen") << "a -" << "a -";
    QTest::newRow("empty") << "" << "";
    // clang-format on
}

void WidgetsTest::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ErrorBoxText(message), text);
}

// The position is half of the space left over: (1280 - 400) / 2 is 440 and (770 - 300) / 2 is 235.
void WidgetsTest::centredTopLeft_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("topLeft");

    // clang-format off
    QTest::newRow("even") << QRect(0, 0, 1280, 770) << QSize(400, 300) << QPoint(440, 235);
    QTest::newRow("odd sizes") << QRect(0, 0, 1281, 771) << QSize(401, 301) << QPoint(440, 235);
    // The origin (100, 30) of the work area does not move the result: it equals that of the first
    // row.
    QTest::newRow("offsets not added") << QRect(100, 30, 1280, 770) << QSize(400, 300)
                                       << QPoint(440, 235);
    // The space left is 100 - 301 = -201, and its half comes out as -100, rounded toward zero. A
    // box that is too large starts off screen and is not held at the edge.
    QTest::newRow("larger than the area") << QRect(0, 0, 100, 100) << QSize(301, 301)
                                          << QPoint(-100, -100);
    // clang-format on
}

void WidgetsTest::centredTopLeft()
{
    QFETCH(QRect, workArea);
    QFETCH(QSize, size);
    QFETCH(QPoint, topLeft);
    QCOMPARE(CentredTopLeft(workArea, size), topLeft);
}

void WidgetsTest::errorBoxFitsItsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");

    // Both texts are shorter than their captions, so a box sized by its text alone could cut the
    // caption off.
    QTest::newRow("program name over a short text") << "corvane-image"
                                                    << "值超出范围.";
    QTest::newRow("long caption") << "Corvane-图片压缩工具 corvane-image corvane-compress"
                                  << "x";
}

// The box is shown and measured as the user gets it, through the window's Dialogs.
void WidgetsTest::errorBoxFitsItsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);

    int width = 0;
    QTimer poll;
    // Runs inside the event loop of the modal box, while Message below is still waiting. Ticks
    // that find no visible box return and try again 10 ms later.
    connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        // Measured before the click, because the click ends the box and lets Message return.
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    ToolkitDialogs dialogs;
    QCOMPARE(dialogs.Message(nullptr, QMessageBox::Critical, caption, text, QMessageBox::Ok),
             QMessageBox::Ok);
    QVERIFY2(width >= CaptionWidth(caption),
             qPrintable(QStringLiteral("%1 < %2").arg(width).arg(CaptionWidth(caption))));
    // CaptionWidth has to allow more than the bare text, or the comparison above would prove
    // nothing about the rest of the title bar.
    QVERIFY(CaptionWidth(caption) > QFontMetrics(QApplication::font()).horizontalAdvance(caption));
}

void WidgetsTest::folderChooser_data()
{
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("a folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

// The chooser the window's Dialogs show: the title above a folder tree, OK and Cancel only, no
// owner, centred on the work area with its frame.
void WidgetsTest::folderChooser()
{
    QFETCH(bool, confirmed);

    QTemporaryDir sandbox;
    // The folder is really created, because the file system model gives a valid index only for a
    // path that exists.
    const QString folder = sandbox.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    QTimer poll;
    // Serves as a flag that the chooser was seen. It is only tested for null afterwards, so it
    // does not matter that the dialog may be gone by then.
    FolderChooser *shown = nullptr;
    QStringList buttons;
    QPoint position, centred;
    connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<FolderChooser *>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible())
            return;
        poll.stop();
        shown = chooser;
        // The search covers nested children too, so an extra button anywhere in the dialog would
        // show in the count checked at the end.
        for (const QAbstractButton *button : chooser->findChildren<QAbstractButton *>())
            buttons.append(button->text());
        // Position and size both come from the frame with its title bar; using the inner geometry
        // for one of them would shift the comparison by the frame.
        position = chooser->frameGeometry().topLeft();
        centred = CentredTopLeft(QGuiApplication::primaryScreen()->availableGeometry(),
                                 chooser->frameGeometry().size());
        QVERIFY(chooser->titleLabel()->geometry().bottom() < chooser->folderTree()->y());
        QVERIFY(chooser->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(chooser->parentWidget(), nullptr);
        // The folder is selected in both rows, so the cancelled row proves that a selection is
        // discarded: ChooseFolder then returns an empty string.
        chooser->folderTree()->setCurrentIndex(chooser->folderModel()->index(folder));
        if (confirmed)
            chooser->accept();
        else
            chooser->reject();
    });
    poll.start(10);
    ToolkitDialogs dialogs;
    const QString chosen = dialogs.ChooseFolder(QStringLiteral("请指定图片所在的文件夹！"));

    QVERIFY(shown);
    QCOMPARE(chosen, confirmed ? folder : QString());
    QCOMPARE(buttons.size(), 2); // OK and Cancel: no new-folder button
    QCOMPARE(position, centred);
}

// Provides main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
