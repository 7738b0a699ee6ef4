#include "Corvix/querywindow/QueryEditor.h"

#include "Corvix/Language/Command.h"
#include "Corvix/core/Logger.h"
#include "Corvix/querywindow/CommandRows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvix {

namespace {

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> displayedCommandTexts(const QueryContainer& query) {
    std::vector<std::string> texts;
    for (const auto& command : query.commandsFoundInQueryForDisplay()) texts.push_back(command->commandToString());
    return texts;
}

}  // namespace

std::string QueryEditor::textBeforeColon(const QueryContainer& query) {
    const auto& text = query.baseString();
    return trimmed(text.substr(0, text.find(':')));
}

std::string QueryEditor::serialize(const QueryContainer& from, const std::vector<std::string>& commandTexts,
                                   const std::optional<std::string>& preColonOverride) {
    std::string text = preColonOverride ? *preColonOverride : textBeforeColon(from);
    std::string commands;
    for (const auto& command : commandTexts) {
        const auto part = trimmed(command);
        if (part.empty()) continue;
        commands += (commands.empty() ? "" : " ") + part;
    }
    if (!commands.empty()) text += (text.empty() ? ": " : " : ") + commands;
    return text;
}

QueryEditorSheet::QueryEditorSheet(const std::string& queryText, std::function<void(const std::string&)> onAccept,
                                   QWidget* parent)
    : QDialog(parent), query_(std::make_shared<const QueryContainer>(queryText)) {
    setObjectName("queryEditorSheet");
    setWindowTitle("Edit Query");
    setWindowModality(Qt::WindowModal);
    commandTexts_ = displayedCommandTexts(*query_);
    // The sheet's own parse: its rows edit these commands, no search's copies.
    const auto commands = query_->commandsFoundInQueryForDisplay();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* nameWords = new QLabel(QString::fromStdString(QueryEditor::textBeforeColon(*query_)));
    nameWords->setTextFormat(Qt::PlainText);
    form->addRow("Name words:", nameWords);
    for (std::size_t row = 0; row < commandTexts_.size(); ++row) {
        auto* field = new QLineEdit(QString::fromStdString(commandTexts_[row]));
        field->setObjectName(QString("commandRow%1").arg(row));
        connect(field, &QLineEdit::editingFinished, this, [this, row, field] {
            if (!rowDidChange(row, field->text().toStdString())) {
                // Not taken over: the row shows the command as it stands.
                field->setText(QString::fromStdString(commandTexts_[row]));
            }
        });
        form->addRow(QString("Criterion %1:").arg(row + 1), field);
        rows_.push_back(field);
        if (row < commands.size()) {
            const auto command = commands[row];
            auto* editor = CommandRowRegistry::program().makeRow(command, [this, row, field, command] {
                if (rowDidChange(row, command->commandToString())) field->setText(QString::fromStdString(commandTexts_[row]));
            });
            editor->setProperty("commandRow", static_cast<int>(row));
            form->addRow("", editor);
            editorRows_.push_back(editor);
        }
    }
    if (commandTexts_.empty()) form->addRow(new QLabel("The query has no criteria after a colon."));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this, onAccept] {
        // A row still being edited counts.
        for (std::size_t row = 0; row < rows_.size(); ++row) rowDidChange(row, rows_[row]->text().toStdString());
        onAccept(query_->baseString());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool QueryEditorSheet::rowDidChange(std::size_t row, const std::string& text) {
    if (row >= commandTexts_.size() || text == commandTexts_[row]) return false;
    LogFunc("initial: " + query_->baseString() + "  Commands:" + std::to_string(commandTexts_.size()));
    auto texts = commandTexts_;
    texts[row] = text;
    auto edited = std::make_shared<const QueryContainer>(QueryEditor::serialize(*query_, texts));
    // An edit that makes a criterion unrecognisable is not taken over.
    if (edited->commandsFoundInQueryForDisplay().size() != commandTexts_.size()) return false;
    query_ = edited;
    commandTexts_ = displayedCommandTexts(*query_);
    LogFunc("result: " + query_->baseString() + " Commands:" + std::to_string(commandTexts_.size()));
    return true;
}

}  // namespace corvix
