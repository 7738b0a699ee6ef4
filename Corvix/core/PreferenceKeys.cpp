/*
 * Sets up the program's settings at launch and reads them back from the shared user defaults. The
 * launch step runs the build check, registers the default table, then stores two settings that
 * have no row in it. Later reads go by key text, taken from the enum through keyName() or written
 * as a literal in the PreferenceValue readers, so a key's spelling must agree in the switch, the
 * table and those literals. Writing a setting here does not announce it: observers hear of a
 * change when PostDidChangeNotification() is called.
 */
#include "Corvix/core/PreferenceKeys.h"

#include "Corvix/core/Logger.h"
#include "platform/foundation/BuildInfo.h"
#include "platform/foundation/NotificationCenter.h"

namespace corvix {

using platform::PropertyValue;

// Checks the number before the cast, because a cast alone would accept any integer and yield a tag
// with no name. 500 gives week; 250 gives none.
std::optional<Preferences::CachingUpdatesTag> Preferences::cachingUpdatesTag(std::int64_t rawValue) {
    switch (rawValue) {
    case 0: case 100: case 200: case 300: case 400: case 500: case 600: case 700: case 800:
        return static_cast<CachingUpdatesTag>(rawValue);
    default:
        return std::nullopt;
    }
}

// A month counts as 31 days: 31 x 86400 = 2678400. The tags without a fixed period fall to the
// default branch, so a caller must handle none rather than read it as zero seconds.
std::optional<double> Preferences::seconds(CachingUpdatesTag tag) {
    switch (tag) {
    case CachingUpdatesTag::day: return 86400;
    case CachingUpdatesTag::twoDays: return 172800;
    case CachingUpdatesTag::threeDays: return 259200;
    case CachingUpdatesTag::week: return 604800;
    case CachingUpdatesTag::fortnight: return 1209600;
    case CachingUpdatesTag::month: return 2678400;
    default: return std::nullopt;
    }
}

// These texts are the keys under which values are stored, so respelling one, odd spellings
// included, leaves values already saved under the old text unread. The switch has no default
// branch, which lets a compiler that checks enum switches warn about a new case without a text.
std::string_view Preferences::keyName(Keys key) {
    switch (key) {
    case Keys::hasLaunchedBefore: return "hasLaunchedBefore";
    case Keys::moveItemsStartingWithQueryToTop: return "moveItemsStartingWithQueryToTop";
    case Keys::firstIgnoreItemsLoad: return "firstIgnoreItemsLoad";
    case Keys::firstRememberedItemsLoad: return "firstRememberedItemsLoad";
    case Keys::useFinderKindField: return "useFinderKindField";
    case Keys::dateModifiedIsVisible: return "dateModifiedIsVisible";
    case Keys::dateCreatedIsVisible: return "dateCreatedIsVisible";
    case Keys::lastAccessIsVisible: return "lastAccessIsVisible";
    case Keys::sizeIsVisible: return "sizeIsVisible";
    case Keys::kindIsVisible: return "kindIsVisible";
    case Keys::insideIsVisible: return "insideIsVisible";
    case Keys::tagsIsVisible: return "tagsIsVisible";
    case Keys::historyEnabled: return "historyEnabled";
    case Keys::showAppsFoundAnywhere: return "showAppsFoundAnywhere";
    case Keys::lastSearchlocationPopupSelectedItemName: return "lastSearchlocationPopupSelectedItemName";
    case Keys::closeSearchWindowAfterOpening: return "closeSearchWindowAfterOpening";
    case Keys::sidebarShouldShowSidebar: return "sidebarShouldShowSidebar";
    case Keys::sidebarShouldShowSavedSearches: return "sidebarShouldShowSavedSearches";
    case Keys::sidebarShouldShowChanged: return "sidebarShouldShowChanged";
    case Keys::sidebarShouldShowHistory: return "sidebarShouldShowHistory";
    case Keys::sidebarShouldShowQuickFolders: return "sidebarShouldShowQuickFolders";
    case Keys::sidebarShouldShowPopular: return "sidebarShouldShowPopular";
    case Keys::allowNetworkSearches: return "allowNetworkSearches";
    case Keys::checkForLocalConnections: return "checkForLocalConnections";
    case Keys::diskCatalogCaching: return "diskCatalogCaching";
    case Keys::nettworkDiskCachingOnly: return "nettworkDiskCachingOnly";
    case Keys::updateCachesEvery: return "updateCachesEvery";
    case Keys::fileContentCaching: return "fileContentCaching";
    case Keys::fileContentCachingAskToAdd: return "fileContentCachingAskToAdd";
    case Keys::resultsViewStyle: return "resultsViewStyle";
    case Keys::iconSizeSlider: return "iconSizeSlider";
    case Keys::recentItemsMaxCount: return "recentItemsMaxCount";
    case Keys::historyMaxCount: return "historyMaxCount";
    case Keys::hoverPreviews: return "hoverPreviews";
    case Keys::listTextSize: return "listTextSize";
    case Keys::quitAfterLastSearchWindowGone: return "quitAfterLastSearchWindowGone";
    case Keys::fileContentCachingTimeUpdatesEnabled: return "fileContentCachingTimeUpdatesEnabled";
    case Keys::sidebarShouldShowDownloads: return "sidebarShouldShowDownloads";
    case Keys::lastVersion: return "lastVersion";
    case Keys::isNewVersion: return "isNewVersion";
    case Keys::showInMenuBar: return "showInMenuBar";
    case Keys::bringToFrontHotKey: return "bringToFrontHotKey";
    }
    // Reached only by a value outside the named cases, which gets an empty text.
    return {};
}

// Enum values go in as their raw integers, week as 500 and automatic as 2, matching what the
// integer readers expect. A row needs no case in Keys: "pathIsVisible" has none. "lastVersion",
// "isNewVersion", "showInMenuBar" and "bringToFrontHotKey" have cases but no row, because the
// launch code stores them itself.
std::vector<std::pair<std::string, PropertyValue>> Preferences::registeredDefaults() {
    std::vector<std::pair<std::string, PropertyValue>> table = {
        {"hasLaunchedBefore", false},
        {"moveItemsStartingWithQueryToTop", false},
        {"firstIgnoreItemsLoad", false},
        {"firstRememberedItemsLoad", false},
        {"useFinderKindField", false},
        {"dateModifiedIsVisible", true},
        {"dateCreatedIsVisible", false},
        {"lastAccessIsVisible", false},
        {"sizeIsVisible", true},
        {"kindIsVisible", true},
        {"insideIsVisible", true},
        {"tagsIsVisible", false},
        // Where a found item lies tells it from its namesakes: the list shows it from the start.
        {"pathIsVisible", true},
        {"historyEnabled", true},
        {"showAppsFoundAnywhere", false},
        {"lastSearchlocationPopupSelectedItemName", "in home"},
        {"closeSearchWindowAfterOpening", false},
        {"sidebarShouldShowSidebar", true},
        {"sidebarShouldShowSavedSearches", true},
        {"sidebarShouldShowChanged", true},
        {"sidebarShouldShowHistory", false},
        {"sidebarShouldShowQuickFolders", true},
        {"sidebarShouldShowPopular", false},
        {"allowNetworkSearches", false},
        {"checkForLocalConnections", true},
        {"diskCatalogCaching", false},
        {"nettworkDiskCachingOnly", true},
        {"updateCachesEvery", static_cast<int>(CachingUpdatesTag::week)},
        {"fileContentCaching", false},
        {"fileContentCachingAskToAdd", false},
        {"resultsViewStyle", static_cast<int>(ResultsViewStyle::automatic)},
        {"iconSizeSlider", 290.0},
        {"recentItemsMaxCount", 10},
        {"historyMaxCount", 20},
        {"hoverPreviews", false},
        {"listTextSize", 12},
        {"quitAfterLastSearchWindowGone", false},
        {"fileContentCachingTimeUpdatesEnabled", false},
    };
    table.emplace_back("sidebarShouldShowDownloads", true);
    return table;
}

void Preferences::newBuildCheck(std::optional<std::string_view> buildVersion) {
    if (!buildVersion) return;
    // A build number that is not a number (0) tells nothing about the build.
    const std::int64_t build = platform::buildinfo::integerBuildNumber(*buildVersion);
    // Returning here leaves both stored values as an earlier run set them.
    if (build == 0) return;
    auto& store = defaults();
    const std::int64_t stored = store.integerForKey("lastVersion");
    // With 120 stored, build 121 stores 121 and sets the flag; the next launch of 121 finds them
    // equal and clears it. An older build, say 119, also clears the flag but leaves 121 in place,
    // so going back to 121 does not count as new.
    if (stored >= build) {
        store.set("isNewVersion", false);
    } else {
        store.set("lastVersion", build);
        store.set("isNewVersion", true);
    }
}

void Preferences::startup() {
    LogFunc("");
    auto table = registeredDefaults();
    // The two keys this uses have no row in the table, so it does not depend on the registration
    // below.
    newBuildCheck(platform::buildinfo::kBuildNumber);
    PropertyValue::Dictionary registration;
    for (auto& [key, value] : table) registration.emplace(key, value);
    auto& store = defaults();
    store.registerDefaults(registration);
    // These two are written as stored values, not registered as defaults. Testing for a stored
    // object first keeps a choice saved in an earlier run from being overwritten at each launch.
    if (!store.storedObject("showInMenuBar")) store.set("showInMenuBar", true);
    if (!store.storedObject("bringToFrontHotKey")) store.set("bringToFrontHotKey", false);
}

void Preferences::PostDidChangeNotification() {
    platform::NotificationCenter::defaultCenter().post(DidChangeNotification);
}

// The observer owns the handler and nothing is returned to remove it, so whatever the handler
// captures must stay valid until the program ends. An empty handler would throw
// std::bad_function_call when the notification is posted.
void Preferences::PreferencesDidChangeNotification(std::function<void()> handler) {
    platform::NotificationCenter::defaultCenter().addObserver(
        DidChangeNotification, nullptr, nullptr,
        [handler = std::move(handler)](const platform::Notification&) { handler(); });
}

// A key does not carry the type of its value, so the caller must pick the fitting reader:
// "historyMaxCount" is registered as an integer, "iconSizeSlider" as a floating-point number and
// "lastSearchlocationPopupSelectedItemName" as text.
std::int64_t Preferences::integer(Keys key) { return defaults().integerForKey(std::string(keyName(key))); }

bool Preferences::boolean(Keys key) { return defaults().boolForKey(std::string(keyName(key))); }

// Maps the number case by case instead of casting it, so an unknown stored value such as 7 reads
// as automatic, just as 2 does.
Preferences::ResultsViewStyle Preferences::resultsViewStyle() {
    switch (integer(Keys::resultsViewStyle)) {
    case 0: return ResultsViewStyle::icons;
    case 1: return ResultsViewStyle::list;
    default: return ResultsViewStyle::automatic;
    }
}

namespace {
// Reads by literal text, so it also serves "inspectorShouldShow" and "diacriticInsensitiveSearch",
// which have neither a case in Keys nor a registered default.
bool stored(const char* key) { return Preferences::defaults().boolForKey(key); }
}  // namespace

bool PreferenceValue::InspectorShouldShow() { return stored("inspectorShouldShow"); }
bool PreferenceValue::SidebarShouldShowSidebar() { return stored("sidebarShouldShowSidebar"); }
bool PreferenceValue::SidebarShouldShowSavedSearches() { return stored("sidebarShouldShowSavedSearches"); }
bool PreferenceValue::SidebarShouldShowChanged() { return stored("sidebarShouldShowChanged"); }
bool PreferenceValue::SidebarShouldShowDownloads() { return stored("sidebarShouldShowDownloads"); }
bool PreferenceValue::SidebarShouldShowHistory() { return stored("sidebarShouldShowHistory"); }
bool PreferenceValue::SidebarShouldShowQuickFolders() { return stored("sidebarShouldShowQuickFolders"); }
bool PreferenceValue::SidebarShouldShowPopular() { return stored("sidebarShouldShowPopular"); }
bool PreferenceValue::DiacriticInsensitiveSearch() { return stored("diacriticInsensitiveSearch"); }

std::map<std::string, bool> PreferenceValue::SidebarExpandedSections() {
    std::map<std::string, bool> sections;
    auto dictionary = Preferences::defaults().dictionaryForKey("sidebarExpandedSections");
    if (!dictionary) return sections;
    for (const auto& [name, value] : *dictionary) {
        // An entry that does not read as a boolean is left out, not set to false, so the caller
        // can tell a section without a usable state from a collapsed one.
        if (auto flag = value.get<bool>()) sections[name] = *flag;
    }
    return sections;
}

}  // namespace corvix
