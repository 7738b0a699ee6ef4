#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/SetAside.h"
#include "platform/foundation/SystemLog.h"

#include <memory>

namespace platform {
namespace {
std::mutex& standardMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> defaults;
    return defaults;
}
std::filesystem::path standardFile() {
    return xdg::configHome() / "com.tavistrand.Quorvel" / "defaults.json";
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& slot = standardSlot();
    if (!slot) slot = std::make_unique<UserDefaults>(standardFile());
    return *slot;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    // The old object is kept alive: code may still hold a reference to it.
    static std::vector<std::unique_ptr<UserDefaults>> retired;
    if (standardSlot()) retired.push_back(std::move(standardSlot()));
    standardSlot() = std::make_unique<UserDefaults>(standardFile());
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
    std::string text;
    if (!readWholeFile(file_, text) || text.empty()) return;
    std::optional<PropertyValue> value;
    try {
        value = propertyValueFromJson(parseJson(text));
    } catch (const Json::exception& error) {
        systemLog(std::string("UserDefaults: ") + error.what());
    }
    if (!value || !value->is<PropertyValue::Dictionary>()) {
        // Kept aside rather than overwritten by the next save.
        const auto aside = setFileAside(file_, file_.filename().string() + kUnreadableSuffix);
        systemLog(aside ? "UserDefaults: unreadable settings file kept as " + aside->string()
                        : "UserDefaults: unreadable settings file " + file_.string() + " could not be moved aside");
        return;
    }
    stored_ = std::move(*value->get<PropertyValue::Dictionary>());
}

bool UserDefaults::writeLocked() {
    std::error_code folderError;
    xdg::createDirectories(file_.parent_path(), 0700, folderError);
    std::string error;
    const std::string text = propertyValueToJson(PropertyValue(stored_)).dump(1, '\t');
    if (!writeFileAtomically(file_, text, 0600, &error)) {
        systemLog("UserDefaults: save failed: " + error);
        dirty_ = true;
        return false;
    }
    dirty_ = false;
    return true;
}

void UserDefaults::registerDefaults(const PropertyValue::Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<PropertyValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<PropertyValue> UserDefaults::storedObject(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    return std::nullopt;
}

std::vector<std::string> UserDefaults::storedKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(stored_.size());
    for (const auto& entry : stored_) keys.push_back(entry.first);
    return keys;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->asBool().value_or(false) : false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->asInteger().value_or(0) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->asDouble().value_or(0.0) : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto text = value->get<std::string>()) return *text;
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto data = value->get<Data>()) return *data;
    return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto date = value->get<Date>()) return *date;
    return std::nullopt;
}

std::optional<PropertyValue::Array> UserDefaults::arrayForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto array = value->get<PropertyValue::Array>()) return *array;
    return std::nullopt;
}

std::optional<PropertyValue::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto dictionary = value->get<PropertyValue::Dictionary>()) return *dictionary;
    return std::nullopt;
}

bool UserDefaults::set(const std::string& key, PropertyValue value) {
    // The file nests one level more than the value: the dictionary of all keys.
    if (!propertyValueFitsJsonDepth(value, kMaxJsonDepth - 1)) {
        systemLog("UserDefaults: the value for " + key + " nests too deeply to be stored");
        return false;
    }
    std::lock_guard lock(mutex_);
    if (value.isNull()) {
        stored_.erase(key);
    } else {
        stored_[key] = std::move(value);
    }
    return writeLocked();
}

bool UserDefaults::removeObject(const std::string& key) { return set(key, PropertyValue()); }

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return dirty_ ? writeLocked() : true;
}

}  // namespace platform
