#pragma once
// The user's settings: typed values under text keys in one JSON file
// ($XDG_CONFIG_HOME/com.tavistrand.Quorvel/defaults.json, mode 0600). A change
// is seen by every reader at once; the file is rewritten atomically (flushed,
// then renamed into place) by a writer thread of the object's own, so that no
// caller waits for the disk. Changes made while a write is under way go out
// together in one more write of the latest values, never an older state after
// a newer one; the destructor writes what is owed. Registered defaults answer
// reads of keys the user never set and are never stored. A file that does not
// read (malformed, nested deeper than kMaxJsonDepth, not a dictionary) is moved
// aside to a dated name ("defaults.json.unreadable-YYYYMMDD-HHMMSS") and the
// settings start empty. Safe to use from any thread.

#include "platform/foundation/PropertyValue.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // The program's settings. Created on first use from the environment's config folder.
    static UserDefaults& standard();
    // Re-reads standard() from the current environment (tests point XDG_CONFIG_HOME
    // at a temporary folder first). The old object's file is written first.
    static void resetStandard();
    // synchronize() of standard(), for an end of the process that skips the
    // destructors; true, without creating it, when it was never used.
    static bool synchronizeStandard();

    // What an unreadable settings file's name gets before the date when it is set aside.
    static constexpr const char* kUnreadableSuffix = ".unreadable";

    explicit UserDefaults(std::filesystem::path file);
    // Writes what is not in the file yet (once more if an earlier write failed).
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Adds registered values (replacing registered values of the same keys).
    void registerDefaults(const PropertyValue::Dictionary& defaults);

    // The stored value, else the registered one, else none.
    std::optional<PropertyValue> object(const std::string& key) const;
    // The stored value only.
    std::optional<PropertyValue> storedObject(const std::string& key) const;
    // The keys of all stored values, in order.
    std::vector<std::string> storedKeys() const;

    // Typed readers with the defaults' lenient conversions; 0, false or none when
    // the key is absent or holds another kind.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;  // data only, never text
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<PropertyValue::Array> arrayForKey(const std::string& key) const;
    std::optional<PropertyValue::Dictionary> dictionaryForKey(const std::string& key) const;

    // Stores a value (a null value removes the key) and answers true: every
    // reader sees it at once, and the writer puts it in the file soon after,
    // without the caller waiting. A write that fails is logged, leaves the file
    // as it was and is tried again with the next change or synchronize(). False,
    // storing nothing, for a value nested so deeply that the file would not read
    // back (logged).
    bool set(const std::string& key, PropertyValue value);
    bool removeObject(const std::string& key);

    // Waits until the file holds every value set before the call, writing it now
    // if a write is owed or failed, and answers whether it does (false when that
    // write failed). Call it before another process reads the file, and before
    // an end of the process that skips the destructors. It waits for the disk:
    // not for the main thread's answer to a frequent action.
    bool synchronize();

    // For tests: runs on the writer thread at each write, once it has taken the
    // values it writes and before it writes them.
    void setWriteHookForTesting(std::function<void()> hook);

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    void changedLocked();
    bool writeDueLocked() const;
    void startWriterLocked();
    void runWriter();
    bool writeFile(const PropertyValue::Dictionary& values) const;
    // Writes what is owed and ends the writer thread; a later change starts another
    // unless `forGood`.
    void stopWriter(bool forGood);

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the writer: a write is due, or stop
    std::condition_variable written_;  // synchronize(): a write has ended
    std::filesystem::path file_;
    PropertyValue::Dictionary stored_;
    PropertyValue::Dictionary registered_;
    // Each change counts one up; the file holds the values of fileGeneration_.
    std::uint64_t generation_ = 0;
    std::uint64_t fileGeneration_ = 0;
    std::uint64_t attemptedGeneration_ = 0;  // of the last write begun
    std::uint64_t writesBegun_ = 0;
    std::uint64_t writesEnded_ = 0;
    bool retryWanted_ = false;  // synchronize() asks again for a write that failed
    bool writerRunning_ = false;
    bool stopping_ = false;
    bool stoppedForGood_ = false;
    std::function<void()> writeHook_;
    std::thread writer_;
};

}  // namespace platform
