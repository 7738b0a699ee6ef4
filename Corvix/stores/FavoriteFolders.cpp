/*
 * Maps short typed keys to folder paths and mirrors that map in the user defaults. The constructor
 * loads the stored dictionary, the methods work on this copy in memory, and the changing ones end
 * in save(), which writes the whole map back and posts DidChange. Two objects alive at once do not
 * see each other's changes and the later save wins, so make one, change it and drop it. A position
 * is valid only for the order displayItems() gives at that moment.
 */
#include "Corvix/stores/FavoriteFolders.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/UserFolders.h"
#include "platform/foundation/NotificationCenter.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>

namespace corvix {
namespace {

constexpr const char* kRememberedFoldersKey = "RememberedFolders";
constexpr const char* kDownloadsFolderNameKey = "RememberedFoldersDownloadsFolderName";

platform::UserDefaults& defaults() { return Preferences::defaults(); }

// Goes through ICU so that letters outside ASCII change too, by the rules of ICU's default locale.
std::string lowerCased(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower();
    std::string converted;
    unicode.toUTF8String(converted);
    return converted;
}

// A folder path as compared with another: standardised, without trailing "/".
std::string comparablePath(const std::string& path) {
    // Works on the text alone: no disk access, and symbolic links stay unresolved.
    // "/Users/a/./Downloads/" becomes "/Users/a/Downloads", while the size check keeps "/" itself.
    auto normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// A folder of the user's (UserFolders.h) as favourites keep it: with a trailing "/".
std::string userFolderPath(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

FavoriteFolders::FavoriteFolders() {
    const auto stored = defaults().dictionaryForKey(kRememberedFoldersKey);
    if (!stored) return;
    for (const auto& [key, value] : *stored) {
        if (const auto* path = value.get<std::string>()) keyFolderPairs.emplace(key, *path);
    }
}

bool FavoriteFolders::contains(const std::string& path) const {
    return std::any_of(keyFolderPairs.begin(), keyFolderPairs.end(), [&path](const auto& pair) { return pair.second == path; });
}

std::vector<std::string> FavoriteFolders::paths() const {
    std::vector<std::string> result;
    for (const auto& [key, path] : keyFolderPairs) result.push_back(path);
    return result;
}

std::vector<std::string> FavoriteFolders::folderNames() const {
    std::vector<std::string> result;
    for (const auto& [key, path] : keyFolderPairs) result.push_back(key);
    return result;
}

std::vector<std::pair<std::string, std::string>> FavoriteFolders::displayItems() const {
    std::vector<std::pair<std::string, std::string>> items(keyFolderPairs.begin(), keyFolderPairs.end());
    // The map supplies the entries in key order, so entries with equal paths stay sorted by key.
    std::stable_sort(items.begin(), items.end(), [](const auto& left, const auto& right) { return left.second < right.second; });
    return items;
}

void FavoriteFolders::changeDisplayItem(std::size_t index, const std::string& newName, const std::string& newPath) {
    const auto items = displayItems();
    if (index >= items.size()) return;
    // The old key goes first, or a rename would leave the entry under both keys. An entry already
    // stored under newName is overwritten.
    keyFolderPairs.erase(items[index].first);
    keyFolderPairs.insert_or_assign(newName, newPath);
    save();
}

void FavoriteFolders::deleteDisplayItem(std::size_t index) {
    auto items = displayItems();
    if (index >= items.size()) return;
    // The index counts in path order but the map is in key order, so the entry is taken out of the
    // sorted copy and the map is rebuilt from the rest.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    keyFolderPairs = std::map<std::string, std::string>(items.begin(), items.end());
    save();
}

void FavoriteFolders::deleteKey(const std::string& key) {
    keyFolderPairs.erase(key);
    save();
}

// "/Users/a/My Files/" gets the key "my": the trailing "/" is cut, the last component is "My
// Files", and the text before its blank is lower-cased. The path itself is stored as it was passed
// in.
std::string FavoriteFolders::add(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    std::string key = lowerCased(name.substr(0, name.find(' ')));

    if (keyFolderPairs.count(key)) {
        const std::string base = key.substr(0, key.find('-'));
        // With "work" and "work-1" taken, a new "work" folder tries "work-1" and then gets
        // "work-2". A taken "my-files" has the base "my" and tries "my-1" first.
        for (std::size_t number = 1; keyFolderPairs.count(key); ++number) key = base + "-" + std::to_string(number);
    }
    keyFolderPairs.emplace(key, path);
    save();
    return key;
}

std::optional<std::string> FavoriteFolders::downloadsName() const {
    const auto wanted = defaults().stringForKey(kDownloadsFolderNameKey).value_or("downloads");
    const auto items = displayItems();
    for (const auto& [key, path] : items) {
        if (key == wanted) return key;
    }
    // The user's own Downloads folder counts whatever its key and its (possibly
    // localised) name: otherwise every launch would add it once more.
    const auto downloads = comparablePath(userFolderPath(userDownloadsFolder()));
    for (const auto& [key, path] : items) {
        if (comparablePath(path) == downloads) return key;
    }
    // The last resort is case-sensitive: "/data/downloads/" matches, "/data/Downloads/" does not.
    for (const auto& [key, path] : items) {
        if (path.find("downloads") != std::string::npos) return key;
    }
    return std::nullopt;
}

void FavoriteFolders::save() const {
    platform::PropertyValue::Dictionary stored;
    for (const auto& [key, path] : keyFolderPairs) stored.emplace(key, path);
    defaults().set(kRememberedFoldersKey, std::move(stored));
    // Posted after the write, so an observer that makes a new FavoriteFolders reads the new
    // entries.
    platform::NotificationCenter::defaultCenter().post(DidChange);
}

void FavoriteFolders::startup() {
    LogFunc("");
    if (!Preferences::boolean(Preferences::Keys::firstRememberedItemsLoad)) {
        defaults().set("firstRememberedItemsLoad", true);
        FavoriteFolders().add(userFolderPath(userDesktopFolder()));
    }
    // Runs at each launch, after the seeding, and makes its own object, which therefore already
    // holds the Desktop entry and keeps it when saving.
    ensureDownloadsExists();
}

void FavoriteFolders::ensureDownloadsExists() {
    FavoriteFolders folders;
    if (folders.downloadsName()) return;
    const auto key = folders.add(userFolderPath(userDownloadsFolder()));
    // A folder with another name gets a key other than "downloads", so the key is remembered for
    // the first pass of downloadsName().
    defaults().set(kDownloadsFolderNameKey, key);
}

}  // namespace corvix
