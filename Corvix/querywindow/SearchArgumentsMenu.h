#pragma once
// The "Add Criteria" menu over a SearchArgumentsViewModel: command rows and
// options are checkable items, configuration rows plain items, submenus nest,
// and the tags submenu lists the labels and tags, then "Other". The items are
// built again each time the menu opens, so the check marks follow the query
// text of that moment. GUI thread.

#include "Corvix/queryediting/SearchArgumentsViewModel.h"

#include <QMenu>

#include <memory>
#include <vector>

namespace corvix {

class QueryTextFieldsInterface;

class SearchArgumentsMenu final : public QMenu {
public:
    explicit SearchArgumentsMenu(std::shared_ptr<SearchArgumentsViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<SearchArgumentsViewModel>& model() const { return model_; }
    // Builds the items from the model (also done on every opening).
    void rebuild();
    // A first item with this title, for a pull-down button that shows it as its own title.
    void setTitleItem(const QString& title);

    // A 12 by 12 circle filled with the colour, the icon of a coloured tag.
    static QIcon tagColorIcon(std::uint32_t rgb);

private:
    void addItems(QMenu* menu, const std::vector<SearchCriterion>& rows);
    void addTagItems(QMenu* menu);

    std::shared_ptr<SearchArgumentsViewModel> model_;
    QString titleItem_;
};

// Puts a chosen row's query text into a field without searching, with the
// markers resolved and the part to edit selected.
void putQueryText(QueryTextFieldsInterface& field, const std::string& query, const std::string& autoSelect);

// The environment of the menu inside the query editor sheet: it reads and
// writes the text through the sheet's stand-in for the query field, with
// markers resolved as the field resolves them, and has no window settings.
SearchArgumentsViewModel::Environment queryEditorMenuEnvironment(std::weak_ptr<QueryTextFieldsInterface> fields);

}  // namespace corvix
