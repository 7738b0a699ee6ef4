/*
 * Offers two ways of picking files: a table that accepts drops and a file chooser. Each drag event
 * goes through answer, which reduces the data to its first local path and lets the caller's
 * handler decide: validateDrop during the drag, acceptDrop at the drop. chooseItems blocks in its
 * own dialog and returns paths cleaned by QDir::cleanPath, as the dropped ones are.
 */
#include "platform/ui/FileDropTable.h"

#include "platform/ui/DraggedURLs.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QListView>
#include <QTreeView>

namespace platform {

FileDropTable::FileDropTable(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    auto* deleteShortcut = new QAction(this);
    deleteShortcut->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    deleteShortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(deleteShortcut, &QAction::triggered, this, [this] {
        // Read when the action fires, so the owner can set or replace it after construction.
        if (deleteSelected) deleteSelected();
    });
    addAction(deleteShortcut);
}

void FileDropTable::dragEnterEvent(QDragEnterEvent* event) { answer(event, validateDrop); }
// Asked again at each move, so validateDrop can run many times in one drag, with no drop at the
// end of it.
void FileDropTable::dragMoveEvent(QDragMoveEvent* event) { answer(event, validateDrop); }
void FileDropTable::dropEvent(QDropEvent* event) { answer(event, acceptDrop); }

void FileDropTable::answer(QDropEvent* event, const DropHandler& handler) {
    if (handler && handler(draggedFilePath(event->mimeData()))) {
        // Reports a link to the drag's source, whatever action it proposed, so a source that
        // offers a move is not told that its file was moved.
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

std::vector<std::string> chooseItems(QWidget* parent, const QString& title, ChooserMode mode, bool several,
                                     bool showHidden, const ChooserCheckBox* checkBox) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (showHidden) dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (mode == ChooserMode::folders) {
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setFileMode(QFileDialog::Directory);
        // The non-native chooser takes several folders once its lists allow it.
        if (several) {
            // Done after setFileMode, which sets the selection mode of these views itself.
            for (auto* list : dialog.findChildren<QListView*>()) {
                list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
            for (auto* tree : dialog.findChildren<QTreeView*>()) {
                tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
        }
    } else {
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (checkBox) {
        // The non-native chooser lays itself out in a grid: the box takes a row of its own.
        auto* box = new QCheckBox(checkBox->title, &dialog);
        box->setObjectName("chooserCheckBox");
        box->setChecked(checkBox->checked);
        // Connected after setChecked, so the initial state does not run toggled.
        if (checkBox->toggled) QObject::connect(box, &QCheckBox::toggled, &dialog, checkBox->toggled);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // Rows count from 0, so rowCount is the first free one: in a grid of 4 rows and 3
            // columns the box goes to row 4 and spans all 3 columns.
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        } else if (dialog.layout()) {
            dialog.layout()->addWidget(box);
        }
    }
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const auto& file : dialog.selectedFiles()) chosen.push_back(QDir::cleanPath(file).toStdString());
    return chosen;
}

}  // namespace platform
