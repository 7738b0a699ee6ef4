/*
 * Lists the classifier's labels in a window that is built for each opening and deleted after
 * closing. The constructor loads the labels through indexData() into indexData_; each change of
 * the filter text then runs showRows(), which refills the table from filtered() without asking the
 * classifier again. The open window is found through openWindow(), which closeEvent() clears. The
 * frame is restored at construction and saved at closing under the same name.
 */
#include "Corvix/app/ImageCategoriesWindow.h"

#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/GuruMeditation.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvix {
namespace {

// The QPointer turns null by itself when the window is destroyed without a close event, so show()
// cannot reach a deleted window.
QPointer<ImageCategoriesWindow>& openWindow() {
    static QPointer<ImageCategoriesWindow> window;
    return window;
}

}  // namespace

void ImageCategoriesWindow::show() {
    if (auto* window = openWindow().data()) {
        window->QWidget::show();
        window->raise();
        window->activateWindow();
        return;
    }
    auto* window = new ImageCategoriesWindow;
    openWindow() = window;
    window->QWidget::show();
    window->raise();
    window->activateWindow();
}

ImageCategoriesWindow* ImageCategoriesWindow::windowController() { return openWindow().data(); }

std::optional<std::vector<std::string>> ImageCategoriesWindow::indexData() {
    const auto classifier = installedImageClassifier();
    if (!classifier) return std::nullopt;
    std::string error;
    auto identifiers = classifier->supportedIdentifiers(&error);
    // An empty list without an error text is a valid answer and leaves the table empty, whereas
    // none makes the constructor show the unavailable row. An error text that comes with labels is
    // ignored.
    if (identifiers.empty() && !error.empty()) {
        GuruMeditation::showErrorAlert(Error("Quorvel.ImageClassifier", 1, error));
        return std::nullopt;
    }
    // UTF-8 byte order is code-point order.
    std::sort(identifiers.begin(), identifiers.end());
    // Done after the sort because it would change the order: "a1" comes before "a_b", but "a b"
    // would come before "a1".
    for (auto& identifier : identifiers) std::replace(identifier.begin(), identifier.end(), '_', ' ');
    return identifiers;
}

std::vector<std::string> ImageCategoriesWindow::filtered(const std::vector<std::string>& rows,
                                                         const std::string& searchText) {
    if (searchText.empty()) return rows;
    // Lower-casing through QString also covers letters outside ASCII. "Polar B" finds "polar
    // bear", while "polar_bear" does not, since the rows from indexData() have spaces there.
    const std::string needle = QString::fromStdString(searchText).toLower().toStdString();
    std::vector<std::string> matching;
    for (const auto& row : rows) {
        if (row.find(needle) != std::string::npos) matching.push_back(row);
    }
    return matching;
}

ImageCategoriesWindow::ImageCategoriesWindow() {
    setObjectName(QStringLiteral("ImageCategoriesWindow"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), QSize(kWidth, kHeight));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Comes after the centring, so that the centred position serves as the default and cannot
    // overwrite a restored frame.
    platform::restoreWindowFrame(*this, kAutosaveName);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filterField_ = new QLineEdit(this);
    filterField_->setObjectName(QStringLiteral("filterField"));
    filterField_->setPlaceholderText(QStringLiteral("Filter"));
    filterField_->setClearButtonEnabled(true);
    auto* fieldRow = new QVBoxLayout;
    fieldRow->setContentsMargins(10, 10, 10, 2);
    fieldRow->addWidget(filterField_);
    layout->addLayout(fieldRow);

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("categoriesTable"));
    table_->setColumnCount(1);
    table_->setHeaderLabels({QStringLiteral("Name")});
    table_->setRootIsDecorated(false);
    table_->setSortingEnabled(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->header()->setSectionsClickable(false);
    layout->addWidget(table_, 1);

    // The unavailable text becomes an ordinary row, so the filter applies to it as well and can
    // hide it.
    indexData_ = indexData().value_or(std::vector<std::string>{kUnavailableRow});
    connect(filterField_, &QLineEdit::textChanged, this, [this] { showRows(); });
    // Reads both filterField_ and table_, so it has to come after their creation; setting up the
    // connection alone fills nothing.
    showRows();
}

ImageCategoriesWindow::~ImageCategoriesWindow() = default;

// clear() deletes the old items and the tree takes ownership of the new ones. They are collected
// first and added in one call, which spares the view an update for each row.
void ImageCategoriesWindow::showRows() {
    table_->clear();
    QList<QTreeWidgetItem*> items;
    for (const auto& row : filtered(indexData_, filterField_->text().toStdString())) {
        items.append(new QTreeWidgetItem(QStringList{QString::fromStdString(row)}));
    }
    table_->addTopLevelItems(items);
}

std::vector<std::string> ImageCategoriesWindow::indexContentFiltered() const {
    std::vector<std::string> rows;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) rows.push_back(table_->topLevelItem(i)->text(0).toStdString());
    return rows;
}

// The frame is saved while the window still exists. Clearing the pointer here and not at the later
// deletion keeps a show() in between from raising a window that is about to go.
void ImageCategoriesWindow::closeEvent(QCloseEvent* event) {
    platform::saveWindowFrame(*this, kAutosaveName);
    // The next opening builds a new window and reads the labels again.
    if (openWindow().data() == this) openWindow() = nullptr;
    QWidget::closeEvent(event);
}

}  // namespace corvix
