/*
 * Turns each message into one stamped line and sends it three ways: to the delegates through the
 * main queue, to standard error and to the day's log file. log() checks the switch, adds the stamp
 * and a tab, and hands the line first to the delegates, then to appendToFile(), which moves the
 * file aside when its creation day is not today. That day comes from creationDate(), which tries
 * the file's birth time, a stored stamp and the first line in turn. Two mutexes, never held
 * together, guard the delegate list and the file work.
 */
#include "Corvix/core/Logger.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/SourceNames.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace corvix {

std::atomic<bool> Logger::shouldLog{false};

namespace {
// On Linux an ordinary process sets its own file attributes in the "user." namespace, so the
// prefix must stay.
constexpr const char* kCreatedAttribute = "user.quorvel.created";

struct CalendarDay {
    int year, month, day;
    bool operator==(const CalendarDay&) const = default;
};

// Splits an instant into calendar fields in the default time zone. ICU counts months from 0, hence
// the + 1. ICU calls do nothing once the status holds a failure, so one check after the three
// reads covers them all.
std::optional<CalendarDay> dayOf(platform::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return std::nullopt;
    calendar->setTime(date.icuDate(), status);
    CalendarDay day{calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
                    calendar->get(UCAL_DATE, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string errnoText() { return std::strerror(errno); }

// The date of the first line's "d/M" stamp, in the latest year that puts it on
// or before the file's last change.
std::optional<platform::Date> firstLineDate(const std::string& path) {
    std::ifstream stream(path);
    int day = 0, month = 0;
    char slash = 0;
    // Reading stops at the space after the month, so the time of day plays no part. A first line
    // that does not begin with a plausible day and month gives none.
    if (!(stream >> day >> slash >> month) || slash != '/' || day < 1 || day > 31 || month < 1 || month > 12) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const auto modified = platform::Date::fromUnixTime(static_cast<double>(info.st_mtim.tv_sec));
    auto modifiedDay = dayOf(modified);
    if (!modifiedDay) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return std::nullopt;
    int year = modifiedDay->year;
    // The stamp holds no year. In a file last changed on 2 January 2025, "30/12" is later in the
    // calendar than 2/1 and so becomes 30 December 2024, while "1/1" stays in 2025.
    if (month > modifiedDay->month || (month == modifiedDay->month && day > modifiedDay->day)) --year;
    // Without clear() the calendar would keep the present time of day; with it the result is
    // midnight at the start of that day.
    calendar->clear();
    calendar->set(year, month - 1, day);
    const UDate when = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return platform::Date::fromICUDate(when);
}
}  // namespace

Logger& Logger::shared() {
    static Logger* logger = new Logger();  // lives for the whole run, used from any thread
    return *logger;
}

std::string formLogText(std::string_view filePath, int line, std::string_view function, std::string_view message) {
    std::string text = sourceFileBaseName(filePath);
    text += ' ';
    text += bareFunctionName(function);
    text += ':';
    text += std::to_string(line);
    text += ' ';
    text += message;
    return text;
}

void logFunc(std::string_view filePath, int line, std::string_view function, std::string_view message) {
    Logger::shared().log(formLogText(filePath, line, function, message));
}

std::string Logger::timeString(platform::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("d/M Hmm:ss.SSS"), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    format.format(date.icuDate(), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::optional<Logger::LogURLs> Logger::logUrls() {
    try {
        const auto caches = FileManager::appCachesDirectory();
        return LogURLs{caches.appendingPathComponent("Today's Log.txt", false),
                       caches.appendingPathComponent("Previous Log.txt", false)};
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<platform::Date> Logger::creationDate(const std::string& path, bool useBirthTime) {
    if (useBirthTime) {
        struct statx info {};
        // statx can succeed on a file system that records no birth time; the returned mask tells
        // whether the field was filled in.
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME)) {
            return platform::Date::fromUnixTime(static_cast<double>(info.stx_btime.tv_sec) +
                                                info.stx_btime.tv_nsec / 1e9);
        }
    }
    char buffer[64] = {};
    // Reading one byte less than the zeroed buffer holds keeps a terminating zero for strtod. A
    // missing attribute or one longer than 63 bytes gives -1, and the first line is tried instead.
    const ssize_t length = ::getxattr(path.c_str(), kCreatedAttribute, buffer, sizeof(buffer) - 1);
    if (length > 0) {
        char* end = nullptr;
        const double seconds = std::strtod(buffer, &end);
        if (end != buffer) return platform::Date::fromUnixTime(seconds);
    }
    return firstLineDate(path);
}

void Logger::log(std::string_view message) {
    // Relaxed order is enough, because the flag stands alone and publishes no other data. The test
    // is repeated here for callers that do not come through LogFunc.
    if (!shouldLog.load(std::memory_order_relaxed)) return;

    std::string line = timeString(platform::Date::now());
    line += " \t";
    line += message;
    if (!line.ends_with('\n')) line += '\n';

    tellDelegatesAboutNewString(line);
    appendToFile(line);
}

void Logger::tellDelegatesAboutNewString(const std::string& line) {
    {
        std::lock_guard lock(delegatesMutex_);
        if (delegates_.empty()) return;
    }
    // The list is read again when the operation runs, so a delegate added in the meantime also
    // gets this line. The line is captured by value because the caller's string may be gone by
    // then.
    platform::OperationQueue::main().addOperation([this, line] {
        std::vector<std::shared_ptr<LogDelegate>> live;
        {
            std::lock_guard lock(delegatesMutex_);
            std::erase_if(delegates_, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : delegates_) {
                if (auto delegate = weak.lock()) live.push_back(std::move(delegate));
            }
        }
        // Called with the mutex released, so a delegate may itself call addDelegate() or log()
        // without deadlock. The strong references in `live` keep each delegate alive through its
        // call.
        for (const auto& delegate : live) delegate->newLogString(line);
    });
}

void Logger::appendToFile(const std::string& line) {
    std::lock_guard lock(fileMutex_);
    // The bare message goes to standard error, whole, under the same lock:
    // standard output carries what a program answers (the results of a
    // command-line search), which a log line must never break.
    const auto tab = line.find('\t');
    // The stamp contains no tab, so the first one is the separator that log() put in. Tabs within
    // the message itself are kept.
    std::string bare = line.substr(tab == std::string::npos ? 0 : tab + 1);
    if (bare.ends_with('\n')) bare.pop_back();
    std::fprintf(stderr, "%s\n", bare.c_str());

    const auto urls = logUrls();
    if (!urls) return;
    const std::string current = urls->currentLogURL.path();
    const std::string yesterday = urls->yesterdayLogURL.path();

    if (auto created = creationDate(current)) {
        const auto createdDay = dayOf(*created);
        const auto today = dayOf(platform::Date::now());
        // A file with no known creation day is left in place and appended to. A file created on
        // 3/5 is moved by the first line written on 4/5; a creation day later than today counts as
        // different too.
        if (createdDay && today && !(*createdDay == *today)) {
            if (exists(yesterday) && ::unlink(yesterday.c_str()) != 0) {
                // Failures in here go to the system log, not to log(): that would lock fileMutex_
                // a second time on the same thread. A failed removal does not stop the rename from
                // being tried.
                platform::systemLog("Logger: Remove yesterday failed: " + errnoText());
            }
            if (::rename(current.c_str(), yesterday.c_str()) != 0) {
                platform::systemLog("Logger: Rename current to yesterday failed: " + errnoText());
            }
        }
    }

    // Must be asked before open(), since O_CREAT makes the file. After a successful move the
    // answer is true again, so the new day's file gets its own stamp.
    const bool isNew = !exists(current);
    const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        platform::systemLog("Logger: Can't open log file: " + errnoText());
        return;
    }
    if (isNew) {
        const std::string stamp = std::to_string(platform::Date::now().timeIntervalSince1970());
        // Where the file system keeps no birth time this stamp dates the file.
        ::fsetxattr(fd, kCreatedAttribute, stamp.data(), stamp.size(), 0);
    }
    // One write of the whole line: O_APPEND keeps concurrent lines whole.
    const ssize_t written = ::write(fd, line.data(), line.size());
    // Reported once per run, so that a full disk does not add a system log entry for every line.
    // The flag needs no lock of its own, as fileMutex_ is held here.
    if (written != static_cast<ssize_t>(line.size()) && !reportedWriteFailure_) {
        reportedWriteFailure_ = true;
        platform::systemLog("Logger: write to the log file failed: " + errnoText());
    }
    ::close(fd);
}

std::optional<std::string> Logger::logContents() {
    const auto urls = logUrls();
    if (!urls) return std::nullopt;
    std::ifstream stream(urls->currentLogURL.path(), std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void Logger::addDelegate(const std::shared_ptr<LogDelegate>& delegate) {
    std::lock_guard lock(delegatesMutex_);
    delegates_.push_back(delegate);
}

std::vector<std::string> Logger::existingLogFiles() {
    std::vector<std::string> existing;
    const auto urls = logUrls();
    if (!urls) return existing;
    for (const auto& url : {urls->currentLogURL, urls->yesterdayLogURL}) {
        if (exists(url.path())) existing.push_back(url.path());
    }
    return existing;
}

}  // namespace corvix
