/*
 * Puts a real result list on the offscreen application and gives tests ways to fill it, read it
 * and select in it. Stored settings are cleared before the view is built, then the model and the
 * recording owner are attached and the view is shown. Rows come from files made in the temporary
 * folder, pass through the model and are read back from the view, so tests compare what the list
 * shows, not what they put in. Changes arrive through the event loop, so the helpers that show
 * rows wait for them.
 */
#include "tests/results/views/ViewsTestSupport.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"

#include <QApplication>

namespace quorvel::testing {

// The application comes first, then the defaults are registered, and last the stored values are
// removed, so that a lookup of these keys falls back to the registered ones. A new setting that
// the list stores must be added to the keys below, or it leaks from one test into the next.
void resetListSettings() {
    uiApplication();
    auto& defaults = corvix::Preferences::defaults();
    platform::PropertyValue::Dictionary registered;
    for (const auto& [key, value] : corvix::Preferences::registeredDefaults()) registered[key] = value;
    defaults.registerDefaults(registered);
    for (const char* key : {"highlightedTableColumn", "currentColumnReversed", "pathIsVisible", "rankInVisible",
                            "sizeIsVisible", "dateModifiedIsVisible", "dateCreatedIsVisible", "lastAccessIsVisible",
                            "kindIsVisible", "insideIsVisible", "tagsIsVisible", "listTextSize"}) {
        defaults.removeObject(key);
    }
}

corvix::SearchResult resultAt(const std::filesystem::path& path, bool isDirectory) {
    auto result = resultFor(path, isDirectory);
    // Fixed dates replace those of the freshly made file, so the date columns do not depend on
    // when the test runs. Rows made this way share both dates, so sorting by date cannot tell them
    // apart.
    result.modDate = 1'700'000'000;
    result.creationDate = 1'690'000'000;
    return result;
}

corvix::UINodePtr rowFor(const std::filesystem::path& path, bool isDirectory) {
    return corvix::UINode::make(resultAt(path, isDirectory), nullptr);
}

ListFixture::ListFixture() {
    resetListSettings();
    model = corvix::UINodeModel::make();
    owner = std::make_shared<RecordingListOwner>();
    list = std::make_unique<corvix::ResultsOutlineViewVC>();
    list->resize(900, 400);
    list->setDelegate(owner);
    list->setModel(model);
    list->show();
    processUiEvents();
}

ListFixture::~ListFixture() {
    // The list goes first, while its model and owner still exist. Left to member destruction, the
    // owner, declared last, would go before the list. The events are then run so that work queued
    // by the teardown does not reach the next test.
    list.reset();
    processUiEvents();
}

std::vector<corvix::UINodePtr> ListFixture::makeRows(const std::vector<std::string>& names) {
    std::vector<corvix::UINodePtr> rows;
    for (const auto& name : names) {
        // "Projects/" becomes a folder named Projects. The empty check comes first because back()
        // on an empty string is undefined.
        const bool isFolder = !name.empty() && name.back() == '/';
        const std::string bare = isFolder ? name.substr(0, name.size() - 1) : name;
        // The content includes the name, so the size follows its length: notes.txt holds 11 + 9 =
        // 20 bytes.
        const auto path = isFolder ? folder.makeFolder(bare) : folder.write(bare, "content of " + bare);
        rows.push_back(rowFor(path, isFolder));
    }
    return rows;
}

void ListFixture::display(std::vector<corvix::UINodePtr> rows) {
    bool shown = false;
    model->showResults(std::move(rows), [&] { shown = true; });
    EXPECT_TRUE(runUiUntil([&] { return shown; }));
    processUiEvents();
    // The new rows are painted a turn or two later.
    auto* viewport = list->resultsOutlineView()->viewport();
    EXPECT_TRUE(runUiUntil([&] { return viewport->updatesEnabled(); })) << "the list never painted its new rows";
}

std::vector<std::string> ListFixture::shownNames() const {
    std::vector<std::string> names;
    auto* view = list->resultsOutlineView();
    // indexBelow() steps through the rows as laid out, going into expanded parents and past
    // collapsed ones. In an empty list the first index is already invalid and the result is empty.
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index)) {
        if (const auto* node = corvix::ResultsItemModel::nodeAt(index)) names.push_back(node->displayName());
    }
    return names;
}

std::vector<std::string> ListFixture::selectedNames() const { return namesOf(list->allSelectedNodes()); }

// Gathers the rows into one selection and applies it in one call, replacing the old one. Rows are
// positions in the current order, and an empty list clears the selection.
void ListFixture::select(const std::vector<int>& topLevelRows) {
    QItemSelection selection;
    for (int row : topLevelRows) {
        const QModelIndex index = list->itemModel().index(row, 0);
        selection.select(index, index);
    }
    list->resultsOutlineView()->selectionModel()->select(selection,
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace quorvel::testing
