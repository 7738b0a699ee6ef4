#pragma once
// The one logging call of the program. While logging is off LogFunc costs one
// relaxed atomic load and forms no text. While it is on, each message becomes one
// time-stamped line, echoed bare to standard error, handed to the log delegates
// on the main queue and appended to "Today's Log.txt" in the caches folder; the
// first line written on a later day than that file's creation day moves it to
// "Previous Log.txt".

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// Receives complete log lines (stamp, text and final newline), on the main thread.
class LogDelegate {
public:
    virtual ~LogDelegate() = default;
    virtual void newLogString(const std::string& line) = 0;
};

class Logger {
public:
    // Switched on for the whole run in pre-release builds, else while the Log
    // window is open. Any thread may read it; the application shell writes it.
    static std::atomic<bool> shouldLog;

    static Logger& shared();

    struct LogURLs {
        platform::URL currentLogURL;    // <caches>/Today's Log.txt
        platform::URL yesterdayLogURL;  // <caches>/Previous Log.txt
    };

    // Writes one line. Does nothing while shouldLog is false: every log write
    // passes the same switch. Any thread; never reports a failure.
    void log(std::string_view message);

    // The text of today's log file, or none when there is none.
    std::optional<std::string> logContents();

    // Adds a delegate, held weakly; released ones are dropped at the next line.
    void addDelegate(const std::shared_ptr<LogDelegate>& delegate);

    // The paths of the log files that exist, today's first.
    static std::vector<std::string> existingLogFiles();

    // The two file locations, or none when the caches folder cannot be made.
    static std::optional<LogURLs> logUrls();

    // "d/M Hmm:ss.SSS" of `date` in the default locale and time zone.
    static std::string timeString(platform::Date date);

    // The day a log file was started: its birth time, else the creation stamp
    // we keep in an extended attribute, else the day of its first line. Exposed
    // for tests; `useBirthTime` false skips the first source.
    static std::optional<platform::Date> creationDate(const std::string& path, bool useBirthTime = true);

private:
    Logger() = default;
    void appendToFile(const std::string& line);
    void tellDelegatesAboutNewString(const std::string& line);

    std::mutex fileMutex_;  // rotation and append of one line at a time
    std::mutex delegatesMutex_;
    std::vector<std::weak_ptr<LogDelegate>> delegates_;
    bool reportedWriteFailure_ = false;
};

// The text LogFunc logs: "<file without .cpp> <function>:<line> <message>".
std::string formLogText(std::string_view filePath, int line, std::string_view function, std::string_view message);

// What LogFunc calls once logging is on.
void logFunc(std::string_view filePath, int line, std::string_view function, std::string_view message);

}  // namespace corvix

// Logs `message` with the caller's file, function and line. The message
// expression is not evaluated while logging is off.
#define LogFunc(message)                                                            \
    do {                                                                            \
        if (::corvix::Logger::shouldLog.load(std::memory_order_relaxed)) {          \
            ::corvix::logFunc(__FILE__, __LINE__, __func__, (message));             \
        }                                                                           \
    } while (0)
