#include "Corvix/querywindow/TextContentView.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/querywindow/CommandRowControls.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

struct TextContentView::Controls {
    std::shared_ptr<ContentSearchCommand> command;
};

TextContentView::TextContentView(std::shared_ptr<ContentSearchCommand> command, std::function<void()> didChange,
                                 double leftOffset, QWidget* parent)
    : QWidget(parent), controls_(std::make_unique<Controls>(Controls{command})) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(static_cast<int>(leftOffset), 0, 0, 0);
    layout->setSpacing(6);
    ContentSearchCommand& edited = *command;

    auto* contains = new CommandRowWidget(command, didChange, this);
    contains->addLabel(kContainsTitle)->setMinimumWidth(170);
    contains->addField("", 0, [&edited] { return edited.wordsToSearchForString(); },
                       [&edited](const std::string& text) { edited.setWordsToSearchForString(text); })
        ->setMinimumWidth(260);
    layout->addWidget(contains);

    auto* excludes = new CommandRowWidget(command, didChange, this);
    excludes->addLabel(kExcludesTitle)->setMinimumWidth(170);
    excludes->addField("", 0, [&edited] { return edited.wordsToExcludeString(); },
                       [&edited](const std::string& text) { edited.setWordsToExcludeString(text); })
        ->setMinimumWidth(260);
    layout->addWidget(excludes);

    auto* hint = new QLabel(kHint, this);
    hint->setEnabled(false);
    layout->addWidget(hint);

    auto* options = new CommandRowWidget(command, didChange, this);
    options->addToggle("All Words", [&edited] { return edited.allWords(); }, [&edited](bool on) { edited.setAllWords(on); });
    options->addToggle("Case Sensitive", [&edited] { return edited.caseSensitive(); },
                       [&edited](bool on) { edited.setCaseSensitive(on); });
    options->addToggle("Whole Words", [&edited] { return edited.wholeWord(); }, [&edited](bool on) { edited.setWholeWord(on); });
    options->addToggle("Binary Files", [&edited] { return edited.searchBinaryFiles(); },
                       [&edited](bool on) { edited.setSearchBinaryFiles(on); });
    options->addToggle("Use OCR", [&edited] { return edited.useOCR(); }, [&edited](bool on) { edited.setUseOCR(on); });
    options->rowLayout()->addStretch(1);
    layout->addWidget(options);
}

TextContentView::~TextContentView() = default;

const std::shared_ptr<ContentSearchCommand>& TextContentView::command() const { return controls_->command; }

ContentSearchVC::ContentSearchVC(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command,
                                 std::function<void(const std::shared_ptr<ContentSearchCommand>&)> handler)
    : QDialog(rootWindow),
      command_(std::move(command)),
      original_(std::static_pointer_cast<ContentSearchCommand>(command_->copy())),
      handler_(std::move(handler)) {
    setWindowTitle("Text Search");
    setObjectName("textSearchWindow");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    view_ = new TextContentView(command_, nullptr, 0, this);
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(this);
    auto* remove = buttons->addButton("Remove", QDialogButtonBox::DestructiveRole);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    connect(remove, &QPushButton::clicked, this, [this] { removeAction(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(ok, &QPushButton::clicked, this, [this] { okAction(); });
    layout->addWidget(buttons);
    connect(this, &QDialog::finished, this, [this] {
        if (handled_) return;
        handled_ = true;
        if (handler_) handler_(command_);
    });
}

ContentSearchVC::~ContentSearchVC() = default;

void ContentSearchVC::removeAction() {
    command_->setRemoveCommand(true);
    accept();
}

void ContentSearchVC::cancelAction() {
    // The window edited the command itself: put back what it held.
    command_->setWordsToSearchForString(original_->wordsToSearchForString());
    command_->setWordsToExcludeString(original_->wordsToExcludeString());
    command_->setAllWords(original_->allWords());
    command_->setCaseSensitive(original_->caseSensitive());
    command_->setWholeWord(original_->wholeWord());
    command_->setSearchBinaryFiles(original_->searchBinaryFiles());
    command_->setUseOCR(original_->useOCR());
    handled_ = true;  // a cancelled window hands nothing over
    reject();
}

void ContentSearchVC::okAction() { accept(); }

}  // namespace corvix
