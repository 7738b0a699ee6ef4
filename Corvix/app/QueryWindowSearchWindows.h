#pragma once
// The shell's view of the search windows, answered by QueryWindowController.
// Every search window it hands out carries the application menus. Main thread.

#include "Corvix/app/SearchWindows.h"

#include <functional>

class QMainWindow;

namespace corvix {

class QueryWindowSearchWindows final : public SearchWindows {
public:
    // `installMenus` adds the application menus to a window's menu bar; it runs
    // once per window.
    explicit QueryWindowSearchWindows(std::function<void(QMainWindow&)> installMenus);

    void newQueryWindow() override;
    QWidget* newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField) override;
    bool changeCurrentSearchTextAndSearch(QWidget* window, const std::string& query, const std::string& locationName,
                                          bool performSearch, QueryOrigin origin) override;
    void searchUsingText(const std::string& text, QueryOrigin origin) override;
    void searchInside(const std::vector<platform::URL>& folders, QueryOrigin origin) override;
    std::vector<QWidget*> allQueryWindows() const override;
    void sendToActiveWindow(const std::string& action) override;
    bool validateInActiveWindow(QAction& item) override;

    // Gives the open search windows that lack them the application menus.
    void installMenusOnNewWindows();

private:
    std::function<void(QMainWindow&)> installMenus_;
};

}  // namespace corvix
