#pragma once
// Typed reads of single file resource values of a URL.

#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <variant>

namespace corvix {

enum class URLValues {
    customIconKey,
    effectiveIconKey,
    isDirectoryKey,
    isHiddenKey,
    isPackageKey,
    isVolumeKey,
    isWritableKey,
    localizedNameKey,
    parentDirectoryURLKey,
    volumeIsLocalKey,
    volumeIsReadOnlyKey,
    volumeLocalizedFormatDescriptionKey,
    volumeURLKey,
};

using URLResourceValue = std::variant<bool, std::string, platform::URL>;

// Reads one resource value; none when the item cannot be read or has no such
// value (icons are the result views' work and always read as none here).
std::optional<URLResourceValue> fetchResourceValue(const platform::URL& url, URLValues key);

// The value as T (bool, std::string or platform::URL); none when it cannot be
// read or is of another type.
template <class T>
std::optional<T> value(const platform::URL& url, URLValues key) {
    auto fetched = fetchResourceValue(url, key);
    if (!fetched) return std::nullopt;
    if (auto typed = std::get_if<T>(&*fetched)) return *typed;
    return std::nullopt;
}

// The URL of the volume that holds the item.
inline std::optional<platform::URL> volume(const platform::URL& url) {
    return value<platform::URL>(url, URLValues::volumeURLKey);
}

// True when the item exists (a dangling link counts as existing); any error is false.
bool isReachable(const platform::URL& url);

}  // namespace corvix
