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
    // The old object is kept alive: code may still hold a reference to it. What
    // it owes goes to its file before the new one reads that file, and its idle
    // writer thread ends (a later change on it starts another).
    static std::vector<std::unique_ptr<UserDefaults>> retired;
    if (auto& old = standardSlot()) {
        old->stopWriter(false);
        retired.push_back(std::move(old));
    }
    standardSlot() = std::make_unique<UserDefaults>(standardFile());
}

bool UserDefaults::synchronizeStandard() {
    UserDefaults* defaults = nullptr;
    {
        // Not held while waiting: a retired object lives on, and nothing the
        // writer calls should ever wait for standard().
        std::lock_guard lock(standardMutex());
        defaults = standardSlot().get();
    }
    return defaults ? defaults->synchronize() : true;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

UserDefaults::~UserDefaults() { stopWriter(true); }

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

bool UserDefaults::writeFile(const PropertyValue::Dictionary& values) const {
    std::error_code folderError;
    xdg::createDirectories(file_.parent_path(), 0700, folderError);
    std::string error;
    const std::string text = propertyValueToJson(PropertyValue(values)).dump(1, '\t');
    if (!writeFileAtomically(file_, text, 0600, &error)) {
        systemLog("UserDefaults: save failed: " + error);
        return false;
    }
    return true;
}

void UserDefaults::changedLocked() {
    ++generation_;
    startWriterLocked();
    wake_.notify_one();
}

bool UserDefaults::writeDueLocked() const {
    // A failed write is not retried in a loop: only a change or synchronize() asks again.
    return fileGeneration_ < generation_ && (attemptedGeneration_ < generation_ || retryWanted_);
}

void UserDefaults::startWriterLocked() {
    if (writerRunning_ || stopping_ || stoppedForGood_) return;
    // A writer that ended (stopWriter) has been joined already.
    writerRunning_ = true;
    writer_ = std::thread([this] { runWriter(); });
}

void UserDefaults::runWriter() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return writeDueLocked() || stopping_; });
        if (!writeDueLocked()) break;  // stopping, with nothing owed
        // The latest values, taken at once: changes made during the write make
        // one more write after it, never an older state after a newer one.
        const PropertyValue::Dictionary values = stored_;
        const std::uint64_t generation = generation_;
        const auto hook = writeHook_;
        attemptedGeneration_ = generation;
        retryWanted_ = false;
        ++writesBegun_;
        lock.unlock();
        if (hook) hook();
        const bool written = writeFile(values);
        lock.lock();
        if (written) fileGeneration_ = generation;
        ++writesEnded_;
        written_.notify_all();
    }
    writerRunning_ = false;
    written_.notify_all();
}

void UserDefaults::stopWriter(bool forGood) {
    synchronize();
    {
        std::lock_guard lock(mutex_);
        if (!writerRunning_ && !writer_.joinable()) {
            stoppedForGood_ = stoppedForGood_ || forGood;
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    // Only stopWriter() joins, and no writer starts while stopping_ is set.
    if (writer_.joinable()) writer_.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    stoppedForGood_ = stoppedForGood_ || forGood;
    // A change made while the writer ended still gets its write.
    if (writeDueLocked()) startWriterLocked();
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
    changedLocked();
    return true;
}

bool UserDefaults::removeObject(const std::string& key) { return set(key, PropertyValue()); }

bool UserDefaults::synchronize() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = generation_;
    if (fileGeneration_ >= wanted) return true;
    // A write begun after this call holds every value set before it.
    const std::uint64_t begunBefore = writesBegun_;
    retryWanted_ = true;
    startWriterLocked();
    wake_.notify_one();
    written_.wait(lock, [&] { return fileGeneration_ >= wanted || writesEnded_ > begunBefore || !writerRunning_; });
    return fileGeneration_ >= wanted;
}

void UserDefaults::setWriteHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

}  // namespace platform
