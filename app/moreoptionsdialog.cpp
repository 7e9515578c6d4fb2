/*
 * Edits the switches of a WindowOptions value in a modal dialog. setOptions spreads the value over
 * the controls and options() builds a new one from them, each leaving the size members to the
 * SizeOptionsBox, so the caller's value stays as it was until the caller takes the result.
 * updateStates derives what is enabled from two switches and the folder text. A greyed control
 * keeps its value, so code that uses the options has to check the governing switch too.
 */
#include "moreoptionsdialog.h"

#include "dialogs.h"
#include "sizeoptionsbox.h"
#include "widgets/buttonedit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The order matters: the make functions create the controls that the connections and updateStates
// use, so both come after them. The processor count is raised to at least 1, which keeps the
// default inside the range of Workers.
MoreOptionsDialog::MoreOptionsDialog(Dialogs &dialogs, int processors, QWidget *parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_processors(std::max(1, processors))
{
    setWindowTitle(QStringLiteral("更多选项"));
    Sizes = new SizeOptionsBox(this);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Two columns: where the results go and what they carry; their size and the speed.
    auto *left = new QVBoxLayout;
    left->addWidget(makeResults());
    left->addWidget(makeMetadata());
    left->addWidget(makeFormats());
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(Sizes);
    right->addWidget(makeSpeed());
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(Buttons);

    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ToFolder, &QCheckBox::toggled, this, &MoreOptionsDialog::updateStates);
    connect(StripAll, &QCheckBox::toggled, this, &MoreOptionsDialog::updateStates);
    connect(OutputFolder, &QLineEdit::textChanged, this, &MoreOptionsDialog::updateStates);
    connect(OutputFolder, &ButtonEdit::buttonClicked, this, &MoreOptionsDialog::chooseFolder);
    // Default options give the controls their values and settle the enabled states before the
    // caller's own setOptions.
    setOptions({});
}

namespace {

QCheckBox *checkBox(const QString &text, const QString &toolTip, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setToolTip(toolTip);
    return box;
}

QGroupBox *group(const QString &title, const QList<QWidget *> &controls, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    // Adding a control to the layout moves it from the dialog to the group box, which then owns
    // it.
    for (QWidget *control : controls)
        layout->addWidget(control);
    return box;
}

} // namespace

QGroupBox *MoreOptionsDialog::makeResults()
{
    OnlySmaller = checkBox(QStringLiteral("不保存变大的结果"),
                           QStringLiteral("压缩后不比原图小的图片保持原样，不做备份"), this);
    PreserveTimes = checkBox(QStringLiteral("保留文件时间"),
                             QStringLiteral("压缩后的文件保留原图的访问和修改时间"), this);
    ToFolder =
        checkBox(QStringLiteral("输出到目录"),
                 QStringLiteral("结果写到这个目录下（保留所选目录的子目录结构），原图不变"), this);
    OutputFolder = new ButtonEdit(this);
    Overwrite = new QCheckBox(QStringLiteral("覆盖目录中已有的文件"), this);
    return group(QStringLiteral("结果"),
                 {OnlySmaller, PreserveTimes, ToFolder, OutputFolder, Overwrite}, this);
}

QGroupBox *MoreOptionsDialog::makeMetadata()
{
    StripLocation = checkBox(QStringLiteral("清除位置信息"),
                             QStringLiteral("从照片信息（EXIF 和 XMP）中清除 GPS 位置"), this);
    StripAll = checkBox(
        QStringLiteral("清除所有照片信息"),
        QStringLiteral("只保留颜色配置文件和照片方向（二者决定像素的显示），其余全部清除"), this);
    return group(QStringLiteral("照片信息"), {StripLocation, StripAll}, this);
}

QGroupBox *MoreOptionsDialog::makeFormats()
{
    OtherFormats = checkBox(
        QStringLiteral("也处理 PNG、WebP、TIFF、HEIC 图片"),
        QStringLiteral(
            "扫描目录和选择文件时也包括这些格式；结果另存为旁边的同名 .jpg 文件，原图不变"),
        this);
    return group(QStringLiteral("图片格式"), {OtherFormats}, this);
}

QGroupBox *MoreOptionsDialog::makeSpeed()
{
    Workers = new QSpinBox(this);
    // The upper end is 64 or the processor count, whichever is larger, so the default fits: 8
    // processors give 1 to 64, 96 give 1 to 96.
    Workers->setRange(1, std::max(m_processors, 64));
    Workers->setSuffix(QStringLiteral(" 张"));
    auto *speed = new QGroupBox(QStringLiteral("速度"), this);
    auto *layout = new QHBoxLayout(speed);
    layout->addWidget(new QLabel(QStringLiteral("同时处理"), speed));
    layout->addWidget(Workers);
    layout->addStretch();
    return speed;
}

void MoreOptionsDialog::setOptions(const WindowOptions &options)
{
    OnlySmaller->setChecked(options.OnlySmaller);
    PreserveTimes->setChecked(options.PreserveTimes);
    ToFolder->setChecked(options.ToFolder);
    OutputFolder->setText(options.OutputFolder);
    Overwrite->setChecked(options.Overwrite);
    // 0 stands for the default and shows as the processor count: on 8 processors it reads 8, and
    // options() turns that 8 back into 0.
    Workers->setValue(options.Workers > 0 ? options.Workers : m_processors);
    StripLocation->setChecked(options.StripLocation);
    StripAll->setChecked(options.StripAll);
    OtherFormats->setChecked(options.OtherFormats);
    Sizes->setOptions(options);
    // A switch that already has its value emits no toggled signal, so the states are settled once
    // more here.
    updateStates();
}

WindowOptions MoreOptionsDialog::options() const
{
    WindowOptions options;
    options.OnlySmaller = OnlySmaller->isChecked();
    options.PreserveTimes = PreserveTimes->isChecked();
    options.ToFolder = ToFolder->isChecked();
    // Trimmed as in updateStates, so a folder of spaces counts as none in both.
    options.OutputFolder = OutputFolder->text().trimmed();
    options.Overwrite = Overwrite->isChecked();
    // The default stays the default on a machine with another number of processors.
    options.Workers = Workers->value() == m_processors ? 0 : Workers->value();
    options.StripLocation = StripLocation->isChecked();
    options.StripAll = StripAll->isChecked();
    options.OtherFormats = OtherFormats->isChecked();
    Sizes->putInto(options);
    return options;
}

// A folder is needed before results can go there. Stripping everything strips the position too.
void MoreOptionsDialog::updateStates()
{
    // Only greyed, not cleared: the switch comes back as it was when StripAll is turned off.
    StripLocation->setEnabled(!StripAll->isChecked());
    const bool toFolder = ToFolder->isChecked();
    OutputFolder->setEnabled(toFolder);
    Overwrite->setEnabled(toFolder);
    // OK waits for a folder only while ToFolder is on; a text of spaces keeps it greyed.
    Buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!toFolder || !OutputFolder->text().trimmed().isEmpty());
}

void MoreOptionsDialog::chooseFolder()
{
    // An empty answer means cancelled or nothing chosen, and keeps the folder already in the
    // field.
    const QString folder = m_dialogs.ChooseFolder(QStringLiteral("请指定输出目录"));
    if (!folder.isEmpty())
        OutputFolder->setText(folder);
}
