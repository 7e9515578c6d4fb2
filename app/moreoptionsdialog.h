#pragma once

#include "settings/settings.h"

#include <QDialog>

class ButtonEdit;
class Dialogs;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QSpinBox;
class SizeOptionsBox;

// "更多选项": the switches beyond the window's own fields, each off by default so that a run is
// as without them until the user asks. It edits a WindowOptions value; the window keeps and
// saves it.
//
// To add an option: a member in WindowOptions with its key in the settings (settings.cpp), its
// control here (made in the function of its group, read and written in setOptions and options),
// and its effect on the job or the run in TF_Compression::jobOptions or runServices.
class MoreOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // `dialogs` asks for the output folder; `processors` is what "同时处理" offers at most and
    // shows for the default.
    MoreOptionsDialog(Dialogs &dialogs, int processors, QWidget *parent = nullptr);

    void setOptions(const WindowOptions &options);
    WindowOptions options() const;

    QCheckBox *OnlySmaller;
    QCheckBox *ToFolder;
    ButtonEdit *OutputFolder;
    QCheckBox *Overwrite;
    QCheckBox *PreserveTimes;
    QSpinBox *Workers;
    QCheckBox *StripLocation;
    QCheckBox *StripAll;
    QCheckBox *OtherFormats;
    SizeOptionsBox *Sizes;
    QDialogButtonBox *Buttons;

private:
    QGroupBox *makeResults();
    QGroupBox *makeMetadata();
    QGroupBox *makeFormats();
    QGroupBox *makeSpeed();
    void updateStates();
    void chooseFolder();

    Dialogs &m_dialogs;
    const int m_processors;
};
