#pragma once
// The query editor sheet: the query of a search window shown as parts, with
// the add-criteria menu at the top right, the name words and excluded words,
// one row per recognised command (its own editor, and remove and help buttons
// that show while the pointer is over the row), and Cancel and OK. Every edit
// is written back through QueryEditor and parsed again; nothing reaches the
// window's field before OK, and the sheet never starts a search. An edit whose
// text would parse into another number of commands is not taken: its row says
// so and OK stays disabled until it is mended or removed. GUI thread.

#include "Corvix/queryediting/NameWords.h"
#include "Corvix/queryediting/QueryViewModel.h"
#include "Corvix/querywindow/QueryTextFields.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvix {

class SearchArgumentsMenu;

// Plays the query field for the add-criteria menu inside the sheet: reads and
// writes the sheet's model, which it reaches weakly. Never searches.
class QueryTextFieldsAdapter final : public QueryTextFieldsInterface {
public:
    explicit QueryTextFieldsAdapter(std::weak_ptr<QueryViewModel> model) : model_(std::move(model)) {}

    std::string stringValue() const override;
    // The model's query becomes the text parsed (no location, sound-alike off).
    void setStringValue(const std::string& text, bool performSearch) override;
    void makeFirstResponder() override {}
    void parentViewWillAppear() override {}
    void searchStopped() override {}
    void searchStarted() override {}
    QWidget* view() override { return nullptr; }

private:
    std::weak_ptr<QueryViewModel> model_;
};

// The name words and the excluded words of the sheet.
class NameArgumentsView final : public QWidget {
public:
    NameArgumentsView(std::shared_ptr<QueryViewModel> model, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* excludeField() const { return excludeField_; }
    QLabel* label() const { return label_; }
    QToolButton* wildcardButton() const { return wildcardButton_; }
    // Chooses a way of matching from the "Insert Wildcard" menu.
    void choose(MatchKind kind);
    // The name words again from the model's query.
    void reload();
    void updateLabel();

private:
    void nameTextChanged(const QString& text);

    std::shared_ptr<QueryViewModel> model_;
    QLabel* label_;
    QLineEdit* nameField_;
    QToolButton* wildcardButton_;
    QLineEdit* excludeField_;
    MatchKind matchKind_ = MatchKind::contains;
};

class QueryEditorSheet final : public QDialog {
public:
    static constexpr const char* kHintText = "Choose \"Add Criteria\" to add extra options to your search.";
    static constexpr int kRowHeight = 35;
    static constexpr int kContentRowHeight = 160;

    // `onAccept` receives the final text when OK is pressed.
    QueryEditorSheet(const std::string& queryText, std::function<void(const std::string&)> onAccept,
                     QWidget* parent = nullptr);
    ~QueryEditorSheet() override;

    const std::shared_ptr<QueryViewModel>& model() const { return model_; }
    const QueryContainer& query() const { return model_->query(); }
    NameArgumentsView* nameArguments() const { return nameArguments_; }
    SearchArgumentsMenu* addCriteriaMenu() const { return addCriteriaMenu_; }
    QToolButton* addCriteriaButton() const { return addCriteriaButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* hint() const { return hint_; }
    // The command rows, in display order.
    const std::vector<QWidget*>& commandRows() const { return rows_; }
    // Whether the last edit of the row's command went into the text.
    bool rowIsApplied(std::size_t row) const { return unapplied_.count(row) == 0; }

    // A row's editor changed its command: the text is written again from the
    // commands and taken when it keeps the number of shown commands.
    void commandDidChange(std::size_t row);
    // The remove button of a row.
    void removeRow(std::size_t row);

private:
    void rebuildRows();
    QWidget* makeRow(std::size_t index, const std::shared_ptr<Command>& command);
    void updateOK();

    std::shared_ptr<QueryViewModel> model_;
    std::shared_ptr<QueryTextFieldsAdapter> adapter_;
    std::function<void(const std::string&)> onAccept_;
    NameArgumentsView* nameArguments_;
    SearchArgumentsMenu* addCriteriaMenu_;
    QToolButton* addCriteriaButton_;
    QVBoxLayout* rowsLayout_;
    QScrollArea* scroll_;
    QLabel* hint_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    std::vector<QWidget*> rows_;
    std::vector<std::shared_ptr<Command>> shownCommands_;
    std::set<std::size_t> unapplied_;
    std::string shownText_;
    bool rebuilding_ = false;
};

}  // namespace corvix
