#pragma once
// The program's settings: the registered defaults of the common keys, the
// new-build check, typed readers and the change notification.

#include "platform/foundation/PropertyValue.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class Preferences {
public:
    // How often a content cache is refreshed ("updateCachesEvery").
    enum class CachingUpdatesTag : int {
        defaultTiming = 0,
        appRestart = 100,
        day = 200,
        twoDays = 300,
        threeDays = 400,
        week = 500,
        fortnight = 600,
        month = 700,
        never = 800,
    };
    // None for any raw value but the nine above.
    static std::optional<CachingUpdatesTag> cachingUpdatesTag(std::int64_t rawValue);
    // The period in seconds; none for defaultTiming, appRestart and never.
    static std::optional<double> seconds(CachingUpdatesTag tag);

    enum class ResultsViewStyle : int { icons = 0, list = 1, automatic = 2 };

    enum class Keys {
        hasLaunchedBefore,
        moveItemsStartingWithQueryToTop,
        firstIgnoreItemsLoad,
        firstRememberedItemsLoad,
        useFinderKindField,
        dateModifiedIsVisible,
        dateCreatedIsVisible,
        lastAccessIsVisible,
        sizeIsVisible,
        kindIsVisible,
        insideIsVisible,
        tagsIsVisible,
        historyEnabled,
        showAppsFoundAnywhere,
        lastSearchlocationPopupSelectedItemName,
        closeSearchWindowAfterOpening,
        sidebarShouldShowSidebar,
        sidebarShouldShowSavedSearches,
        sidebarShouldShowChanged,
        sidebarShouldShowHistory,
        sidebarShouldShowQuickFolders,
        sidebarShouldShowPopular,
        allowNetworkSearches,
        checkForLocalConnections,
        diskCatalogCaching,
        nettworkDiskCachingOnly,
        updateCachesEvery,
        fileContentCaching,
        fileContentCachingAskToAdd,
        resultsViewStyle,
        iconSizeSlider,
        recentItemsMaxCount,
        historyMaxCount,
        hoverPreviews,
        listTextSize,
        quitAfterLastSearchWindowGone,
        fileContentCachingTimeUpdatesEnabled,
        sidebarShouldShowDownloads,
        lastVersion,
        isNewVersion,
        showInMenuBar,
        bringToFrontHotKey,
    };
    // The key's text: its case name ("historyMaxCount").
    static std::string_view keyName(Keys key);

    // "preferencesDidChange".
    static constexpr const char* DidChangeNotification = "preferencesDidChange";

    // Registers the defaults, runs the new-build check and writes "showInMenuBar"
    // and "bringToFrontHotKey" when never stored. Main thread, once at launch.
    static void startup();

    // The registered defaults, in registration order (38 entries).
    static std::vector<std::pair<std::string, platform::PropertyValue>> registeredDefaults();

    // Compares the build number with "lastVersion" and sets "isNewVersion".
    // A missing build text, or one that reads as 0 (not a number), changes nothing.
    static void newBuildCheck(std::optional<std::string_view> buildVersion);

    // Posts "preferencesDidChange" synchronously on the calling thread.
    static void PostDidChangeNotification();
    // Calls `handler` on the posting thread after every change, for the rest of the run.
    static void PreferencesDidChangeNotification(std::function<void()> handler);

    static std::int64_t integer(Keys key);
    static bool boolean(Keys key);
    static ResultsViewStyle resultsViewStyle();

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
};

// Stored booleans read often enough to be named.
struct PreferenceValue {
    static bool InspectorShouldShow();
    static bool SidebarShouldShowSidebar();
    static bool SidebarShouldShowSavedSearches();
    static bool SidebarShouldShowChanged();
    static bool SidebarShouldShowDownloads();
    static bool SidebarShouldShowHistory();
    static bool SidebarShouldShowQuickFolders();
    static bool SidebarShouldShowPopular();
    static bool DiacriticInsensitiveSearch();
    // "sidebarExpandedSections"; empty when absent or not a dictionary.
    static std::map<std::string, bool> SidebarExpandedSections();
};

enum class SizeUnits { bytes, kilobytes, megabytes, gigabytes, terabytes, petabytes, exabyte, zettabyte, yottabyte };

struct FeatureFlags {
    static constexpr bool useDeclarativeUISearchArguments = false;
};

// A bounded, newest-first list kept in the user defaults under one key.
// Used from one thread by its owner.
template <class T>
class PreferencesArray {
public:
    PreferencesArray() = default;
    virtual ~PreferencesArray() = default;

    const std::vector<T>& contents() const { return contents_; }
    std::optional<std::string> defaultsKey;
    std::int64_t maxElements = std::numeric_limits<std::int64_t>::max();

    // Puts a new element first (an equal one already present changes nothing),
    // keeping at most maxElements (at least 1); saves when asked.
    void add(const T& element, bool save) {
        for (const auto& existing : contents_) {
            if (existing == element) return;
        }
        const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(1, maxElements));
        if (contents_.size() >= limit) contents_.resize(limit - 1);
        contents_.insert(contents_.begin(), element);
        if (save) this->save();
    }

    // Puts the element first, taking it out of the place it had (an element used
    // again is the newest, not one that falls off the end for its age); keeps at
    // most maxElements; saves when asked.
    void bringToFront(const T& element, bool save) {
        std::erase(contents_, element);
        add(element, save);
    }

    void save() {
        if (!defaultsKey) return;
        platform::PropertyValue::Array stored;
        for (const auto& element : contents_) stored.push_back(toSaveType(element));
        Preferences::defaults().set(*defaultsKey, std::move(stored));
    }

    // Replaces the list by the stored one; keeps it when nothing usable is stored.
    void load() {
        if (!defaultsKey) return;
        auto stored = Preferences::defaults().arrayForKey(*defaultsKey);
        if (!stored) return;
        contents_.clear();
        for (const auto& value : *stored) {
            if (auto element = toRuntimeType(value)) contents_.push_back(std::move(*element));
        }
    }

    virtual platform::PropertyValue toSaveType(const T& element) const {
        if constexpr (std::is_constructible_v<platform::PropertyValue, T>) {
            return platform::PropertyValue(element);
        } else {
            (void)element;
            return {};
        }
    }
    virtual std::optional<T> toRuntimeType(const platform::PropertyValue&) const { return std::nullopt; }

protected:
    std::vector<T> contents_;
};

}  // namespace corvix
