#pragma once
// A search window on the offscreen platform over a fresh settings file, with the
// program's clock in the test's hands.

#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;

namespace quorvel::testing {

class QueryWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets the manual clock run on by `seconds` and delivers what became due.
    void advance(double seconds);
    // Delivers pending events and main-queue work.
    void pump();
    // Closes every open search window and lets them go.
    void closeAllWindows();

    std::shared_ptr<corvix::QueryWindowController> openWindow();
    // The content controller of the first window (opened on first use).
    corvix::QueryWindowContentController& content();
    // Its query field; throws when the window has lost it.
    corvix::QueryTextFieldsVC& queryField();
    // Puts text into the query field as the user's typing does.
    void typeQuery(const std::string& text);
    // Makes the window search the test folder.
    void searchInFolder();
    void searchInFolder(corvix::QueryWindowContentController& controller);
    // Runs until the popup has finished a rebuild after the `before`th.
    static void waitForRebuild(corvix::LocationPopupController& popup, int before);
    // Runs until the window's search has ended.
    bool waitForSearchEnd();

    // Shows the list and selects the rows with these names (none: clears the selection).
    void selectRows(const std::vector<std::string>& names);
    // The item of the selection-commands menu that runs `command` ("open", ...).
    QAction* selectionCommandItem(const char* command);

    std::vector<std::string> historyQueries() const;
    static corvix::SearchResult resultAt(const std::string& path);

    std::optional<platform::ScopedManualClock> clock;
    std::unique_ptr<TemporaryDirectory> settings;
    std::unique_ptr<TemporaryDirectory> folder;
    std::shared_ptr<corvix::QueryWindowController> window;
};

}  // namespace quorvel::testing
