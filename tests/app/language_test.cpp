/*
 * Checks that the texts Qt itself supplies in its standard dialogs and in a text field's menu come
 * out in Chinese. QtTest calls initTestCase before the other slots, and the translation it
 * installs on the application is the state they all rely on. Each test then builds a fresh widget,
 * without showing it, and compares the texts found in it.
 */
#include "app/dialogs.h"
#include "app/language.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

// The tests run under LC_ALL=C.UTF-8: the toolkit's texts must be Chinese all the same.
class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxButtons();
    void fileDialog();
    void fileDialogDetails();
    void colourDialog();
    void textFieldContextMenu();
};

namespace {

// The search goes through nested children too, so buttons inside a button box are found. Texts
// keep their & mnemonic marks, which the expected strings must therefore contain.
QStringList buttonTexts(const QWidget &dialog)
{
    QStringList texts;
    for (const QPushButton *button : dialog.findChildren<QPushButton *>())
        texts.append(button->text());
    return texts;
}

} // namespace

void LanguageTest::initTestCase()
{
    // A failure here makes QtTest skip the other tests, so a missing translation gives one clear
    // message.
    QVERIFY2(InstallToolkitChinese(*QCoreApplication::instance()),
             "Qt's Chinese translation is not installed (qt6-translations-l10n)");
}

void LanguageTest::messageBoxButtons()
{
    // Title and question are passed in; only the button labels come from the toolkit.
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"),
                    QStringLiteral("确定删除记录吗?"), QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

void LanguageTest::fileDialog()
{
    QFileDialog dialog;
    SetUpOpenDialog(dialog);
    // The labels and buttons below exist as child widgets only in Qt's own dialog, not in a
    // platform's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(),
             QStringLiteral("查找范围："));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(),
             QStringLiteral("文件名称(&N)："));
    QVERIFY2(buttonTexts(dialog).contains(QStringLiteral("打开(&O)")),
             qPrintable(buttonTexts(dialog).join(u'|')));
}

// The detail view's type and date columns, which Qt fills by a locale, not a translation.
void LanguageTest::fileDialogDetails()
{
    QTemporaryDir folder;
    QFile picture(folder.filePath(QStringLiteral("a.jpg")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("\xFF\xD8\xFF");
    // Closing writes the bytes out before the model reads the folder and before the file's time is
    // taken below.
    picture.close();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SetUpOpenDialog(dialog);
    dialog.setDirectory(folder.path());
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    QAbstractItemModel *model = view->model();
    QModelIndex row;
    // The file system model fills itself in the background, so both the file and the view's single
    // row have to be waited for.
    QTRY_VERIFY(
        (row = dialog.findChild<QFileSystemModel *>()->index(picture.fileName())).isValid() &&
        view->model()->rowCount(view->rootIndex()) == 1);
    // An index belongs to the model that made it. The one above came from the file system model,
    // so the row is fetched anew from the view's model, which also holds if that is a proxy.
    row = model->index(0, 0, view->rootIndex());
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    QCOMPARE(model->index(row.row(), 2, row.parent()).data().toString(),
             QStringLiteral("JPEG 图像"));
    // The expected text comes from the file's real time and a fixed locale, not the one the test
    // runs under.
    const QDateTime modified = QFileInfo(picture.fileName()).lastModified();
    QCOMPARE(model->index(row.row(), 3, row.parent()).data().toString(),
             QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
}

void LanguageTest::colourDialog()
{
    QColorDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("选择颜色"));
    QVERIFY2(buttonTexts(dialog).contains(QStringLiteral("添加到自定义颜色(&A)")),
             qPrintable(buttonTexts(dialog).join(u'|')));
}

void LanguageTest::textFieldContextMenu()
{
    QLineEdit field;
    // The caller owns this menu. Declared after the field, it is also destroyed before it.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // Separators have no text, and a shortcut follows its label after a tab: "撤消(&U)", tab,
        // "Ctrl+Z" is cut to "撤消(&U)".
        if (!action->isSeparator())
            texts.append(action->text().section(u'\t', 0, 0));
    }
    QCOMPARE(texts, QStringList({"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除",
                                 "全选"}));
}

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
