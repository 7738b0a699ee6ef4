// The History menus of the main menu and of the query field.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/HistoryMenuController.h"
#include "Corvix/stores/History.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"

#include <QAction>
#include <QMenu>

using corvix::HistoryController;
using corvix::HistoryMenuController;
using corvix::Preferences;

namespace quorvel::testing {
namespace {

// Attaches one controller to each of two bare menus, one per layout, and compares their titles
// after each change to the shared history or the history setting. Changes reach the menus through
// events and notifications, so a pump() stands between a change and the check of the titles.
class HistoryMenuTest : public QueryWindowFixture {
protected:
    static QStringList titles(const QMenu& menu) {
        QStringList out;
        // A separator becomes "-", while an action without text stays "", as at the head of the
        // pop-up layout.
        for (auto* action : menu.actions()) out << (action->isSeparator() ? QString("-") : action->text());
        return out;
    }
};

TEST_F(HistoryMenuTest, BothLayoutsFollowTheHistoryAndTheSetting) {
    // The history is shared, so queries left in it would show up in the titles below.
    HistoryController::shared().clear();
    pump();
    QMenu main, popUp;
    std::vector<std::string> chosen;
    int settingsOpened = 0;
    new HistoryMenuController(main, HistoryMenuController::Layout::mainMenu,
                              [&](const std::string& query) { chosen.push_back(query); }, [&] { ++settingsOpened; });
    // No callbacks are needed here, as the test triggers no action of this menu.
    new HistoryMenuController(popUp, HistoryMenuController::Layout::popUp, {}, {});
    EXPECT_EQ(titles(main), (QStringList{"Clear", "-"}));
    EXPECT_EQ(titles(popUp), (QStringList{"", "-", "Clear"}));

    HistoryController::shared().addQuery("older");
    HistoryController::shared().addQuery("newer : is pdf");
    pump();
    EXPECT_EQ(titles(main), (QStringList{"Clear", "-", "newer : is pdf", "older"}));
    EXPECT_EQ(titles(popUp), (QStringList{"", "newer : is pdf", "older", "-", "Clear"}));
    // Index 2 is the first entry after "Clear" and the separator, which is the query added last.
    main.actions()[2]->trigger();
    EXPECT_EQ(chosen, std::vector<std::string>{"newer : is pdf"});

    // Switching history off hides the past queries at once, without a history change.
    Preferences::defaults().set("historyEnabled", false);
    // Posted after the value is set, so that a menu rebuilt in answer reads the new setting.
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    EXPECT_EQ(titles(main), (QStringList{"Clear", "-", HistoryMenuController::kHintTitle}));
    EXPECT_EQ(titles(popUp), (QStringList{"", HistoryMenuController::kHintTitle}));
    // The hint now holds the place the newest query had, and choosing it runs the settings
    // callback instead of the query callback.
    main.actions()[2]->trigger();
    EXPECT_EQ(settingsOpened, 1);

    Preferences::defaults().set("historyEnabled", true);
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    // This time the history is emptied from the menu, and that has to reach the shared store as
    // well as the titles.
    main.actions()[0]->trigger();  // Clear
    pump();
    EXPECT_TRUE(HistoryController::shared().displayItems().empty());
    EXPECT_EQ(titles(main), (QStringList{"Clear", "-"}));
}

}  // namespace
}  // namespace quorvel::testing
