#pragma once
// The user's settings: typed values under text keys in one JSON file
// ($XDG_CONFIG_HOME/com.tavistrand.Quorvel/defaults.json, mode 0600), rewritten
// atomically on every change. Registered defaults answer reads of keys the user
// never set and are never stored. A file that does not read (malformed, nested
// deeper than kMaxJsonDepth, not a dictionary) is moved aside to a dated name
// ("defaults.json.unreadable-YYYYMMDD-HHMMSS") and the settings start empty.
// Safe to use from any thread.

#include "platform/foundation/PropertyValue.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // The program's settings. Created on first use from the environment's config folder.
    static UserDefaults& standard();
    // Re-reads standard() from the current environment (tests point XDG_CONFIG_HOME
    // at a temporary folder first).
    static void resetStandard();

    // What an unreadable settings file's name gets before the date when it is set aside.
    static constexpr const char* kUnreadableSuffix = ".unreadable";

    explicit UserDefaults(std::filesystem::path file);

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

    // Stores a value (a null value removes the key) and writes the file. False
    // when the file could not be written (logged): the file keeps what it held,
    // the value stays in memory and goes out with the next write that succeeds.
    // False too, storing nothing, for a value nested so deeply that the file
    // would not read back (logged).
    bool set(const std::string& key, PropertyValue value);
    bool removeObject(const std::string& key);

    // Writes the file now if an earlier write failed; answers whether the file
    // holds every stored value.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    bool writeLocked();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    PropertyValue::Dictionary stored_;
    PropertyValue::Dictionary registered_;
    bool dirty_ = false;
};

}  // namespace platform
