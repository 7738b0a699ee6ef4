#pragma once
// Query statistics: for each query text, its runs, and for each run how many
// whole seconds each search engine took. The search manager reports every
// finished engine on the main thread; the records are kept in memory and written
// as "QueryStatistics.json" in the program's data folder (created on demand).
//
// Main thread only.

#include "Corvix/search/SearchResultSupplier.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/OperationQueue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct QueryStatistic {
    // The time one engine took in one run.
    struct Result {
        std::string id;
        SearchResultSupplier supplier = SearchResultSupplier::none;
        std::int64_t durationInSeconds = 0;
        bool operator==(const Result&) const = default;
    };
    // One run of the query.
    struct ResultSet {
        std::string id;
        platform::Date date;  // when the search started; stored as ISO 8601 UTC text, whole seconds
        std::vector<Result> durations;
        bool operator==(const ResultSet&) const = default;
    };

    std::string id;
    std::string rawQuery;
    std::vector<ResultSet> results;
    bool operator==(const QueryStatistic&) const = default;
};

// The stored form; every key is required, and a supplier outside 0 to 11 fails
// the read (the JSON library's errors are thrown).
void to_json(platform::Json& json, const QueryStatistic::Result& result);
void from_json(const platform::Json& json, QueryStatistic::Result& result);
void to_json(platform::Json& json, const QueryStatistic::ResultSet& run);
void from_json(const platform::Json& json, QueryStatistic::ResultSet& run);
void to_json(platform::Json& json, const QueryStatistic& statistic);
void from_json(const platform::Json& json, QueryStatistic& statistic);

// "2024-03-05T14:07:09Z": the date in UTC, whole seconds (the fraction dropped).
std::string iso8601String(platform::Date date);
// That form, also with a "+hh:mm"/"-hh:mm" offset in place of "Z"; none otherwise.
std::optional<platform::Date> dateFromISO8601(std::string_view text);

class QueryStatisticsController {
public:
    // Posted (with the controller as object) before every change of all().
    static constexpr const char* WillChange = "QueryStatisticsController.WillChange";
    static constexpr const char* kFileName = "QueryStatistics.json";
    // An unreadable store file is kept as this, the date and ".json".
    static constexpr const char* kUnreadableBase = "QueryStatistics.unreadable";
    // Runs kept across all queries; the oldest go first.
    static constexpr std::size_t kMaximumRuns = 500;

    // The one controller, created on first use with what the store file holds.
    static QueryStatisticsController& shared();

    // An empty controller; reads nothing.
    QueryStatisticsController();
    // Waits for the write still queued.
    ~QueryStatisticsController();
    QueryStatisticsController(const QueryStatisticsController&) = delete;
    QueryStatisticsController& operator=(const QueryStatisticsController&) = delete;

    const std::vector<QueryStatistic>& all() const { return all_; }
    void setAll(std::vector<QueryStatistic> all);

    // Files one engine's time: under the statistic of the query text and the run
    // of the start time (both made when missing), keeping at most kMaximumRuns
    // runs. The records are then written off the main thread; a write queued and
    // not started yet is replaced by the newer one.
    void add(platform::Date startTime, const std::string& rawQuery, SearchResultSupplier supplier,
             std::int64_t durationInSeconds);

    // Writes all() to the store file atomically (pretty-printed JSON). A failure
    // is logged to the system log ("Statistics save error: ...") and leaves the
    // previous file as it was.
    void save() const;
    // Replaces all() with the store file's records. A missing file gives none; a
    // file that cannot be read (malformed, nested too deeply, of the wrong shape)
    // is moved aside ("QueryStatistics.unreadable-YYYYMMDD-HHMMSS.json") so the
    // next save does not destroy it, and gives none.
    void load();
    // Empties the list and removes the store file.
    void clear();

    // Blocks until the write queued by add() is on disk. The shell calls this
    // (through waitForPendingStoreSaves()) at termination.
    void waitForPendingSaves();
    // Whether shared() has been created.
    static bool sharedExists();

    // The store file; none when the data folder cannot be made.
    static std::optional<std::filesystem::path> storeURL();

private:
    void trimToMaximumRuns();
    // Writes the records to the store file; logs a failure.
    static void write(const std::vector<QueryStatistic>& records);

    std::vector<QueryStatistic> all_;
    std::unique_ptr<platform::OperationQueue> ioQueue_;
};

}  // namespace corvix
