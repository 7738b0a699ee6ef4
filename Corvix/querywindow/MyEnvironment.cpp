/*
 * Keeps one process-wide map from window to key path to weakly held provider, and answers a lookup
 * by asking the provider at that moment, so no value is cached here. The window pointer serves
 * only as a key and is not dereferenced.
 */
#include "Corvix/querywindow/MyEnvironment.h"

#include "Corvix/core/Logger.h"

namespace corvix {

MyEnvironment& MyEnvironment::shared() {
    static MyEnvironment environment;
    return environment;
}

void MyEnvironment::set(const QWidget* window, const std::string& keyPath,
                        std::weak_ptr<MyEnvironmentProvider> target) {
    shared().contents_[window][keyPath] = std::move(target);
}

std::any MyEnvironment::lookUp(const QWidget* window, const std::string& keyPath) {
    auto& contents = shared().contents_;
    auto entry = contents.find(window);
    if (entry == contents.end()) return {};
    auto found = entry->second.find(keyPath);
    if (found == entry->second.end()) {
        LogFunc("•• MyEnvironment missing key. " + keyPath);
        return {};
    }
    // The lock keeps the provider alive during the call below. An expired one gives an empty any
    // without a log line, and its entry stays in the map.
    auto provider = found->second.lock();
    if (!provider) return {};
    return provider->valueForKeyPath(keyPath);
}

void MyEnvironment::logWrongType(const QWidget* window, const std::string& keyPath) {
    auto& contents = shared().contents_;
    std::string description;
    // Finds the provider again just for its description, which stays blank if it has gone
    // meanwhile.
    if (auto entry = contents.find(window); entry != contents.end()) {
        if (auto found = entry->second.find(keyPath); found != entry->second.end()) {
            if (auto provider = found->second.lock()) description = provider->description();
        }
    }
    LogFunc("•• MyEnvironment wrong type. " + description + " " + keyPath);
}

void MyEnvironment::clear(const QWidget* window) { shared().contents_.erase(window); }

bool MyEnvironment::hasEntry(const QWidget* window) { return shared().contents_.count(window) > 0; }

}  // namespace corvix
