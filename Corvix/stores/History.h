#pragma once
// The query history: the query texts the user searched for, kept oldest first
// in the user defaults under "history" and shown newest first (History menu,
// sidebar, completions of the query field). Every change of the stored list is
// broadcast as "HistoryChangedNotification"; controllers and views reload from
// the store when it arrives. Nothing is recorded while "historyEnabled" is off,
// and switching it off empties the stored history.
//
// Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyValue.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class HistoryController;

struct HistoryItem {
    enum class HistoryType : std::int64_t { query = 0, opened = 1 };
    // The case for 0 and 1; none for any other raw value.
    static std::optional<HistoryType> historyType(std::int64_t rawValue);

    std::string id;           // upper-case UUID text
    HistoryType type = HistoryType::query;
    std::string queryString;  // a query entry's text, already trimmed
    std::optional<platform::URL> url;  // an opened entry's item
    double performedDate = 0;  // seconds since 1970-01-01 00:00:00 UTC

    // A new query entry: fresh id, the text, now.
    static HistoryItem makeQuery(std::string text);

    // The text that stands for the entry: the query text, or the file name of an
    // opened item ("" without a URL).
    std::string query() const;
    // The name of the entry's symbol image: "doc" for an opened item,
    // "plus.magnifyingglass" for a query with something after its first ":",
    // else "magnifyingglass".
    std::string image() const;

    bool operator==(const HistoryItem&) const = default;

private:
    friend class HistoryController;
    // The stored form: "id", "type", "queryString", "url", "performedDate".
    platform::PropertyValue::Dictionary dictionary() const;
    // None when "queryString" or "performedDate" is missing or of another kind,
    // or "type" is an integer other than 0 and 1.
    static std::optional<HistoryItem> fromDictionary(const platform::PropertyValue::Dictionary& stored);
};

class HistoryController {
public:
    static constexpr const char* HistoryChanged = "HistoryChangedNotification";

    // Decides whether a query text may be recorded; the default records every
    // text. The query language installs its check here at start-up (a query with
    // words after the colon that no command recognised is not recorded), which
    // keeps the stores free of the query language. Set it on the main thread
    // before the first search.
    static std::function<bool(const std::string& queryText)> isRecordableQuery;

    // The controller that lives for the whole run (History menu, completions).
    static HistoryController& shared();

    // Loads the stored history and follows its changes while it lives.
    HistoryController();
    HistoryController(const HistoryController&) = delete;
    HistoryController& operator=(const HistoryController&) = delete;

    // Records a query text as typed: nothing while history is off, for a text
    // that isRecordableQuery refuses, or for a text of blanks and line breaks.
    // The trimmed text replaces any earlier entry of the same text, becomes the
    // newest, and the oldest entries go beyond "historyMaxCount" (at least one
    // is kept).
    void addQuery(std::string_view text);
    // Records an opened item like a query (one entry per URL, listed under its
    // file name).
    void addOpened(const platform::URL& url);

    // The entries newest first, and their texts in that order.
    std::vector<HistoryItem> displayItems() const;
    std::vector<std::string> queries() const;

    // Removes the entries whose query text is exactly `text` (case-sensitive).
    void deleteQuery(const std::string& text);
    // Stores an empty history.
    void clear();

    // "historyEnabled".
    static bool isEnabled();
    // The format check at launch: a store without "historyVersion" is emptied and
    // marked version 2; version 1 keeps its entries.
    static void startup();
    // Calls `call` on the main queue after every change of the stored history,
    // until the registration is dropped.
    [[nodiscard]] static platform::ObserverRegistration didChange(std::function<void()> call);

private:
    void update();
    void removeOld();
    void record(HistoryItem item, const std::function<bool(const HistoryItem&)>& replaces);
    static std::vector<HistoryItem> load();
    static void save(const std::vector<HistoryItem>& items);

    std::vector<HistoryItem> items_;  // oldest first
    platform::ObserverRegistration changeObserver_;
};

}  // namespace corvix
