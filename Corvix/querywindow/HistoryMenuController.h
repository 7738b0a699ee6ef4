#pragma once
// Fills a menu with the queries of the search history, newest first, with a
// Clear item; while history is switched off, a hint that opens the settings
// instead. Two layouts: the main menu's History menu (Clear on top) and the
// query field's pop-up button (an empty title item first, Clear at the end).
// The menu is rebuilt after every change of the history and of the settings,
// so switching history off hides the past queries at once. GUI thread.

#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class QMenu;

namespace corvix {

class HistoryMenuController final : public QObject {
public:
    static constexpr const char* kHintTitle = "To enable history: Settings -> General -> Keep History";

    enum class Layout { mainMenu, popUp };

    // `choose` runs an entry's query text in the key search window;
    // `showHistorySettings` opens the settings at the General pane.
    HistoryMenuController(QMenu& menu, Layout layout, std::function<void(const std::string& query)> choose,
                          std::function<void()> showHistorySettings);

    // Rebuilds the menu now.
    void update();

private:
    void scheduleUpdate();

    QPointer<QMenu> menu_;
    Layout layout_;
    std::function<void(const std::string&)> choose_;
    std::function<void()> showHistorySettings_;
    bool updateScheduled_ = false;
    platform::ObserverRegistration historyObserver_;
    platform::ObserverRegistration preferencesObserver_;
};

}  // namespace corvix
