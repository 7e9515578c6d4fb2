// The designed window: which control sits where, with what caption, state and tab order.
#include "tf_compression.h"

#include "dialogs.h"

#include "widgets/bevelpanel.h"
#include "widgets/buttonedit.h"
#include "widgets/colourswatch.h"
#include "widgets/filegrid.h"
#include "widgets/linklabel.h"
#include "widgets/logbox.h"
#include "widgets/numericedit.h"
#include "widgets/previewbox.h"
#include "widgets/progressbar.h"

#include "common/compressionjob.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

namespace {

// One row of the fixed layout. placeControls walks the rows to nest and position the controls, and
// childrenInOrder reads the same rows to find what a container holds, so the order of rows also
// decides stacking and, where tabOrders is silent, focus.
struct Placement
{
    // Must equal the object name given in createControls, since the control is looked up by it.
    const char *name;
    const char *parent; // nullptr: the window
    // Pixels relative to the parent, not the window: edt_Height at 45,19 inside grp1 at 424,49
    // ends up at 469,68 in Panel2.
    int left, top, width, height;
};

// Declaration order; later siblings lie above earlier ones.
const Placement placements[] = {
    {"Panel2", nullptr, 0, 0, 728, 459},
    {"StaticText1", "Panel2", 18, 392, 217, 17},
    {"grp1", "Panel2", 424, 49, 281, 88},
    {"Label1", "grp1", 18, 22, 24, 13},
    {"Label2", "grp1", 90, 22, 24, 13},
    {"Label3", "grp1", 171, 21, 39, 13},
    {"Button_Print", "Panel2", 429, 13, 64, 23},
    {"Button_Close", "Panel2", 501, 13, 64, 23},
    {"cxRadioButton1", "Panel2", 16, 8, 113, 17},
    {"cxRadioButton2", "Panel2", 16, 32, 113, 17},
    {"edt_Files", "Panel2", 88, 7, 321, 21},
    {"edt_Dir", "Panel2", 88, 31, 321, 21},
    {"GroupBox1", "Panel2", 16, 64, 393, 321},
    {"cxProgressBar1", "Panel2", 78, 390, 331, 21},
    {"cxTreeList1", "GroupBox1", 2, 15, 389, 304},
    {"Label4", "Panel2", 19, 435, 390, 13},
    {"edt_Height", "grp1", 45, 19, 36, 21},
    {"edt_width", "grp1", 125, 18, 44, 21},
    {"edt_Compression", "grp1", 213, 18, 46, 21},
    {"cxButton1", "grp1", 37, 62, 54, 21},
    {"cxButton2", "grp1", 101, 62, 54, 21},
    {"cxMemo1", "Panel2", 488, 456, 249, 214},
    {"cxCheckBox2", "grp1", 138, 42, 121, 21},
    {"GroupBox2", "Panel2", 424, 208, 289, 242},
    {"Image1", "GroupBox2", 2, 15, 285, 225},
    {"Image2", nullptr, 112, 0, 577, 397},
    {"cxCheckBox1", "grp1", 18, 42, 121, 21},
    {"Label5", "Panel2", 19, 416, 398, 13},
    {"GroupBox3", "Panel2", 424, 136, 281, 68},
    {"cxCheckBox3", "GroupBox3", 2, 0, 79, 21},
    {"edt_FontStr", "GroupBox3", 40, 17, 233, 21},
    {"Label6", "GroupBox3", 10, 22, 24, 13},
    {"Label7", "GroupBox3", 10, 42, 24, 13},
    {"edt_Left", "GroupBox3", 41, 38, 28, 21},
    {"edt_Top", "GroupBox3", 91, 38, 31, 21},
    {"Label8", "GroupBox3", 70, 42, 18, 13},
    {"Label9", "GroupBox3", 124, 42, 29, 13},
    {"edt_Size", "GroupBox3", 155, 38, 36, 21},
    {"Panel1", "GroupBox3", 232, 38, 32, 21},
    {"Label10", "GroupBox3", 204, 42, 29, 13},
    // Beyond the designed window: beside 压缩 and 关闭, and a status line below the rest.
    {"Button_Stop", "Panel2", 573, 13, 64, 23},
    {"Button_More", "Panel2", 645, 13, 68, 23},
    {"Label_Summary", "Panel2", 19, 453, 694, 14},
};

// A control without a row gets no text from setCaptions; Label_Summary is one.
struct Caption
{
    const char *name;
    QString text;
};

// Has to be defined before captions: globals of one source file are initialised in order of
// definition, and Label4's caption is built from this string. The macro must expand to a string
// literal, which QStringLiteral requires.
const QString makerUrl = QStringLiteral(CORVANE_MAKER_URL);

const Caption captions[] = {
    {"StaticText1", QStringLiteral("处理进度：")},
    {"grp1", QStringLiteral("图片压缩参数设置")},
    {"Label1", QStringLiteral("高度")},
    {"Label2", QStringLiteral("宽度")},
    {"Label3", QStringLiteral("压缩率")},
    {"Button_Print", QStringLiteral("压缩")},
    {"Button_Close", QStringLiteral("关闭")},
    {"cxRadioButton1", QStringLiteral("选择文件")},
    {"cxRadioButton2", QStringLiteral("选择目录")},
    {"GroupBox1", QStringLiteral("文件列表")},
    {"Label4", QStringLiteral("更多的Corvane请详见：") + makerUrl},
    {"cxButton1", QStringLiteral("保存设置")},
    {"cxButton2", QStringLiteral("恢复默认")},
    {"cxCheckBox2", QStringLiteral("备份原文件")},
    {"GroupBox2", QStringLiteral("预览")},
    {"cxCheckBox1", QStringLiteral("保留原始大小")},
    {"Label5", QStringLiteral("联系方式：010-5555-0100（示例），400-000-0000（示例）")},
    {"cxCheckBox3", QStringLiteral("添加字体")},
    {"Label6", QStringLiteral("文字")},
    {"Label7", QStringLiteral("左")},
    {"Label8", QStringLiteral("右")},
    {"Label9", QStringLiteral("大小")},
    {"Label10", QStringLiteral("颜色")},
    {"Button_Stop", QStringLiteral("停止")},
    {"Button_More", QStringLiteral("更多选项…")},
};

// Each name must belong to a QLabel, because setCaptions uses the result of the typed lookup
// without testing it.
const char *const rightAligned[] = {"Label1", "Label2", "Label3", "Label6",
                                    "Label7", "Label8", "Label9", "Label10"};

// Overrides the placement order for one container. The entries may be controls or further
// containers, which appendFocusChain opens up in place.
struct TabOrder
{
    const char *container;
    std::vector<const char *> order;
};

// A row here replaces the placement order entirely, so a child left out, such as Label4 in Panel2,
// gets no place in the chain. GroupBox1 and GroupBox2 have no row and fall back on their
// placements.
const TabOrder tabOrders[] = {
    {"Panel2",
     {"StaticText1", "grp1", "Button_Print", "Button_Close", "Button_Stop", "Button_More",
      "cxRadioButton1", "cxRadioButton2", "edt_Files", "edt_Dir", "GroupBox1", "cxProgressBar1",
      "cxMemo1", "GroupBox2", "GroupBox3"}},
    {"grp1",
     {"edt_Height", "edt_width", "edt_Compression", "cxButton1", "cxButton2", "cxCheckBox2",
      "cxCheckBox1"}},
    {"GroupBox3", {"cxCheckBox3", "edt_FontStr", "edt_Left", "edt_Top", "edt_Size", "Panel1"}},
};

// The order in which `container`'s controls take the focus: its own tab order, else the order of
// placement.
std::vector<const char *> childrenInOrder(const char *container)
{
    // The first matching row wins, and the result is never merged with the placements.
    for (const TabOrder &tabOrder : tabOrders) {
        if (qstrcmp(tabOrder.container, container) == 0)
            return tabOrder.order;
    }
    std::vector<const char *> children;
    for (const Placement &placement : placements) {
        // qstrcmp accepts null, so the rows that lie directly on the window (Panel2 and Image2)
        // simply don't match.
        if (qstrcmp(placement.parent, container) == 0)
            children.push_back(placement.name);
    }
    // Empty for a plain control, which is how appendFocusChain recognises a leaf.
    return children;
}

// Walks depth first and adds only leaves, so a container is replaced by its contents. From Panel2
// the chain begins StaticText1, edt_Height, edt_width: grp1 itself doesn't appear. The recursion
// ends because the tables nest without cycles.
void appendFocusChain(const char *name, std::vector<const char *> &chain)
{
    const std::vector<const char *> children = childrenInOrder(name);
    if (children.empty())
        chain.push_back(name);
    for (const char *child : children)
        appendFocusChain(child, chain);
}

// QWidget has no common caption property, so the control's kind picks the setter. Radio buttons,
// check boxes and push buttons all go through QAbstractButton. A null control or one of another
// kind is silently left alone.
void setCaption(QWidget *control, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(control))
        group->setTitle(text);
}

// The object name is what ties a control to the tables, so it must match them exactly. The window
// is the first parent of each control and owns it until placeControls hands it to its container.
template<typename Control>
Control *make(QWidget *window, const char *name)
{
    auto *control = new Control(window);
    control->setObjectName(QLatin1String(name));
    return control;
}

} // namespace

// Must run before the other layout steps, which find the controls by name. m_list and m_proxy have
// to be set by then, as the grid takes them here.
void TF_Compression::createControls()
{
    Panel2 = make<BevelPanel>(this, "Panel2");
    StaticText1 = make<QLabel>(this, "StaticText1");
    grp1 = make<QGroupBox>(this, "grp1");
    Label1 = make<QLabel>(this, "Label1");
    Label2 = make<QLabel>(this, "Label2");
    Label3 = make<QLabel>(this, "Label3");
    Button_Print = make<QPushButton>(this, "Button_Print");
    Button_Close = make<QPushButton>(this, "Button_Close");
    cxRadioButton1 = make<QRadioButton>(this, "cxRadioButton1");
    cxRadioButton2 = make<QRadioButton>(this, "cxRadioButton2");
    edt_Files = make<ButtonEdit>(this, "edt_Files");
    edt_Dir = make<ButtonEdit>(this, "edt_Dir");
    GroupBox1 = make<QGroupBox>(this, "GroupBox1");
    cxProgressBar1 = make<ProgressBar>(this, "cxProgressBar1");
    // Built without make(), whose constructor call passes only the parent.
    cxTreeList1 = new FileGrid(m_list, m_proxy, this);
    cxTreeList1->setObjectName(QStringLiteral("cxTreeList1"));
    Label4 = make<LinkLabel>(this, "Label4");
    edt_Height = make<NumericEdit>(this, "edt_Height");
    edt_width = make<NumericEdit>(this, "edt_width");
    edt_Compression = make<NumericEdit>(this, "edt_Compression");
    cxButton1 = make<QPushButton>(this, "cxButton1");
    cxButton2 = make<QPushButton>(this, "cxButton2");
    cxMemo1 = make<LogBox>(this, "cxMemo1");
    cxCheckBox2 = make<QCheckBox>(this, "cxCheckBox2");
    // The menu and the two dialogs have no placement row, so they keep the window as parent. The
    // actions N1 and N2 belong to the menu.
    PopupMenu1 = make<QMenu>(this, "PopupMenu1");
    N1 = PopupMenu1->addAction(QStringLiteral("添加"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("删除"));
    N2->setObjectName(QStringLiteral("N2"));
    OpenDialog1 = make<QFileDialog>(this, "OpenDialog1");
    GroupBox2 = make<QGroupBox>(this, "GroupBox2");
    Image1 = make<PreviewBox>(this, "Image1");
    Image2 = make<QLabel>(this, "Image2");
    cxCheckBox1 = make<QCheckBox>(this, "cxCheckBox1");
    Label5 = make<QLabel>(this, "Label5");
    GroupBox3 = make<QGroupBox>(this, "GroupBox3");
    cxCheckBox3 = make<QCheckBox>(this, "cxCheckBox3");
    edt_FontStr = make<QLineEdit>(this, "edt_FontStr");
    Label6 = make<QLabel>(this, "Label6");
    Label7 = make<QLabel>(this, "Label7");
    edt_Left = make<NumericEdit>(this, "edt_Left");
    edt_Top = make<NumericEdit>(this, "edt_Top");
    Label8 = make<QLabel>(this, "Label8");
    Label9 = make<QLabel>(this, "Label9");
    edt_Size = make<NumericEdit>(this, "edt_Size");
    Panel1 = make<ColourSwatch>(this, "Panel1");
    Label10 = make<QLabel>(this, "Label10");
    ColorDialog1 = make<QColorDialog>(this, "ColorDialog1");
    Button_Stop = make<QPushButton>(this, "Button_Stop");
    Button_More = make<QPushButton>(this, "Button_More");
    Label_Summary = make<QLabel>(this, "Label_Summary");
}

// Runs once, after createControls. A second pass would look for nested controls among the window's
// direct children, get null and dereference it.
void TF_Compression::placeControls()
{
    QHash<QString, QWidget *> placed;
    for (const Placement &placement : placements) {
        // Controls not yet placed are still direct children of the window, so there is no need to
        // search the containers already filled.
        auto *control =
            findChild<QWidget *>(QLatin1String(placement.name), Qt::FindDirectChildrenOnly);
        // The parent's row must come before its children's: value() gives null for a name not yet
        // placed, and a null parent would make the control a window of its own.
        control->setParent(placement.parent ? placed.value(QLatin1String(placement.parent)) : this);
        // Comes after setParent, which moves a widget to 0,0 in its new parent.
        control->setGeometry(placement.left, placement.top, placement.width, placement.height);
        placed.insert(QLatin1String(placement.name), control);
    }
}

// The lookups here search the whole tree, so they find controls already nested in group boxes.
void TF_Compression::setCaptions()
{
    for (const Caption &caption : captions)
        setCaption(findChild<QWidget *>(QLatin1String(caption.name)), caption.text);
    for (const char *name : rightAligned)
        findChild<QLabel *>(QLatin1String(name))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The cast gives both list elements the same type. Font and palette are copied, changed and
    // set back, so only these two labels turn bold and blue.
    for (QLabel *label : {static_cast<QLabel *>(Label4), Label5}) {
        QFont bold = font();
        bold.setBold(true);
        label->setFont(bold);
        QPalette blue = label->palette();
        blue.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(blue);
        label->setCursor(Qt::PointingHandCursor);
    }
}

void TF_Compression::setInitialStates()
{
    // A default-constructed job supplies the starting values, so the fields and the job's defaults
    // can't drift apart. constexpr needs those defaults to be compile-time constants.
    constexpr CompressionJob start;
    cxRadioButton1->setChecked(true);
    // Goes with cxRadioButton1 being checked: picking files is the starting mode, so the folder
    // field is off.
    edt_Dir->setEnabled(false);
    edt_Height->setValue(start.Height);
    edt_Height->setEnabled(false);
    edt_width->setValue(start.Width);
    edt_width->setEnabled(false);
    edt_width->setMinimum(1);
    edt_Compression->setValue(start.Quality);
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemo1->hide();
    // The job states this negatively and the check box positively, hence the inversion: NoBackup
    // false gives a checked box.
    cxCheckBox2->setChecked(!start.NoBackup);
    cxCheckBox1->setChecked(start.KeepSize);
    cxCheckBox3->setChecked(true);
    cxCheckBox3->setAutoFillBackground(true); // stands on the group box's frame, as its caption
    edt_Left->setValue(0);
    edt_Top->setValue(0);
    edt_Size->setValue(20);
    Panel1->setColour(Qt::red);
    // Being a later sibling of Panel2, it would cover much of the panel. A child hidden explicitly
    // stays hidden when the window is shown.
    Image2->hide();
    SetUpOpenDialog(*OpenDialog1);
    ColorDialog1->setCurrentColor(m_confirmedColour);
    // With this policy a right click on the grid only emits customContextMenuRequested; a menu
    // appears only if a handler opens it.
    cxTreeList1->setContextMenuPolicy(Qt::CustomContextMenu);
    Button_Stop->setEnabled(false);
    Button_Stop->setToolTip(QStringLiteral("不再开始新的文件，正在处理的文件完成后停止（Esc）"));
}

// Links each leaf to the one before it. The pairs must be set in chain order, since each call puts
// the second control right after the first. Starting at Panel2 leaves out Image2, and starting at
// index 1 makes a chain of one or none a no-op.
void TF_Compression::setTabOrders()
{
    std::vector<const char *> chain;
    appendFocusChain("Panel2", chain);
    for (size_t i = 1; i < chain.size(); ++i) {
        setTabOrder(findChild<QWidget *>(QLatin1String(chain[i - 1])),
                    findChild<QWidget *>(QLatin1String(chain[i])));
    }
}
