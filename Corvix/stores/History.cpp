/*
 * Keeps the history as an array of dictionaries in the user defaults, with a copy in each
 * controller's items_. A change loads the stored list, edits it and passes it to save(), which
 * writes it and posts HistoryChanged; the observer set up in the constructor then reloads items_
 * on the main queue. The display methods read items_ alone, while record() and deleteQuery() start
 * from the store. fromDictionary() screens each stored entry on the way in, so one unusable entry
 * costs only itself.
 */
#include "Corvix/stores/History.h"

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UUID.h"

#include <algorithm>
#include <mutex>

namespace corvix {
namespace {

constexpr const char* kHistoryKey = "history";
constexpr const char* kHistoryVersionKey = "historyVersion";
constexpr std::int64_t kCurrentHistoryVersion = 2;

platform::UserDefaults& defaults() { return Preferences::defaults(); }

}  // namespace

std::function<bool(const std::string&)> HistoryController::isRecordableQuery = [](const std::string&) { return true; };

// Raw values come from the store, so they are mapped case by case; a cast would let an unknown
// number through as an enum value.
std::optional<HistoryItem::HistoryType> HistoryItem::historyType(std::int64_t rawValue) {
    switch (rawValue) {
    case 0: return HistoryType::query;
    case 1: return HistoryType::opened;
    default: return std::nullopt;
    }
}

HistoryItem HistoryItem::makeQuery(std::string text) {
    HistoryItem item;
    item.id = platform::UUID().uuidString();
    item.type = HistoryType::query;
    item.queryString = std::move(text);
    item.performedDate = platform::Date::now().timeIntervalSince1970();
    return item;
}

std::string HistoryItem::query() const {
    // An opened entry is named from its URL here, not from queryString, although addOpened() puts
    // the file name there as well.
    if (type == HistoryType::query) return queryString;
    return url ? url->lastPathComponent() : std::string();
}

std::string HistoryItem::image() const {
    if (type == HistoryType::opened) return "doc";
    const auto colon = queryString.find(':');
    // The colon must have something after it: "name:" has its colon at 4 and size 5, so 5 < 5
    // fails and the plain symbol is used, while "name:x" gives 5 < 6.
    const bool hasCommandPart = colon != std::string::npos && colon + 1 < queryString.size();
    return hasCommandPart ? "plus.magnifyingglass" : "magnifyingglass";
}

platform::PropertyValue::Dictionary HistoryItem::dictionary() const {
    return {
        {"id", id},
        {"type", static_cast<std::int64_t>(type)},
        {"queryString", queryString},
        {"url", url ? url->absoluteString() : std::string()},
        {"performedDate", performedDate},
    };
}

std::optional<HistoryItem> HistoryItem::fromDictionary(const platform::PropertyValue::Dictionary& stored) {
    const auto value = [&stored](const char* key) -> const platform::PropertyValue* {
        const auto it = stored.find(key);
        return it == stored.end() ? nullptr : &it->second;
    };
    HistoryItem item;
    const auto* id = value("id");
    // An entry without a text id gets a fresh one on each load, until a save writes it back.
    item.id = id && id->is<std::string>() ? *id->get<std::string>() : platform::UUID().uuidString();

    // A missing type, or one that is not an integer, leaves the default, query; only an unknown
    // integer rejects the entry.
    if (const auto* type = value("type"); type && type->is<std::int64_t>()) {
        auto known = historyType(*type->get<std::int64_t>());
        if (!known) return std::nullopt;
        item.type = *known;
    }

    const auto* queryString = value("queryString");
    if (!queryString || !queryString->is<std::string>()) return std::nullopt;
    item.queryString = *queryString->get<std::string>();

    if (const auto* url = value("url"); url && url->is<std::string>()) {
        // A URL that does not parse or is not valid leaves item.url empty, and the entry is still
        // kept.
        if (auto parsed = platform::URL::fromString(*url->get<std::string>()); parsed && parsed->isValid()) {
            item.url = std::move(*parsed);
        }
    }

    const auto* performed = value("performedDate");
    if (!performed) return std::nullopt;
    // Both number kinds are accepted, so a time stored as a whole number is converted to double
    // instead of costing the entry.
    if (const auto* seconds = performed->get<double>()) {
        item.performedDate = *seconds;
    } else if (const auto* wholeSeconds = performed->get<std::int64_t>()) {
        item.performedDate = static_cast<double>(*wholeSeconds);
    } else {
        return std::nullopt;
    }
    return item;
}

HistoryController& HistoryController::shared() {
    static HistoryController controller;
    return controller;
}

HistoryController::HistoryController() : items_(load()) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callback holds a bare this, so the registration is a member and ends with the
    // controller. Copying is deleted in the class for the same reason: a copy would not be the
    // object that the callback updates.
    changeObserver_ = platform::ObserverRegistration(
        center, center.addObserver(HistoryChanged, nullptr, &platform::OperationQueue::main(),
                                   [this](const platform::Notification&) { update(); }));

    // One observer for the whole run, however many controllers are made: turning
    // history off empties the stored history at once.
    static std::once_flag preferencesObserver;
    std::call_once(preferencesObserver, [] {
        Preferences::PreferencesDidChangeNotification([] {
            // save() writes to the defaults and posts a change, so it runs only while entries are
            // left; later preference changes with history off then do nothing.
            if (!isEnabled() && !load().empty()) save({});
        });
    });
}

void HistoryController::update() { items_ = load(); }

bool HistoryController::isEnabled() { return Preferences::boolean(Preferences::Keys::historyEnabled); }

void HistoryController::record(HistoryItem item, const std::function<bool(const HistoryItem&)>& replaces) {
    // Start from the store, not from this controller's copy: another controller
    // may have saved since, and its change notification may still be queued.
    items_ = load();
    // Matching entries go before the new one is appended; the other way round, the new entry would
    // match too and be erased with them.
    std::erase_if(items_, replaces);
    items_.push_back(std::move(item));
    removeOld();
    save(items_);
}

void HistoryController::addQuery(std::string_view text) {
    if (!isEnabled()) return;
    // The check sees the text as typed, before trimming. An empty function counts as consent,
    // since calling one would throw.
    if (isRecordableQuery && !isRecordableQuery(std::string(text))) return;
    auto trimmed = trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return;
    // Compares queryString whatever the entry's type, so an opened entry whose file name equals
    // the text is replaced too.
    record(HistoryItem::makeQuery(trimmed), [&trimmed](const HistoryItem& item) { return item.queryString == trimmed; });
}

void HistoryController::addOpened(const platform::URL& url) {
    if (!isEnabled()) return;
    // makeQuery() supplies the id, the time and the file name as queryString; type and URL are
    // then set over it.
    auto item = HistoryItem::makeQuery(url.lastPathComponent());
    item.type = HistoryItem::HistoryType::opened;
    item.url = url;
    // Matching by URL keeps files of the same name in different folders as separate entries.
    record(std::move(item), [&url](const HistoryItem& existing) {
        return existing.type == HistoryItem::HistoryType::opened && existing.url == url;
    });
}

void HistoryController::removeOld() {
    // Trimmed after the append, so the list never holds more than the maximum;
    // a maximum below one still keeps the entry just recorded.
    const auto maximum = static_cast<std::size_t>(
        std::max<std::int64_t>(1, Preferences::integer(Preferences::Keys::historyMaxCount)));
    // The oldest entries are at the front: with 5 entries and a maximum of 3, the first 2 are
    // erased.
    if (items_.size() > maximum) items_.erase(items_.begin(), items_.end() - static_cast<std::ptrdiff_t>(maximum));
}

std::vector<HistoryItem> HistoryController::displayItems() const { return {items_.rbegin(), items_.rend()}; }

std::vector<std::string> HistoryController::queries() const {
    std::vector<std::string> texts;
    for (const auto& item : displayItems()) texts.push_back(item.query());
    return texts;
}

// items_ is not touched here; this controller sees the removal when the change notification
// reaches update().
void HistoryController::deleteQuery(const std::string& text) {
    auto remaining = load();
    std::erase_if(remaining, [&text](const HistoryItem& item) { return item.queryString == text; });
    save(remaining);
}

void HistoryController::clear() { save({}); }

void HistoryController::startup() {
    const auto version = defaults().integerForKey(kHistoryVersionKey);
    if (version == kCurrentHistoryVersion) return;
    // The version is written for any value other than the current one, but only 0, which
    // integerForKey gives for a missing key, clears the list.
    defaults().set(kHistoryVersionKey, kCurrentHistoryVersion);
    if (version == 0) shared().clear();
}

platform::ObserverRegistration HistoryController::didChange(std::function<void()> call) {
    auto& center = platform::NotificationCenter::defaultCenter();
    return platform::ObserverRegistration(
        center, center.addObserver(HistoryChanged, nullptr, &platform::OperationQueue::main(),
                                   [call = std::move(call)](const platform::Notification&) { call(); }));
}

std::vector<HistoryItem> HistoryController::load() {
    std::vector<HistoryItem> items;
    const auto stored = defaults().arrayForKey(kHistoryKey);
    if (!stored) return items;
    for (const auto& element : *stored) {
        // An element that is not a dictionary is skipped rather than emptying the
        // whole history, whose next save would then lose the good entries.
        const auto* dictionary = element.get<platform::PropertyValue::Dictionary>();
        if (!dictionary) continue;
        if (auto item = HistoryItem::fromDictionary(*dictionary)) items.push_back(std::move(*item));
    }
    return items;
}

void HistoryController::save(const std::vector<HistoryItem>& items) {
    platform::PropertyValue::Array stored;
    stored.reserve(items.size());
    for (const auto& item : items) stored.emplace_back(item.dictionary());
    // The list is stored before the post, because observers answer it by calling load().
    defaults().set(kHistoryKey, std::move(stored));
    platform::NotificationCenter::defaultCenter().post(HistoryChanged);
}

}  // namespace corvix
