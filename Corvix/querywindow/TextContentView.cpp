/*
 * Edits the words and options of a content search, either as a framed row or as the body of a
 * modal dialog with Remove, Cancel and OK. Fields and toggles write straight to the shared
 * command, so an edit is in it before OK is pressed. The dialog therefore keeps a copy from before
 * the edits and writes it back on cancel. Button clicks go from the view to ContentSearchVC, which
 * calls the handler for OK and Remove but not for Cancel, then saves the window frame and closes.
 */
#include "Corvix/querywindow/TextContentView.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/querywindow/CommandRowControls.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace corvix {

namespace {

constexpr int kLabelWidth = 170;
constexpr int kButtonWidth = 80;

QLabel* symbolLabel(const char* symbol, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(platform::symbolIcon(symbol).pixmap(16, 16));
    return label;
}

}  // namespace

// The three buttons are made only in the window form and stay null otherwise. windowController is
// null for the row, and also in a window that was asked for with testInWindow alone.
struct TextContentView::Controls {
    std::shared_ptr<ContentSearchCommand> command;
    ContentSearchVC* windowController = nullptr;
    bool inWindow = false;
    QLineEdit* contains = nullptr;
    QLineEdit* excludes = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* ok = nullptr;
};

TextContentView::TextContentView(std::shared_ptr<ContentSearchCommand> command, std::function<void()> didChange,
                                 double leftOffset, QWidget* parent)
    : TextContentView(nullptr, std::move(command), false, std::move(didChange), parent) {
    // Added to the margin the other constructor has set: an offset of 30 gives 12 + 30 = 42.
    // paintEvent() takes the 12 off again to find the left edge of the frame.
    auto margins = layout()->contentsMargins();
    margins.setLeft(margins.left() + static_cast<int>(leftOffset));
    layout()->setContentsMargins(margins);
}

TextContentView::TextContentView(ContentSearchVC* windowController, std::shared_ptr<ContentSearchCommand> command,
                                 bool testInWindow, std::function<void()> didChange, QWidget* parent)
    : QWidget(parent), controls_(std::make_unique<Controls>()) {
    controls_->command = command;
    controls_->windowController = windowController;
    controls_->inWindow = testInWindow || windowController;
    setObjectName(controls_->inWindow ? "textContentWindowView" : "textContentRow");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(12, 12, 12, 12);
    // The lambdas below capture this plain reference, so they rely on the command being kept
    // alive; controls_->command holds a share in it.
    ContentSearchCommand& edited = *command;
    // Every edit also re-decides the buttons.
    auto afterEdit = [this, didChange = std::move(didChange)] {
        updateButtons();
        if (didChange) didChange();
    };

    auto* contains = new CommandRowWidget(command, afterEdit, this);
    contains->rowLayout()->addWidget(symbolLabel("text.document", contains));
    contains->addLabel(kContainsTitle)->setMinimumWidth(kLabelWidth);
    controls_->contains = contains->addField("", 0, [&edited] { return edited.wordsToSearchForString(); },
                                             [&edited](const std::string& text) { edited.setWordsToSearchForString(text); });
    controls_->contains->setObjectName("wordsToSearchFor");
    controls_->contains->setMinimumWidth(260);
    // The buttons follow changes made elsewhere too.
    contains->addRefresher([this] { updateButtons(); });
    layout->addWidget(contains);

    auto* excludes = new CommandRowWidget(command, afterEdit, this);
    excludes->rowLayout()->addWidget(symbolLabel("text.document.fill", excludes));
    excludes->addLabel(kExcludesTitle)->setMinimumWidth(kLabelWidth);
    controls_->excludes = excludes->addField("", 0, [&edited] { return edited.wordsToExcludeString(); },
                                             [&edited](const std::string& text) { edited.setWordsToExcludeString(text); });
    controls_->excludes->setObjectName("wordsToExclude");
    controls_->excludes->setMinimumWidth(260);
    layout->addWidget(excludes);

    auto* options = new CommandRowWidget(command, afterEdit, this);
    options->rowLayout()->addStretch(1);
    options->addToggle("All Words", [&edited] { return edited.allWords(); }, [&edited](bool on) { edited.setAllWords(on); });
    options->addToggle("Case Sensitive", [&edited] { return edited.caseSensitive(); },
                       [&edited](bool on) { edited.setCaseSensitive(on); });
    options->addToggle("Whole Words", [&edited] { return edited.wholeWord(); }, [&edited](bool on) { edited.setWholeWord(on); });
    options->addToggle("Binary Files", [&edited] { return edited.searchBinaryFiles(); },
                       [&edited](bool on) { edited.setSearchBinaryFiles(on); });
    options->addToggle("Use OCR", [&edited] { return edited.useOCR(); }, [&edited](bool on) { edited.setUseOCR(on); });
    options->rowLayout()->addStretch(1);
    layout->addWidget(options);

    auto* hint = new QLabel(kHint, this);
    hint->setObjectName("textContentHint");
    hint->setContentsMargins(0, 5, 0, 0);
    hint->setAlignment(Qt::AlignHCenter);
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::Disabled, QPalette::WindowText));
    hint->setPalette(secondary);
    layout->addWidget(hint);

    // The row form ends here, so ok stays null and updateButtons() returns early for it.
    if (!controls_->inWindow) return;
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(10, 10, 10, 10);
    const auto makeButton = [this, buttons](const char* title, const char* name) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        button->setMinimumWidth(kButtonWidth);
        // Push buttons in a dialog are auto-default otherwise, and Enter would then press the one
        // with the focus, such as Remove, instead of OK.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    controls_->remove = makeButton("Remove", "removeButton");
    buttons->addStretch(1);
    controls_->cancel = makeButton("Cancel", "cancelButton");
    controls_->ok = makeButton("OK", "okButton");
    controls_->ok->setDefault(true);
    layout->addLayout(buttons);
    connect(controls_->remove, &QPushButton::clicked, this, [this] {
        // Set here as well as in removeAction(), so that the mark is made without a controller
        // too.
        controls_->command->setRemoveCommand(true);
        if (controls_->windowController) controls_->windowController->removeAction();
    });
    connect(controls_->cancel, &QPushButton::clicked, this, [this] {
        if (controls_->windowController) controls_->windowController->cancelAction();
    });
    connect(controls_->ok, &QPushButton::clicked, this, [this] {
        if (controls_->windowController) controls_->windowController->okAction();
    });
    updateButtons();
}

TextContentView::~TextContentView() = default;

const std::shared_ptr<ContentSearchCommand>& TextContentView::command() const { return controls_->command; }
bool TextContentView::inWindow() const { return controls_->inWindow; }
QLineEdit* TextContentView::containsField() const { return controls_->contains; }
QLineEdit* TextContentView::excludesField() const { return controls_->excludes; }
QPushButton* TextContentView::removeButton() const { return controls_->remove; }
QPushButton* TextContentView::cancelButton() const { return controls_->cancel; }
QPushButton* TextContentView::okButton() const { return controls_->ok; }

void TextContentView::updateButtons() {
    // ok is the last button made, so once it is set remove is set too; a call that comes earlier
    // in the constructor does nothing.
    if (!controls_->inWindow || !controls_->ok) return;
    // Remove needs a command that existed before; OK needs words to search for, and words to
    // exclude alone do not enable it.
    controls_->remove->setEnabled(controls_->command->wasExistingCommand());
    controls_->ok->setEnabled(!controls_->command->wordsToSearchForString().empty());
}

void TextContentView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The frame marks the inline editor; in a window the window is the frame.
    if (controls_->inWindow) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.15f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    // The frame starts where the offset ends: with a left margin of 42 it begins at 0.5 + 42 - 12
    // = 30.5. The halves put the one-pixel line on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5 + layout()->contentsMargins().left() - 12, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(frame, 8, 8);
}

void TextContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window opens with the insertion point in the first field.
    if (controls_->inWindow) controls_->contains->setFocus(Qt::OtherFocusReason);
}

// The window lives on the stack: exec() returns once dismiss() has closed it, and a handler called
// for OK or Remove has run by then.
void ContentSearchVC::run(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command, Handler handler) {
    ContentSearchVC window(rootWindow, std::move(command), std::move(handler));
    window.exec();
}

// original_ is copied from command_, so command_ has to be declared first in the class, as members
// are initialised in declaration order. The command must not be null.
ContentSearchVC::ContentSearchVC(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command, Handler handler)
    : QDialog(rootWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      command_(std::move(command)),
      original_(std::static_pointer_cast<ContentSearchCommand>(command_->copy())),
      handler_(std::move(handler)) {
    setWindowTitle(kTitle);
    setObjectName("textSearchWindow");
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new TextContentView(this, command_, false, nullptr, this);
    layout->addWidget(view_);
    resize(640, 380);
    if (const auto* screen = rootWindow ? rootWindow->screen() : QGuiApplication::primaryScreen()) {
        // Back from the centre by half of 640 by 380. On a free area of 1920 by 1080 at the origin
        // the centre is (959, 539), so the corner goes to (639, 349).
        move(screen->availableGeometry().center() - QPoint(320, 190));
    }
    // Comes last, so that a stored frame replaces the default size and position.
    platform::restoreWindowFrame(*this, kFrameName);
}

ContentSearchVC::~ContentSearchVC() = default;

// The base class versions are called by name: a plain reject() would reach the override below,
// which calls cancelAction() and so comes back here without end.
void ContentSearchVC::dismiss(bool accepted) {
    platform::saveWindowFrame(*this, kFrameName);
    if (accepted) QDialog::accept();
    else QDialog::reject();
}

// The command is marked before the handler sees it. The dialog closes as accepted, so its result
// does not tell Remove from OK; the mark on the command does.
void ContentSearchVC::removeAction() {
    command_->setRemoveCommand(true);
    if (handler_) handler_(command_);
    dismiss(true);
}

void ContentSearchVC::cancelAction() {
    // The window edited the command itself: put back what it held.
    command_->setWordsToSearchForString(original_->wordsToSearchForString());
    // Restored value by value because the command object is shared: pointing command_ at the copy
    // would leave the edits with its other holders. An option added to the view needs a line here
    // as well.
    command_->setWordsToExcludeString(original_->wordsToExcludeString());
    command_->setAllWords(original_->allWords());
    command_->setCaseSensitive(original_->caseSensitive());
    command_->setWholeWord(original_->wholeWord());
    command_->setSearchBinaryFiles(original_->searchBinaryFiles());
    command_->setUseOCR(original_->useOCR());
    dismiss(false);
}

void ContentSearchVC::okAction() {
    // As the OK button: nothing to search for, nothing to hand over.
    if (command_->wordsToSearchForString().empty()) return;
    if (handler_) handler_(command_);
    dismiss(true);
}

// Qt calls this for the Escape key, which therefore undoes the edits just as the Cancel button
// does.
void ContentSearchVC::reject() { cancelAction(); }

}  // namespace corvix
