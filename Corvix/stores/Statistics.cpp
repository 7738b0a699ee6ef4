/*
 * Keeps per-query timing records in memory and mirrors them to a JSON file. A report enters
 * through add(), which files it under its query and run, trims the oldest runs and queues a write
 * of a copied list on ioQueue_, so the file work never touches all_. Changes to the list pass
 * through setAll(), which posts the notification first. Reading, clearing and writing directly
 * first settle the queue, because a write still under way could otherwise land on top of their
 * result. The JSON converters call one another by type, from statistic to run to single result,
 * with dates passing through the ISO 8601 functions.
 */
#include "Corvix/stores/Statistics.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Error.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SetAside.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UUID.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

namespace corvix {
namespace {

// Digits at text[position, position + count) as a number; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + position, text.data() + position + count, value);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer must be checked too: "2x" would otherwise read as 2.
    if (error != std::errc() || end != text.data() + position + count) return std::nullopt;
    return value;
}

}  // namespace

std::string iso8601String(platform::Date date) {
    // Floor, not a plain cast, keeps dates before 1970 right: -0.5 becomes -1 (23:59:59 on the
    // last day of 1969), where a cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    const auto length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

std::optional<platform::Date> dateFromISO8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS followed by Z or +hh:mm / -hh:mm.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds; timegm below carries it into the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    long offsetSeconds = 0;
    // The size check above guarantees at least one character here, so a text that ends after the
    // seconds has already been refused.
    const auto zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const auto offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
        if (!offsetHours || !offsetMinutes) return std::nullopt;
        // The sign goes on the whole sum, so "-05:30" gives -(18000 + 1800) = -19800.
        offsetSeconds = (*offsetHours * 3600L + *offsetMinutes * 60L) * (zone[0] == '-' ? -1 : 1);
    }
    std::tm parts{};
    // The tm fields count years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC, where mktime would apply the machine's own time zone. The
    // offset is then subtracted: 14:07:09+02:00 less 7200 seconds is 12:07:09Z.
    const std::time_t utc = timegm(&parts);
    return platform::Date::fromUnixTime(static_cast<double>(utc - offsetSeconds));
}

void to_json(platform::Json& json, const QueryStatistic::Result& result) {
    json = platform::Json{{"id", result.id}, {"supplier", result.supplier}, {"durationInSeconds", result.durationInSeconds}};
}

void from_json(const platform::Json& json, QueryStatistic::Result& result) {
    // at() throws when a key is missing, and one bad entry makes the read of the whole list fail.
    result.id = json.at("id").get<std::string>();
    result.supplier = json.at("supplier").get<SearchResultSupplier>();
    result.durationInSeconds = json.at("durationInSeconds").get<std::int64_t>();
}

void to_json(platform::Json& json, const QueryStatistic::ResultSet& run) {
    json = platform::Json{{"id", run.id}, {"date", iso8601String(run.date)}, {"durations", run.durations}};
}

void from_json(const platform::Json& json, QueryStatistic::ResultSet& run) {
    run.id = json.at("id").get<std::string>();
    const auto& date = json.at("date");
    auto parsed = dateFromISO8601(date.get<std::string>());
    // Thrown as the JSON library's own error type so that load() handles a bad date in the same
    // catch as malformed JSON.
    if (!parsed) throw platform::Json::type_error::create(302, "date is not ISO 8601 text", &date);
    run.date = *parsed;
    run.durations = json.at("durations").get<std::vector<QueryStatistic::Result>>();
}

void to_json(platform::Json& json, const QueryStatistic& statistic) {
    json = platform::Json{{"id", statistic.id}, {"rawQuery", statistic.rawQuery}, {"results", statistic.results}};
}

void from_json(const platform::Json& json, QueryStatistic& statistic) {
    statistic.id = json.at("id").get<std::string>();
    statistic.rawQuery = json.at("rawQuery").get<std::string>();
    statistic.results = json.at("results").get<std::vector<QueryStatistic::ResultSet>>();
}

namespace {
std::atomic<bool> sharedCreated{false};
}  // namespace

QueryStatisticsController& QueryStatisticsController::shared() {
    static QueryStatisticsController controller;
    // Read at first use: the records are saved after every report, and saving a
    // list that never read the file would replace the records of earlier runs.
    static std::once_flag loaded;
    std::call_once(loaded, [] { controller.load(); });
    // Set only after load() has returned, so sharedExists() can answer without creating the
    // controller.
    sharedCreated = true;
    return controller;
}

bool QueryStatisticsController::sharedExists() { return sharedCreated; }

QueryStatisticsController::QueryStatisticsController()
    : ioQueue_(std::make_unique<platform::OperationQueue>("QueryStatistics.ioQueue", 1)) {}

// Waits without cancelling, so the last queued write still reaches the disk.
QueryStatisticsController::~QueryStatisticsController() { ioQueue_->waitUntilAllOperationsAreFinished(); }

void QueryStatisticsController::waitForPendingSaves() { ioQueue_->waitUntilAllOperationsAreFinished(); }

void QueryStatisticsController::setAll(std::vector<QueryStatistic> all) {
    // Posted before the assignment: an observer that reads all() during the call still sees the
    // old list.
    platform::NotificationCenter::defaultCenter().post(WillChange, this);
    all_ = std::move(all);
}

void QueryStatisticsController::add(platform::Date startTime, const std::string& rawQuery, SearchResultSupplier supplier,
                                    std::int64_t durationInSeconds) {
    // Edits are made on a copy, so that all_ changes in one step, after the notification.
    auto all = all_;
    auto statistic = std::find_if(all.begin(), all.end(), [&rawQuery](const auto& entry) { return entry.rawQuery == rawQuery; });
    if (statistic == all.end()) {
        all.push_back(QueryStatistic{platform::UUID().uuidString(), rawQuery, {}});
        // push_back may move the elements, which invalidates the iterator, so it is taken again.
        statistic = all.end() - 1;
    }
    auto& runs = statistic->results;
    auto run = std::find_if(runs.begin(), runs.end(), [startTime](const auto& entry) { return entry.date == startTime; });
    if (run == runs.end()) {
        runs.push_back(QueryStatistic::ResultSet{platform::UUID().uuidString(), startTime, {}});
        run = runs.end() - 1;
    }
    run->durations.push_back(QueryStatistic::Result{platform::UUID().uuidString(), supplier, durationInSeconds});
    setAll(std::move(all));
    // Must come before the write is queued, so that the file also keeps to the limit. When runs
    // are dropped, observers get a second WillChange. A run whose start time is older than the
    // kept ones can be dropped right here.
    trimToMaximumRuns();
    // Each write ends in an fsync, which the main thread should not wait for.
    ioQueue_->cancelAllOperations();
    // The lambda owns its copy of the list, so later changes on the main thread cannot reach a
    // write in progress.
    ioQueue_->addOperation([records = all_] { write(records); });
}

void QueryStatisticsController::trimToMaximumRuns() {
    std::vector<platform::Date> dates;
    for (const auto& statistic : all_) {
        for (const auto& run : statistic.results) dates.push_back(run.date);
    }
    if (dates.size() <= kMaximumRuns) return;
    std::sort(dates.begin(), dates.end());
    const auto excess = dates.size() - kMaximumRuns;
    // Runs strictly older than the cut go; of the runs at the cut itself, only as
    // many as still exceed the limit.
    const auto cut = dates[excess - 1];
    // Counts how many of the excess runs share the cut date. With 502 runs, excess is 2 and cut is
    // dates[1]; if dates[0] is older and dates[2] equals the cut, the count is 1, so one of the
    // two tied runs goes and 500 remain.
    auto atCutToRemove = static_cast<std::size_t>(std::count(dates.begin(), dates.begin() + static_cast<std::ptrdiff_t>(excess), cut));
    auto all = all_;
    for (auto& statistic : all) {
        // The counter is captured by reference and carries over from one statistic to the next, so
        // tied runs go in list order across queries.
        std::erase_if(statistic.results, [&](const QueryStatistic::ResultSet& run) {
            if (run.date < cut) return true;
            if (run.date == cut && atCutToRemove > 0) {
                --atCutToRemove;
                return true;
            }
            return false;
        });
    }
    // A query that has lost all its runs is dropped as well.
    std::erase_if(all, [](const QueryStatistic& statistic) { return statistic.results.empty(); });
    setAll(std::move(all));
}

std::optional<std::filesystem::path> QueryStatisticsController::storeURL() {
    try {
        return std::filesystem::path(FileManager::applicationSupportDirectory().path()) / kFileName;
    } catch (const std::exception& error) {
        platform::systemLog(std::string("Statistics save error: ") + error.what());
        return std::nullopt;
    }
}

void QueryStatisticsController::save() const {
    // After any queued write, so that an older list never lands last.
    ioQueue_->cancelAllOperations();
    // Cancelling does not stop a write that has already started, so its end is awaited before
    // writing here.
    ioQueue_->waitUntilAllOperationsAreFinished();
    write(all_);
}

void QueryStatisticsController::write(const std::vector<QueryStatistic>& records) {
    const auto file = storeURL();
    if (!file) return;
    std::string text;
    try {
        // The replace handler substitutes invalid UTF-8 in a query text; the default handler would
        // throw and nothing would be saved.
        text = platform::Json(records).dump(2, ' ', false, platform::Json::error_handler_t::replace);
    } catch (const platform::Json::exception& error) {
        platform::systemLog(std::string("Statistics save error: ") + error.what());
        return;
    }
    std::string failure;
    if (!platform::writeFileAtomically(*file, text, 0600, &failure)) {
        platform::systemLog("Statistics save error: " + failure);
    }
}

void QueryStatisticsController::load() {
    // Queued writes are left to finish, not cancelled, so the file read next holds the latest
    // records.
    ioQueue_->waitUntilAllOperationsAreFinished();
    const auto file = storeURL();
    std::string text;
    if (!file || !platform::readWholeFile(*file, text)) {
        setAll({});
        return;
    }
    try {
        // Parsing and conversion finish before setAll() runs, so an error never leaves a
        // half-filled list.
        setAll(platform::parseJson(text).get<std::vector<QueryStatistic>>());
    } catch (const platform::Json::exception& error) {
        platform::systemLog(std::string("Statistics load error: ") + error.what());
        if (!platform::setFileAside(*file, kUnreadableBase, ".json")) {
            platform::systemLog("Statistics load error: " + file->string() + " could not be moved aside");
        }
        setAll({});
    }
}

void QueryStatisticsController::clear() {
    ioQueue_->cancelAllOperations();
    // A running write would put the file back after its removal, so it has to end first.
    ioQueue_->waitUntilAllOperationsAreFinished();
    setAll({});
    if (const auto file = storeURL()) {
        std::error_code ignored;
        // The error_code overload does not throw on a file system error, and a file that is
        // already missing is no error to it.
        std::filesystem::remove(*file, ignored);
    }
}

}  // namespace corvix
