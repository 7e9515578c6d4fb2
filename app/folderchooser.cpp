#include "folderchooser.h"

#include "common/filename.h"
#include "dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

FolderChooser::FolderChooser(const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_title(new QLabel(title, this))
    , m_model(new QFileSystemModel(this))
    , m_tree(new QTreeView(this))
{
    setWindowTitle(QStringLiteral("浏览文件夹"));
    m_title->setWordWrap(true);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    m_model->setRootPath(QDir::rootPath());
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    // Opens on the user's home folder, the place most pictures are found from.
    const QModelIndex home = m_model->index(QDir::homePath());
    m_tree->setCurrentIndex(home);
    m_tree->scrollTo(home);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(320, 400);
}

QString FolderChooser::chosenFolder() const
{
    const QModelIndex chosen = m_tree->currentIndex();
    // The model decodes names lossily: a folder named in GBK would name no folder.
    return chosen.isValid() ? RecoverFileName(QDir::toNativeSeparators(m_model->filePath(chosen)))
                            : QString();
}

namespace {

// The events after which the window manager's frame has been seen to become known (it may come
// with no event of its own).
bool framingMayHaveChanged(QEvent::Type type)
{
    return type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate ||
           type == QEvent::UpdateRequest;
}

} // namespace

// Centred when shown, and once more when the window manager has added its frame, which changes
// the size the middle is reckoned from.
bool FolderChooser::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::Show) {
        m_centredInFrame = false;
        centre();
    } else if (isVisible() && !m_centredInFrame && framingMayHaveChanged(event->type()) &&
               frameGeometry() != geometry()) {
        m_centredInFrame = true;
        centre();
    }
    return handled;
}

void FolderChooser::centre()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(CentredTopLeft(screen->availableGeometry(), frameGeometry().size()));
}
