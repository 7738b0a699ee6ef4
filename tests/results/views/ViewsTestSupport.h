#pragma once
// Fixtures of the result-list tests: the offscreen application with the
// program's registered settings, result rows for files of a temporary folder,
// and an owner of the list that records what the list tells it.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/SearchResult.h"
#include "tests/results/ResultsTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

// The application and the registered defaults; every stored setting the
// result list reads is removed, so each test starts as on a first launch.
void resetListSettings();

// resultFor() with a modification and a creation date in November 2023.
corvix::SearchResult resultAt(const std::filesystem::path& path, bool isDirectory = false);
corvix::UINodePtr rowFor(const std::filesystem::path& path, bool isDirectory = false);

class RecordingListOwner : public corvix::ResultsOutlineViewVCDelegate {
public:
    void showQuickLookPanel() override { calls.push_back("showQuickLookPanel"); }
    void resultsDoubleClick() override { calls.push_back("resultsDoubleClick"); }
    void selectionDidChange() override { ++selectionChanges; }
    void tabKeyPressedFromResultsTable() override { calls.push_back("tab"); }
    void liveDirectoryDescend(const platform::URL& folder) override { calls.push_back("descend " + folder.lastPathComponent()); }
    void liveDirectoryShowParent(const platform::URL& folder) override { calls.push_back("parent " + folder.lastPathComponent()); }
    void sendOptionLeftToSearchField(const QKeyEvent&) override { calls.push_back("optionLeft"); }
    std::vector<std::string> calls;
    int selectionChanges = 0;
};

// A shown list over a model, with a recording owner, and a folder of files.
class ListFixture : public ::testing::Test {
protected:
    ListFixture();
    ~ListFixture() override;
    // Rows for the names (files made in the folder; names ending in "/" are folders).
    std::vector<corvix::UINodePtr> makeRows(const std::vector<std::string>& names);
    // Makes the rows the model's set (sorted by the model) and waits until the list shows them.
    void display(std::vector<corvix::UINodePtr> rows);
    // The names of the list's rows in order, expanded children included.
    std::vector<std::string> shownNames() const;
    std::vector<std::string> selectedNames() const;
    void select(const std::vector<int>& topLevelRows);

    TemporaryDirectory folder;
    std::shared_ptr<corvix::UINodeModel> model;
    std::unique_ptr<corvix::ResultsOutlineViewVC> list;
    std::shared_ptr<RecordingListOwner> owner;
};

}  // namespace quorvel::testing
