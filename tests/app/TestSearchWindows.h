/*
 * Gives the shell real, visible widgets as its search windows and records what it asks of them,
 * without running a search. Windows come from open() and are held by QPointer, so one deleted
 * elsewhere reads as null; lookups pass over null and hidden ones. Requests gather in public lists
 * in call order, for a test to compare afterwards.
 */
#pragma once
// Search windows for the shell's tests: real top-level widgets that note what the
// shell asked of them. The search window itself is tested with its own code.

#include "Corvix/app/SearchWindows.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

class TestSearchWindows final : public corvix::SearchWindows {
public:
    // Equality compares all the fields, the window pointer included, so the same query sent to
    // another window counts as different.
    struct Search {
        QWidget* window;
        std::string query, locationName;
        bool performSearch;
        corvix::QueryOrigin origin;
        bool operator==(const Search&) const = default;
    };

    // Deleting null does nothing, so windows already gone need no check.
    ~TestSearchWindows() override {
        for (auto& window : windows) delete window.data();
    }

    void newQueryWindow() override { open(); }
    // The request is counted before the lookup, so calls answered with an existing window count
    // too. The first visible window in opening order wins.
    QWidget* newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField) override {
        ++requests;
        lastSelectSearchField = selectSearchField;
        for (const auto& window : windows) {
            QWidget* widget = window.data();  // read once: the window may go at any time
            if (widget != nullptr && widget->isVisible()) return widget;
        }
        return open();
    }
    bool changeCurrentSearchTextAndSearch(QWidget* window, const std::string& query, const std::string& location,
                                          bool performSearch, corvix::QueryOrigin origin) override {
        searches.push_back({window, query, location, performSearch, origin});
        return true;
    }
    void searchUsingText(const std::string& text, corvix::QueryOrigin origin) override {
        textSearches.emplace_back(text, origin);
    }
    // The origin is dropped here, unlike in the other searches.
    void searchInside(const std::vector<platform::URL>& folders, corvix::QueryOrigin) override {
        insideSearches.push_back(folders);
    }
    std::vector<QWidget*> allQueryWindows() const override {
        std::vector<QWidget*> open;
        for (const auto& window : windows) {
            QWidget* widget = window.data();
            if (widget != nullptr && widget->isVisible()) open.push_back(widget);
        }
        return open;
    }
    void sendToActiveWindow(const std::string& action) override { actions.push_back(action); }
    // Entries of deleted windows stay in the list, so this remains true until closeAll empties it.
    bool validateInActiveWindow(QAction&) override { return !windows.empty(); }

    QWidget* open() {
        auto* window = new QWidget;
        window->resize(200, 100);
        window->show();
        windows.emplace_back(window);
        return window;
    }
    void closeAll() {
        for (auto& window : windows) delete window.data();
        windows.clear();
    }

    std::vector<QPointer<QWidget>> windows;
    int requests = 0;
    bool lastSelectSearchField = false;
    std::vector<Search> searches;
    std::vector<std::pair<std::string, corvix::QueryOrigin>> textSearches;
    std::vector<std::vector<platform::URL>> insideSearches;
    std::vector<std::string> actions;
};

}  // namespace quorvel::testing
