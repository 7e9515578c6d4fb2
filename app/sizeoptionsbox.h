#pragma once

#include "settings/settings.h"

#include <QGroupBox>

class QCheckBox;
class QSpinBox;

// The sizes part of "更多选项": a size that keeps the proportions instead of the stretch (inside
// the width and height fields, or the long edge), a size limit, a least gain, the smaller
// coding. Each off by default; a number is kept only while its switch is on.
class SizeOptionsBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit SizeOptionsBox(QWidget *parent = nullptr);

    void setOptions(const WindowOptions &options);
    // Sets the members of `options` this box edits.
    void putInto(WindowOptions &options) const;

    QCheckBox *FitProportions;
    QCheckBox *LongEdge;
    QSpinBox *LongEdgePixels;
    QCheckBox *NoEnlarge;
    QCheckBox *MaxSize;
    QSpinBox *MaxKilobytes;
    QCheckBox *MinGain;
    QSpinBox *MinGainPercent;
    QCheckBox *Optimize;

private:
    void updateStates();
};
