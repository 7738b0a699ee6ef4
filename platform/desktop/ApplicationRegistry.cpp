/*
 * Answers which installed applications open a file type, from desktop entries and association
 * files held in memory. The public lookups take mutex_, call refreshIfChanged() and then search;
 * the const helpers they use take no lock themselves and rely on that order. A refresh stamps the
 * files concerned and, on a difference, has load() rebuild the tables. Precedence is carried by
 * position throughout: folders, files and IDs that come first win.
 */
#include "platform/desktop/ApplicationRegistry.h"

#include <QMimeDatabase>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace platform::desktop {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one give the same result, so both lead to the fallback in
// fromEnvironment().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty parts are dropped, so "a;;b;" gives "a" and "b". Clamping end to the text's size turns
// "not found" into the last part, after which start lies past the end and the loop stops.
std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The carriage return is included so that files with CRLF line ends read the same; getline has
// already taken the newline.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The groups of a key file: group -> (key, its ";"-separated values), in file order.
using KeyFileGroups = std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>;

// A file that cannot be opened gives no groups, since the first getline fails. A key that occurs
// twice in a group is kept as two pairs, which load() later joins.
KeyFileGroups readKeyFile(const fs::path& file) {
    KeyFileGroups groups;
    std::ifstream stream(file);
    std::string line;
    std::string group;
    while (std::getline(stream, line)) {
        const std::string clean = trimmed(line);
        if (clean.empty() || clean[0] == '#') continue;
        if (clean.front() == '[' && clean.back() == ']') {
            group = clean.substr(1, clean.size() - 2);
            continue;
        }
        // The first "=" separates key and values: "text/plain=a.desktop;b.desktop;" gives the key
        // text/plain with two values. Lines ahead of the first group header, or without "=", are
        // skipped.
        const auto equals = clean.find('=');
        if (group.empty() || equals == std::string::npos) continue;
        std::vector<std::string> values;
        for (const auto& value : splitList(clean.substr(equals + 1), ';')) {
            if (auto item = trimmed(value); !item.empty()) values.push_back(item);
        }
        groups[group].emplace_back(trimmed(clean.substr(0, equals)), std::move(values));
    }
    return groups;
}

// Aliases name the same type: the files may use either name.
std::string canonicalType(const QMimeDatabase& database, const std::string& name) {
    // A name the database does not know is returned unchanged, so associations for it can still be
    // found under that same name.
    const QMimeType type = database.mimeTypeForName(QString::fromStdString(name));
    return type.isValid() ? type.name().toStdString() : name;
}

// An item already present keeps its earlier place, which is what preserves precedence when lists
// are joined.
void appendOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

// The user's folder is put ahead of the system ones in both lists, because load() lets an earlier
// folder's entry mask later ones and ranks association files in this order.
DesktopFolders DesktopFolders::fromEnvironment() {
    const std::string home = environment("HOME");
    const auto orDefault = [](std::string value, const std::string& fallback) {
        return value.empty() ? fallback : value;
    };
    DesktopFolders folders;
    folders.configFolders.push_back(orDefault(environment("XDG_CONFIG_HOME"), home + "/.config"));
    for (const auto& folder : splitList(orDefault(environment("XDG_CONFIG_DIRS"), "/etc/xdg"), ':')) {
        folders.configFolders.push_back(folder);
    }
    folders.dataFolders.push_back(orDefault(environment("XDG_DATA_HOME"), home + "/.local/share"));
    for (const auto& folder : splitList(orDefault(environment("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"), ':')) {
        folders.dataFolders.push_back(folder);
    }
    for (auto desktop : splitList(environment("XDG_CURRENT_DESKTOP"), ':')) {
        // Lowered because the names become file name prefixes: "ubuntu:GNOME" leads to
        // ubuntu-mimeapps.list and gnome-mimeapps.list. The unsigned char parameter keeps negative
        // values away from tolower.
        std::transform(desktop.begin(), desktop.end(), desktop.begin(), [](unsigned char c) { return std::tolower(c); });
        folders.currentDesktops.push_back(desktop);
    }
    return folders;
}

ApplicationRegistry::ApplicationRegistry(DesktopFolders folders) : folders_(std::move(folders)) {}

ApplicationRegistry& ApplicationRegistry::shared() {
    static std::mutex sharedMutex;
    static std::unique_ptr<ApplicationRegistry> registry;
    std::lock_guard lock(sharedMutex);
    auto folders = DesktopFolders::fromEnvironment();
    if (!registry || !(registry->folders_ == folders)) registry = std::make_unique<ApplicationRegistry>(folders);
    return *registry;
}

// Lists candidates from highest to lowest precedence without checking that they exist. Within a
// folder the files of the current desktops precede the general one, and all config folders precede
// the data folders. With desktop "gnome", gnome-mimeapps.list in the user's config folder comes
// first and mimeapps.list beside it second.
std::vector<fs::path> ApplicationRegistry::mimeAppsFiles() const {
    std::vector<fs::path> files;
    const auto addFolder = [&](const fs::path& folder) {
        for (const auto& desktop : folders_.currentDesktops) files.push_back(folder / (desktop + "-mimeapps.list"));
        files.push_back(folder / "mimeapps.list");
    };
    for (const auto& folder : folders_.configFolders) addFolder(folder);
    for (const auto& folder : folders_.dataFolders) addFolder(folder / "applications");
    return files;
}

std::vector<ApplicationRegistry::FileStamp> ApplicationRegistry::stamps() const {
    std::vector<FileStamp> result;
    const auto stamp = [&result](const fs::path& path) {
        struct stat facts {};
        FileStamp entry{path.string()};
        // A path that stat refuses still gets a stamp, with the time and size left as initialised,
        // so that its later appearance can show as a difference.
        if (::stat(path.c_str(), &facts) == 0) {
            // Whole nanoseconds, so two edits within one second can be told apart: 5 s and 20 ns
            // become 5000000020.
            entry.modified = static_cast<long long>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
            entry.size = static_cast<long long>(facts.st_size);
        }
        result.push_back(entry);
    };
    for (const auto& file : mimeAppsFiles()) stamp(file);
    // Every entry and folder of the applications folders: an entry edited in
    // place changes only its own time, not its folder's.
    for (const auto& folder : folders_.dataFolders) {
        const fs::path applications = folder / "applications";
        stamp(applications);
        // With an error code the walk does not throw: a missing folder yields an end iterator at
        // once, and a failed step ends the loop.
        std::error_code error;
        for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            stamp(it->path());
        }
    }
    return result;
}

void ApplicationRegistry::refreshIfChanged() {
    // The stamps are taken before loading. A file that changes while load() runs then differs from
    // its saved stamp, and the next lookup loads again; stamping afterwards would miss that
    // change.
    auto current = stamps();
    // loaded_ forces the first load even when there is nothing to stamp and both lists are empty.
    if (loaded_ && current == loadedStamps_) return;
    loadedStamps_ = std::move(current);
    load();
    loaded_ = true;
}

// Rebuilds the tables from nothing in two passes: first the entries with the associations they and
// the folder caches declare, then the association files in precedence order. Requires mutex_ to be
// held, as refreshIfChanged() is called under it.
void ApplicationRegistry::load() {
    ++loadCount_;
    entries_.clear();
    mimeApps_.clear();
    installedAssociations_.clear();
    const QMimeDatabase database;

    std::set<std::string> seenIds;  // an entry masks those of the same ID in later folders, even when hidden
    for (const auto& folder : folders_.dataFolders) {
        const fs::path applications = folder / "applications";
        std::vector<std::pair<std::string, std::vector<std::string>>> folderAssociations;  // type -> IDs
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        // Directory order is arbitrary, and two files can map to one ID: kde/foo.desktop and
        // kde-foo.desktop both become kde-foo.desktop. Sorting makes the same one win each time,
        // here the one in the subfolder.
        std::sort(files.begin(), files.end());
        // The cache is read ahead of the entries, so its order of IDs comes first in the
        // associations. It may name entries that are not installed; associatedIds() leaves those
        // out.
        for (const auto& groups = readKeyFile(applications / "mimeinfo.cache");
             const auto& [type, ids] : groups.count("MIME Cache") ? groups.at("MIME Cache")
                                                                  : KeyFileGroups::mapped_type{}) {
            folderAssociations.emplace_back(canonicalType(database, type), ids);
        }
        for (const auto& file : files) {
            std::string id = fs::relative(file, applications, error).string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The ID is claimed before the entry is read, so a file from which no entry can be
            // read masks its namesakes too.
            if (!seenIds.insert(id).second) continue;
            auto entry = DesktopEntry::read(file, id);
            if (!entry) continue;
            // Must come before the entry is moved into entries_, which would leave mimeTypes
            // emptied.
            for (const auto& type : entry->mimeTypes) folderAssociations.emplace_back(canonicalType(database, type), std::vector{id});
            entries_.emplace(id, std::move(*entry));
        }
        for (const auto& [type, ids] : folderAssociations) {
            for (const auto& id : ids) appendOnce(installedAssociations_[type], id);
        }
    }

    for (const auto& file : mimeAppsFiles()) {
        const auto groups = readKeyFile(file);
        MimeAppsFile parsed;
        // The member pointer selects which of the three lists a group fills, so one routine serves
        // them all.
        const auto take = [&](const char* group, std::vector<std::string> Associations::*field) {
            auto found = groups.find(group);
            if (found == groups.end()) return;
            for (const auto& [type, ids] : found->second) {
                // Lines for an alias and for the type itself end up in one list. If
                // application/x-pdf is an alias of application/pdf, "application/x-pdf=a.desktop"
                // followed by "application/pdf=b.desktop" gives a, then b.
                auto& list = parsed[canonicalType(database, type)].*field;
                list.insert(list.end(), ids.begin(), ids.end());
            }
        };
        take("Default Applications", &Associations::defaults);
        take("Added Associations", &Associations::added);
        take("Removed Associations", &Associations::removed);
        mimeApps_.push_back(std::move(parsed));
    }
}

// Puts the type's canonical name first, matching the keys load() stores, then its ancestors:
// text/x-csrc is followed by text/plain among others. Callers walk the list in order, so a more
// specific type is asked before a general one.
std::vector<std::string> ApplicationRegistry::typeAndParents(const std::string& mimeType) const {
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(QString::fromStdString(mimeType));
    if (!type.isValid()) return {mimeType};
    std::vector<std::string> types{type.name().toStdString()};
    for (const auto& parent : type.allAncestors()) appendOnce(types, parent.toStdString());
    return types;
}

std::vector<std::string> ApplicationRegistry::associatedIds(const std::string& mimeType) const {
    std::vector<std::string> ids;
    std::set<std::string> removed;
    // Captures removed by reference, so an ID is judged by the removals gathered up to that
    // moment. IDs without a loaded entry are dropped, which lets callers use entries_.at() on the
    // result.
    const auto offer = [&](const std::string& id) {
        if (!removed.count(id) && entries_.count(id)) appendOnce(ids, id);
    };
    // A removal hides the association from the files of lower precedence and
    // from the installed entries, not from the files above it.
    for (const auto& file : mimeApps_) {
        auto found = file.find(mimeType);
        if (found == file.end()) continue;
        // A file's additions are offered before its own removals count. If the first file removes
        // a.desktop and the second adds a.desktop and b.desktop, only b.desktop is offered; with
        // the files swapped, both are.
        for (const auto& id : found->second.added) offer(id);
        removed.insert(found->second.removed.begin(), found->second.removed.end());
    }
    if (auto found = installedAssociations_.find(mimeType); found != installedAssociations_.end()) {
        for (const auto& id : found->second) offer(id);
    }
    return ids;
}

// Walks the files as associatedIds() does, with the same effect of removals on lower files, but
// collects the defaults and never looks at the installed associations.
std::vector<std::string> ApplicationRegistry::installedDefaults(const std::string& mimeType) const {
    std::vector<std::string> ids;
    std::set<std::string> removed;
    for (const auto& file : mimeApps_) {
        auto found = file.find(mimeType);
        if (found == file.end()) continue;
        // An uninstalled default gives way to the next one named.
        for (const auto& id : found->second.defaults) {
            if (entries_.count(id) && !removed.count(id)) appendOnce(ids, id);
        }
        removed.insert(found->second.removed.begin(), found->second.removed.end());
    }
    return ids;
}

// A default named in an association file wins over any association; without one, the first
// associated application stands in. Nothing is returned when the type has neither.
std::optional<std::string> ApplicationRegistry::defaultId(const std::string& mimeType) const {
    if (auto defaults = installedDefaults(mimeType); !defaults.empty()) return defaults.front();
    const auto associated = associatedIds(mimeType);
    if (!associated.empty()) return associated.front();
    return std::nullopt;
}

std::optional<DesktopEntry> ApplicationRegistry::defaultApplication(const std::string& mimeType) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    for (const auto& type : typeAndParents(mimeType)) {
        // The nearest type with an answer decides, so a parent's explicit default does not
        // override an application associated with the type itself. The entry is copied out, and
        // stays valid after the lock is released.
        if (auto id = defaultId(type)) return entries_.at(*id);
    }
    return std::nullopt;
}

std::vector<DesktopEntry> ApplicationRegistry::applicationsFor(const std::string& mimeType) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    std::vector<std::string> ids;
    const auto types = typeAndParents(mimeType);
    for (const auto& type : types) {
        // The same choice as in defaultApplication() goes to the front, and the search stops
        // there. If text/x-csrc has no application and text/plain has default b and associations a
        // and b, the result is b, a.
        if (auto id = defaultId(type)) {
            appendOnce(ids, *id);
            break;
        }
    }
    for (const auto& type : types) {
        for (const auto& id : associatedIds(type)) appendOnce(ids, id);
        // A default need not be listed among the associations.
        for (const auto& id : installedDefaults(type)) appendOnce(ids, id);
    }
    std::vector<DesktopEntry> result;
    for (const auto& id : ids) result.push_back(entries_.at(id));
    return result;
}

// The ID is the path below the applications folder with slashes turned into dashes, suffix
// included: kde/foo.desktop is found as "kde-foo.desktop".
std::optional<DesktopEntry> ApplicationRegistry::entry(const std::string& desktopId) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    auto found = entries_.find(desktopId);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

// Locks because a lookup on another thread may be raising the count. It does not refresh, so
// asking for the count never changes it.
int ApplicationRegistry::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

}  // namespace platform::desktop
