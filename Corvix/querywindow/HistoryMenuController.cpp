/*
 * Rebuilds a whole menu from the search history whenever the history or the settings change. Both
 * observers lead to scheduleUpdate(), which puts off a single update() to a later turn of the
 * event loop. update() clears the menu and adds its items again, with handlers that hold their own
 * copies of what they need.
 */
#include "Corvix/querywindow/HistoryMenuController.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/History.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/MenuText.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace corvix {

HistoryMenuController::HistoryMenuController(QMenu& menu, Layout layout,
                                             std::function<void(const std::string& query)> choose,
                                             std::function<void()> showHistorySettings)
    : QObject(&menu),
      menu_(&menu),
      layout_(layout),
      choose_(std::move(choose)),
      showHistorySettings_(std::move(showHistorySettings)) {
    // Both registrations end with this controller, which the menu owns.
    historyObserver_ = HistoryController::didChange([this] { scheduleUpdate(); });
    // The block holds a guarded pointer that is tested only on the GUI thread, where the
    // controller is destroyed.
    preferencesObserver_ = platform::ObserverRegistration(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            Preferences::DidChangeNotification, nullptr, nullptr,
            [guard = QPointer<HistoryMenuController>(this)](const platform::Notification&) {
                // Settings may change on any thread; the menu is rebuilt on the GUI thread.
                QTimer::singleShot(0, QCoreApplication::instance(), [guard] {
                    if (guard) guard->scheduleUpdate();
                });
            }));
    update();
}

void HistoryMenuController::scheduleUpdate() {
    // Several changes in one turn give one rebuild.
    if (updateScheduled_) return;
    updateScheduled_ = true;
    // Waiting a turn also keeps a handler such as Clear from having its own action deleted by
    // menu.clear() while it still runs.
    QTimer::singleShot(0, this, [this] {
        // Reset before the rebuild, so a change reported during update() schedules another one.
        updateScheduled_ = false;
        update();
    });
}

void HistoryMenuController::update() {
    if (!menu_) return;
    auto& menu = *menu_;
    menu.clear();
    const auto addClear = [&] {
        auto* clear = menu.addAction("Clear");
        clear->setObjectName("historyClear");
        QObject::connect(clear, &QAction::triggered, clear, [] { HistoryController::shared().clear(); });
    };
    if (layout_ == Layout::popUp) {
        menu.addAction(QString());
    } else {
        addClear();
        menu.addSeparator();
    }
    if (!HistoryController::isEnabled()) {
        auto* hint = menu.addAction(kHintTitle);
        hint->setObjectName("historyHint");
        QObject::connect(hint, &QAction::triggered, hint, [show = showHistorySettings_] {
            if (show) show();
        });
        // With history off the main menu still has Clear on top, while the pop-up ends here
        // without one.
        return;
    }
    for (const auto& entry : HistoryController::shared().displayItems()) {
        auto* item = menu.addAction(platform::symbolIcon(entry.image()),
                                     platform::menuText(QString::fromStdString(entry.queryString)));
        // The title went through menuText(), so the query itself is kept here and in the handler
        // unchanged.
        item->setData(QString::fromStdString(entry.queryString));
        QObject::connect(item, &QAction::triggered, item, [choose = choose_, query = entry.queryString] {
            if (choose) choose(query);
        });
    }
    if (layout_ == Layout::popUp) {
        menu.addSeparator();
        addClear();
    }
}

}  // namespace corvix
