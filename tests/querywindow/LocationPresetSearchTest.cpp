// The places of the location popup searched with the program's engines: each
// preset entry's location, as the window hands it to its query, finds what
// lies there.

#include "Corvix/core/FSUtilities.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/search/SearchManager.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quorvel::testing {
namespace {

// Stops the search once the awaited path is delivered: a search of a whole
// volume need not run to its end to show that it searches the volume.
class AwaitingOwner final : public corvix::SearchManagerDelegate {
public:
    explicit AwaitingOwner(std::string awaited) : awaited_(std::move(awaited)) {}

    void searchManagerIsBeginingSearches(const corvix::QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<corvix::SearchResult> items, const corvix::QueryContainer&) override {
        for (const auto& item : items) {
            if (item.path() != awaited_) continue;
            found = true;
            if (auto running = manager.lock()) running->stop();
        }
    }
    void searchManagerHasFinishedAllSearches(const corvix::QueryContainer&) override { finished = true; }
    void searchManagerProgress(const corvix::SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::weak_ptr<corvix::SearchManager> manager;
    bool found = false;
    bool finished = false;

private:
    std::string awaited_;
};

class LocationPresetSearch : public QueryWindowFixture {
protected:
    // The location of the popup entry with this title, as the window takes it.
    std::optional<corvix::SearchLocation> locationOfEntry(const char* title) {
        auto* popup = content().searchLocationVC();
        const int index = popup->findText(title);
        if (index < 0) return std::nullopt;
        popup->setCurrentIndex(index);
        return popup->locationFromPopupIndex();
    }

    // Whether a search for `word` with the window's query over `location` delivers `awaited`.
    static bool searchFinds(const std::string& word, const corvix::SearchLocation& location, const std::string& awaited) {
        auto owner = std::make_shared<AwaitingOwner>(awaited);
        auto manager = corvix::SearchManager::make(corvix::QueryContainer(word, location, false), false, owner);
        owner->manager = manager;
        std::weak_ptr<corvix::SearchManager> weak = manager;
        manager->search();
        manager.reset();
        EXPECT_TRUE(runUiUntil([&] { return owner->finished && weak.expired(); }, platform::Seconds(120)));
        return owner->found;
    }
};

// A folder of "/" that searches of the whole computer list: one that is no
// system folder (the users' "home", say); none when "/" holds no such folder.
std::optional<std::string> visibleFolderOfTheRoot() {
    corvix::FSUtilities utilities;
    std::optional<std::string> chosen;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error)) {
        const auto name = entry.path().filename().string();
        std::error_code typeError;
        if (!entry.is_directory(typeError) || entry.is_symlink(typeError) || name.find_first_of(".-") != std::string::npos) continue;
        if (utilities.isHiddenInSearchOf("/", entry.path().string())) continue;
        if (name == "home" || !chosen) chosen = name;
    }
    return chosen;
}

TEST_F(LocationPresetSearch, OnThisComputerSearchesTheBootVolume) {
    const auto location = locationOfEntry("on this computer");
    ASSERT_TRUE(location);
    const auto urls = location->locationURLs();
    EXPECT_TRUE(std::any_of(urls.begin(), urls.end(), [](const platform::URL& url) { return url.path() == "/"; }));
    // Every volume of this computer is a local disk too.
    const auto local = locationOfEntry("on local disks");
    ASSERT_TRUE(local);
    const auto localURLs = local->locationURLs();
    for (const auto& url : urls) EXPECT_NE(std::find(localURLs.begin(), localURLs.end(), url), localURLs.end()) << url.path();

    const auto rootFolder = visibleFolderOfTheRoot();
    if (!rootFolder) GTEST_SKIP() << "\"/\" holds only system folders here";
    EXPECT_TRUE(searchFinds(*rootFolder, *location, "/" + *rootFolder)) << "/" + *rootFolder;
}

}  // namespace
}  // namespace quorvel::testing
