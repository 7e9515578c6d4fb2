/*
 * Shows the size members of WindowOptions as switches, some with a number beside them. For those a
 * stored 0 means the switch is off, so setOptions reads switch and number from one member and
 * putInto folds them back into it. updateStates greys what the switches leave unused; it runs when
 * one of the governing switches is toggled and at the end of setOptions.
 */
#include "sizeoptionsbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSpinBox>

namespace {

// What a number starts at when its switch is first turned on.
constexpr int kLongEdge = 1280;
constexpr int kMaxKilobytes = 200;
constexpr int kMinGain = 2;

QSpinBox *spinBox(QWidget *parent, int least, int most, const QString &suffix)
{
    auto *box = new QSpinBox(parent);
    box->setRange(least, most);
    box->setSuffix(suffix);
    return box;
}

} // namespace

SizeOptionsBox::SizeOptionsBox(QWidget *parent)
    : QGroupBox(QStringLiteral("尺寸和大小"), parent)
{
    FitProportions = new QCheckBox(QStringLiteral("按比例缩放"), this);
    FitProportions->setToolTip(QStringLiteral(
        "不保留原始大小时，缩放到宽度和高度以内，保持比例，不变形（按照片的显示方向）"));
    LongEdge = new QCheckBox(QStringLiteral("长边"), this);
    LongEdge->setToolTip(
        QStringLiteral("不保留原始大小时，长边缩放到这么多像素，保持比例；不用宽度和高度"));
    // The three number ranges start at 1, because a 0 would be stored as a switch turned off.
    LongEdgePixels = spinBox(this, 1, 65500, QStringLiteral(" 像素"));
    NoEnlarge = new QCheckBox(QStringLiteral("不放大"), this);
    NoEnlarge->setToolTip(QStringLiteral("已在目标尺寸以内的图片保持原始大小"));
    MaxSize = new QCheckBox(QStringLiteral("文件不超过"), this);
    MaxSize->setToolTip(QStringLiteral(
        "取能满足的最高画质（不超过所选画质）；画质为 1 仍超出的图片算失败，保持原样"));
    MaxKilobytes = spinBox(this, 1, 1024 * 1024, QStringLiteral(" KB"));
    MinGain = new QCheckBox(QStringLiteral("至少变小"), this);
    MinGain->setToolTip(QStringLiteral("变小不足这个比例的图片保持原样，再次压缩不会越压越差"));
    MinGainPercent = spinBox(this, 1, 99, QStringLiteral(" %"));
    Optimize = new QCheckBox(QStringLiteral("更小的编码（画质不变）"), this);
    Optimize->setToolTip(QStringLiteral("最优哈夫曼表：文件更小，像素完全相同"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(FitProportions, 0, 0, 1, 2);
    layout->addWidget(LongEdge, 1, 0);
    layout->addWidget(LongEdgePixels, 1, 1);
    layout->addWidget(NoEnlarge, 2, 0, 1, 2);
    layout->addWidget(MaxSize, 3, 0);
    layout->addWidget(MaxKilobytes, 3, 1);
    layout->addWidget(MinGain, 4, 0);
    layout->addWidget(MinGainPercent, 4, 1);
    layout->addWidget(Optimize, 5, 0, 1, 2);
    // The empty third column takes the spare width, so the numbers stay next to their switches.
    layout->setColumnStretch(2, 1);

    // The enabled states depend on these four switches; NoEnlarge and Optimize govern no other
    // control.
    for (QCheckBox *box : {FitProportions, LongEdge, MaxSize, MinGain})
        connect(box, &QCheckBox::toggled, this, &SizeOptionsBox::updateStates);
    setOptions({});
}

void SizeOptionsBox::setOptions(const WindowOptions &options)
{
    FitProportions->setChecked(options.FitProportions);
    LongEdge->setChecked(options.LongEdge > 0);
    // With the switch off the number still gets a usable start: a stored 0 leaves LongEdge
    // unchecked and shows 1280, a stored 1600 checks it and shows 1600.
    LongEdgePixels->setValue(options.LongEdge > 0 ? options.LongEdge : kLongEdge);
    NoEnlarge->setChecked(options.NoEnlarge);
    MaxSize->setChecked(options.MaxKilobytes > 0);
    MaxKilobytes->setValue(options.MaxKilobytes > 0 ? options.MaxKilobytes : kMaxKilobytes);
    MinGain->setChecked(options.MinGain > 0);
    MinGainPercent->setValue(options.MinGain > 0 ? options.MinGain : kMinGain);
    Optimize->setChecked(options.Optimize);
    updateStates();
}

void SizeOptionsBox::putInto(WindowOptions &options) const
{
    // The long edge wins when both are checked, as the fit keeps its check while greyed: with 1600
    // pixels the result is LongEdge 1600 and FitProportions false.
    options.FitProportions = FitProportions->isChecked() && !LongEdge->isChecked();
    options.LongEdge = LongEdge->isChecked() ? LongEdgePixels->value() : 0;
    options.NoEnlarge = NoEnlarge->isChecked();
    options.MaxKilobytes = MaxSize->isChecked() ? MaxKilobytes->value() : 0;
    options.MinGain = MinGain->isChecked() ? MinGainPercent->value() : 0;
    options.Optimize = Optimize->isChecked();
}

// One size at a time: the long edge leaves the width and height, and so the fit, aside.
void SizeOptionsBox::updateStates()
{
    FitProportions->setEnabled(!LongEdge->isChecked());
    LongEdgePixels->setEnabled(LongEdge->isChecked());
    // Not enlarging has a meaning only beside a proportional size, so it needs one of the two
    // switches.
    NoEnlarge->setEnabled(FitProportions->isChecked() || LongEdge->isChecked());
    MaxKilobytes->setEnabled(MaxSize->isChecked());
    MinGainPercent->setEnabled(MinGain->isChecked());
}
