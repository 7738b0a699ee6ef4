/*
 * Reads the tag names of files and remembers them in a list of known tags, most recently read
 * first. labels() returns a file's own tags and merges them into tags_, which starts from the
 * stored preference. That list changes in memory only: save() has to be called to write it back,
 * and clearCache() leaves the stored copy alone.
 */
#include "Corvix/stores/LabelTagManager.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <algorithm>
#include <cstring>

namespace corvix {

LabelTagManager& LabelTagManager::shared() {
    static LabelTagManager instance;
    return instance;
}

LabelTagManager::LabelTagManager() : tags_(load()) {}

std::vector<std::string> LabelTagManager::load() {
    const auto stored = Preferences::defaults().arrayForKey(kDefaultsKey);
    if (!stored) return {};
    std::vector<std::string> names;
    for (const auto& element : *stored) {
        const auto* name = element.get<std::string>();
        if (!name) return {};  // not an array of texts
        names.push_back(*name);
    }
    return names;
}

std::vector<std::string> LabelTagManager::merge(const std::vector<std::string>& newTags,
                                                const std::vector<std::string>& old) {
    std::vector<std::string> result = newTags;
    for (const auto& name : old) {
        // The limit stops only the older names; newTags is kept whole even when it is longer.
        // Names at the end of the old list are the first to drop out.
        if (result.size() >= kMaximumKnownTags) break;
        if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
    }
    return result;
}

std::vector<std::string> LabelTagManager::labels(const platform::URL& url) {
    int error = 0;
    const auto fileTags = url.isFileURL() ? platform::readTagNames(url.path(), &error) : std::nullopt;
    if (!fileTags) {
        // error stays 0 when the URL is no file URL, because readTagNames() is then not called;
        // that selects the second text.
        LogFunc(url.path() + ": " + (error ? std::strerror(error) : "not a file"));
        return {};
    }
    // Reading, merging and replacing happen inside one access() call, so the merge works on the
    // list it replaces.
    tags_.access([&](std::vector<std::string>& known) { known = merge(*fileTags, known); });
    return *fileTags;
}

std::vector<std::string> LabelTagManager::labels(std::string_view path) {
    return labels(platform::URL::fileURL(path));
}

std::vector<std::string> LabelTagManager::tagsForDisplay() const {
    auto sorted = tags_.value();
    // Sorts a copy, since the order in tags_ decides which names merge() keeps.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void LabelTagManager::save() {
    platform::PropertyValue::Array stored;
    for (auto& name : tags_.value()) stored.emplace_back(std::move(name));
    Preferences::defaults().set(kDefaultsKey, std::move(stored));
}

void LabelTagManager::clearCache() {
    tags_.access([](std::vector<std::string>& known) { known.clear(); });
}

}  // namespace corvix
