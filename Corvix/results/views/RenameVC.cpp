/*
 * Runs a modal dialog that walks through a list of items, renaming each on disk and then
 * substituting its row in the result model. show() creates the window, registers it as the open
 * one and blocks in exec(); askToRename() fills the controls for the current index, and rename()
 * advances that index until the list ends. nameProblemText() is the shared name check: it sets the
 * button's state while the user types and is asked again before the disk is touched. Closing
 * through accept() or reject() passes through done(), which saves the frame and unregisters the
 * window.
 */
#include "Corvix/results/views/RenameVC.h"

#include "platform/foundation/FileRename.h"
#include "platform/ui/Alert.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace corvix {
namespace {

// A QPointer turns null by itself when the window is destroyed, so windowController() does not
// return a dangling pointer.
QPointer<RenameVC>& openWindow() {
    static QPointer<RenameVC> window;
    return window;
}

constexpr int kContentWidth = 500;
constexpr int kButtonMinimumWidth = 80;

QString qText(const std::string& text) { return QString::fromStdString(text); }

std::string failureInformativeText(int error, const std::string& newName) {
    // The general system text would not say which name is taken; other errors use it, for example
    // "Permission denied." for EACCES.
    if (error == EEXIST) return "An item named “" + newName + "” already exists in this folder.";
    return std::string(std::strerror(error)) + ".";
}

}  // namespace

std::optional<std::string> RenameVC::nameProblemText(const std::string& newName) {
    switch (platform::fileNameProblem(newName)) {
    case platform::FileNameProblem::none: return std::nullopt;
    // An optional that holds an empty string still counts as a problem: the button is disabled,
    // but no reason is shown.
    case platform::FileNameProblem::empty: return std::string();
    case platform::FileNameProblem::containsSlash: return "A name can’t contain “/”.";
    case platform::FileNameProblem::containsNul: return "A name can’t contain the NUL character.";
    case platform::FileNameProblem::dotOrDotDot: return "“.” and “..” can’t be used as names.";
    case platform::FileNameProblem::tooLong:
        // The length is counted in UTF-8 bytes, not characters: 200 times "é" is 400 bytes and too
        // long.
        return "The name is too long: " + std::to_string(newName.size()) + " bytes, at most 255.";
    }
    return std::nullopt;
}

RenameVC* RenameVC::windowController() { return openWindow().data(); }

void RenameVC::show(const std::vector<UINodePtr>& targets, const std::shared_ptr<UINodeModel>& model,
                    QWidget* parent) {
    if (auto* open = windowController()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // askToRename() reads the first item without a check, and postItemsRenamed() dereferences the
    // model, so both must exist before the window is made.
    if (targets.empty() || !model) return;
    auto window = std::make_unique<RenameVC>(model, targets, parent);
    // Tells after exec() whether the window still exists. If its parent deleted it meanwhile, the
    // unique_ptr has to let go of the pointer, or the window would be deleted twice; otherwise the
    // unique_ptr deletes it on return.
    const QPointer<RenameVC> alive(window.get());
    openWindow() = window.get();
    window->askToRename();
    window->exec();
    // A parent window that went while the loop ran took its child with it.
    if (!alive) (void)window.release();
}

RenameVC::RenameVC(const std::shared_ptr<UINodeModel>& model, std::vector<UINodePtr> itemsToRename, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      model_(model), itemsToRename_(std::move(itemsToRename)) {
    setObjectName("renameWindow");
    setWindowModality(Qt::ApplicationModal);

    nameField_ = new QLineEdit(this);
    nameField_->setObjectName("newName");
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(20, 20, 20, 0);
    nameRow->addWidget(new QLabel(QStringLiteral("New Name:"), this));
    nameRow->addWidget(nameField_, 1);

    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName("nameProblem");
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    problemLabel_->setStyleSheet(QStringLiteral("color: #b3261e;"));
    problemLabel_->hide();
    auto* problemRow = new QHBoxLayout;
    problemRow->setContentsMargins(20, 4, 20, 0);
    problemRow->addWidget(problemLabel_);

    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName("progress");
    progressLabel_->setTextFormat(Qt::PlainText);
    progressLabel_->setForegroundRole(QPalette::PlaceholderText);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName("cancel");
    cancelButton_->setMinimumWidth(kButtonMinimumWidth);
    // Without auto-default, this button does not become the default when it has the focus, and
    // Return in the name field goes to "Rename".
    cancelButton_->setAutoDefault(false);
    renameButton_ = new QPushButton(QStringLiteral("Rename"), this);
    renameButton_->setObjectName("rename");
    renameButton_->setMinimumWidth(kButtonMinimumWidth);
    renameButton_->setDefault(true);
    auto* buttonRow = new QHBoxLayout;
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    buttonRow->setContentsMargins(margin, margin, margin + 5, margin);
    buttonRow->addWidget(progressLabel_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancelButton_);
    buttonRow->addWidget(renameButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(nameRow);
    layout->addLayout(problemRow);
    layout->addLayout(buttonRow);
    // As wide as the content may be; as high as what it shows (the reason line comes and goes).
    layout->addItem(new QSpacerItem(kContentWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The window follows the layout's size hint, so it grows when the reason appears and shrinks
    // when it goes; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Escape closes the window as the cancel button does (QDialog's reject).
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(renameButton_, &QPushButton::clicked, this, [this] { rename(nameField_->text().toStdString()); });
    connect(nameField_, &QLineEdit::textChanged, this, [this] { nameEdited(); });

    // Centered on the parent's screen, or on the primary one without a parent. adjustSize() comes
    // first because the centering needs the final size, and the saved frame is restored last so
    // that it can override this position.
    if (auto* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
    platform::restoreWindowFrame(*this, kFrameAutosaveName);
}

RenameVC::~RenameVC() {
    // Covers a window destroyed without passing through done(). The comparison leaves the entry
    // alone when another window is registered by then.
    if (openWindow() == this) openWindow() = nullptr;
}

void RenameVC::askToRename() {
    const auto& item = itemsToRename_[currentItemIndex_];
    const std::string name = item->fileURL().lastPathComponent();
    setWindowTitle(qText("Rename \"" + name + "\""));
    nameField_->setPlaceholderText(qText(name));
    nameField_->setText(qText(name));
    const std::size_t of = itemsToRename_.size();
    progressLabel_->setVisible(of >= 2);
    // The index counts from 0, the text from 1: index 0 of 3 items reads "1 of 3". The label is
    // hidden for a single item.
    progressLabel_->setText(QStringLiteral("%1 of %2").arg(currentItemIndex_ + 1).arg(of));
    cancelButton_->setText(of == 1 ? QStringLiteral("Cancel") : QStringLiteral("Stop"));
    // Called explicitly because setText() emits textChanged only when the text differs. If the
    // next item has the very name still in the field, no signal comes.
    nameEdited();
    nameField_->setFocus(Qt::OtherFocusReason);
}

void RenameVC::nameEdited() {
    const auto problem = nameProblemText(nameField_->text().toStdString());
    renameButton_->setEnabled(!problem);
    const bool shown = problem && !problem->empty();
    problemLabel_->setText(shown ? qText(*problem) : QString());
    problemLabel_->setVisible(shown);
    renameButton_->setToolTip(shown ? qText(*problem) : QString());
}

void RenameVC::cancel() { reject(); }

void RenameVC::rename(const std::string& newName) {
    // Needed although the button is disabled for such names, since this method is public. An empty
    // name is refused too, as its problem is an optional holding "". After the last item the index
    // equals the list's size, and further calls do nothing.
    if (currentItemIndex_ >= itemsToRename_.size() || nameProblemText(newName)) return;
    const auto item = itemsToRename_[currentItemIndex_];
    const platform::URL oldURL = item->fileURL();
    // The disk comes first and the model after it, so a failed rename leaves the row untouched. A
    // failure also ends the whole run: the remaining items are not offered, while those already
    // renamed keep their new names.
    if (const int error = platform::renameItem(oldURL.path(), newName); error != 0) {
        platform::showErrorAlert("“" + oldURL.lastPathComponent() + "” could not be renamed to “" + newName + "”.",
                                 failureInformativeText(error, newName), this);
        reject();
        return;
    }
    // An unchanged name moves nothing: the row stays as it is.
    if (newName != oldURL.lastPathComponent()) {
        // The new URL stays in the same folder: "/a/b.txt" renamed to "c.txt" becomes "/a/c.txt".
        postItemsRenamed(item, oldURL.deletingLastPathComponent().appendingPathComponent(newName));
    }
    ++currentItemIndex_;
    if (currentItemIndex_ < itemsToRename_.size()) {
        askToRename();
    } else {
        accept();
    }
}

void RenameVC::postItemsRenamed(const UINodePtr& item, const platform::URL& newURL) {
    // The renamed item gets a new node under the same parent, and the model swaps it in for the
    // old one; the old node's URL is not changed here.
    auto renamed = UINode::make(newURL, item->parent(), item, false, {});
    model_->substituteItems(item, std::move(renamed));
}

// QDialog's accept() and reject() both end here, so the frame is saved however the user closes the
// window. It is unregistered before the base class ends the exec() loop, so a show() from then on
// opens a new window instead of raising this one.
void RenameVC::done(int result) {
    platform::saveWindowFrame(*this, kFrameAutosaveName);
    if (openWindow() == this) openWindow() = nullptr;
    QDialog::done(result);
}

}  // namespace corvix
