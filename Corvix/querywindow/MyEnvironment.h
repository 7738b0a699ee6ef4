#pragma once
// Per-window registry: in a given window, the values reached through a key path
// ("currentQuery", "progressViewModel") are read from a given provider object.
// Code that holds only a window finds that window's values here. Main thread.

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace corvix {

// An object that answers key paths of its own.
class MyEnvironmentProvider {
public:
    virtual ~MyEnvironmentProvider() = default;
    // The value under `keyPath`; an empty any when the provider has no such path.
    virtual std::any valueForKeyPath(const std::string& keyPath) const = 0;
    virtual std::string description() const = 0;
};

class MyEnvironment {
public:
    static MyEnvironment& shared();

    // Stores the provider (held weakly) under the key path in the window's map,
    // replacing an entry for the same key path.
    static void set(const QWidget* window, const std::string& keyPath, std::weak_ptr<MyEnvironmentProvider> target);
    // The value or none. A window without entry gives none silently; a missing key
    // path or a value of another type is logged and gives none.
    template <class T>
    static std::optional<T> get(const QWidget* window, const std::string& keyPath) {
        std::any value = lookUp(window, keyPath);
        if (!value.has_value()) return std::nullopt;
        if (auto* typed = std::any_cast<T>(&value)) return *typed;
        logWrongType(window, keyPath);
        return std::nullopt;
    }
    // Removes the window's whole entry.
    static void clear(const QWidget* window);
    // Whether the window has an entry (tests).
    static bool hasEntry(const QWidget* window);

private:
    static std::any lookUp(const QWidget* window, const std::string& keyPath);
    static void logWrongType(const QWidget* window, const std::string& keyPath);

    std::map<const QWidget*, std::map<std::string, std::weak_ptr<MyEnvironmentProvider>>> contents_;
};

}  // namespace corvix
