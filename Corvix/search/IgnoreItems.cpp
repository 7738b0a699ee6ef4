/*
 * Keeps the ignore entries in two lists and derives from them the lookup structures that path
 * checks use. The constructor loads the stored texts, gives each entry an id and builds the
 * matchers. includesFolder() reads only the matchers, so every change to an entry must be followed
 * by rebuildMatchers(), and by save() if it is to outlast the instance. Table rows are computed
 * copies in sorted order; an edit or deletion finds its entry through the id a row carries, not
 * through the row's position.
 */
#include "Corvix/search/IgnoreItems.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/RealPath.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace corvix {
namespace {

std::vector<std::string> storedStrings(const std::string& key) {
    const auto array = platform::UserDefaults::standard().arrayForKey(key);
    if (!array) return {};
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        const auto* text = element.get<std::string>();
        if (!text) return {};  // not an array of strings: the whole list reads as empty
        texts.push_back(*text);
    }
    return texts;
}

// Replaces the whole stored array with the texts in list order, so entries load again in the order
// they were added.
void store(const std::string& key, const std::vector<IgnoreItem>& items) {
    platform::PropertyValue::Array texts;
    for (const auto& item : items) texts.emplace_back(item.text);
    platform::UserDefaults::standard().set(key, std::move(texts));
}

// Empty pieces are dropped, so leading, doubled and trailing slashes do not matter: "/a//b/" gives
// "a" and "b". The loop also runs with start equal to the size, where it finds an empty last piece
// and then ends.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool containsRun(const std::vector<std::string>& parts, const std::vector<std::string>& run) {
    // std::search finds an empty run at the very beginning, so without this test an empty run
    // would match any path that has components.
    if (run.empty() || run.size() > parts.size()) return false;
    return std::search(parts.begin(), parts.end(), run.begin(), run.end()) != parts.end();
}

void sortPlain(std::vector<IgnoreItem>& rows) {
    std::vector<std::pair<std::string, IgnoreItem>> keyed;
    keyed.reserve(rows.size());
    // std::move is only a cast here: the key is computed from row.text before the pair's
    // constructor takes the row's contents.
    for (auto& row : rows) keyed.emplace_back(normalizedNFC(row.text), std::move(row));  // the plain order compares composed text
    // Strings compare byte by byte, which for UTF-8 is code point order, so "Zeta" comes before
    // "alpha". Rows with equal keys keep the order they had in the list.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& entry : keyed) rows.push_back(std::move(entry.second));
}

// Both spans are byte offsets. For "  md " start is 2 and end is 4, which leaves "md". Text of
// white space alone gives start 5 and end 0 for five spaces, hence the test for end <= start
// before the subtraction.
std::string trimmedWhitespace(std::string_view text) {
    const auto& set = whitespaceAndNewlineCharacterSet();
    const auto length = static_cast<int32_t>(text.size());
    const auto start = set.spanUTF8(text.data(), length, USET_SPAN_CONTAINED);
    const auto end = set.spanBackUTF8(text.data(), length, USET_SPAN_CONTAINED);
    if (end <= start) return {};
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

IgnoreItems::IgnoreItems() {
    for (auto& text : storedStrings(kFoldersKey)) {
        pathComponents_.push_back({IgnoreItemType::pathComponent, platform::UUID(), std::move(text)});
    }
    for (auto& text : storedStrings(kExtensionsKey)) {
        pathExtensions_.push_back({IgnoreItemType::pathExtension, platform::UUID(), std::move(text)});
    }
    rebuildMatchers();
}

// Rebuilds everything from the entries instead of patching, so an edited or deleted entry leaves
// no old matcher behind. Each folder entry goes to one of three structures, chosen by whether its
// text holds a slash and whether it begins with one.
void IgnoreItems::rebuildMatchers() {
    names_.clear();
    absoluteFolders_.clear();
    componentRuns_.clear();
    extensions_.clear();
    for (const auto& item : pathComponents_) {
        const auto& text = item.text;
        if (text.find('/') == std::string::npos) {
            if (!text.empty()) names_.insert(text);
        } else if (text.starts_with('/')) {
            // Compared as written (folded) and where it really lies, since found
            // paths come in both forms.
            const auto folded = foldedPath(text);
            absoluteFolders_.push_back(folded);
            const auto real = realFolderPath(folded);
            if (!real.empty() && real != folded) absoluteFolders_.push_back(real);
        } else {
            // Splitting makes "src//gen/" the run "src", "gen". A name with a trailing slash, such
            // as "build/", becomes a run of one and matches like a plain name.
            auto run = components(text);
            if (!run.empty()) componentRuns_.push_back(std::move(run));
        }
    }
    // An empty extension would match every component without one, that is
    // nearly every folder; it ignores nothing.
    for (const auto& item : pathExtensions_) {
        if (!item.text.empty()) extensions_.insert(item.text);
    }
}

void IgnoreItems::save() const {
    store(kFoldersKey, pathComponents_);
    store(kExtensionsKey, pathExtensions_);
}

bool IgnoreItems::containsPath(std::string_view text) const {
    return std::any_of(pathComponents_.begin(), pathComponents_.end(), [text](const auto& item) { return item.text == text; });
}

bool IgnoreItems::containsExtension(std::string_view extension) const {
    return std::any_of(pathExtensions_.begin(), pathExtensions_.end(),
                       [extension](const auto& item) { return item.text == extension; });
}

// The kinds of matcher are tried in turn and the first hit decides. Absolute folders are tested
// against the whole path, the others against its components.
bool IgnoreItems::includesFolder(std::string_view path) const {
    // With nothing to ignore, the path need not be split at all.
    if (names_.empty() && absoluteFolders_.empty() && componentRuns_.empty() && extensions_.empty()) return false;
    const auto parts = components(path);
    for (const auto& folder : absoluteFolders_) {
        if (platform::pathIsInside(path, folder)) return true;
    }
    if (!names_.empty()) {
        for (const auto& part : parts) {
            if (names_.count(part) != 0) return true;
        }
    }
    for (const auto& run : componentRuns_) {
        if (containsRun(parts, run)) return true;
    }
    if (!extensions_.empty()) {
        for (const auto& part : parts) {
            const auto extension = pathExtension(part);
            if (!extension.empty() && extensions_.count(extension) != 0) return true;
        }
    }
    return false;
}

void IgnoreItems::addPath(const std::string& text) {
    if (containsPath(text)) return;
    pathComponents_.push_back({IgnoreItemType::pathComponent, platform::UUID(), text});
    rebuildMatchers();
    save();
}

void IgnoreItems::addFileExtension(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    if (extension.empty() || containsExtension(extension)) return;
    pathExtensions_.push_back({IgnoreItemType::pathExtension, platform::UUID(), std::string(extension)});
    rebuildMatchers();
    save();
}

// Works on copies, so sorting for display never changes the stored order. With two extensions and
// one folder, the headings are rows 0 and 3, the extensions rows 1 and 2, and the folder row 4.
std::vector<IgnoreItem> IgnoreItems::itemsForDisplay() const {
    std::vector<IgnoreItem> extensionRows;
    // The copy keeps the entry's id, which is what leads an edit of the row back to the entry.
    for (const auto& item : pathExtensions_) extensionRows.push_back({IgnoreItemType::pathExtension, item.id, "." + item.text});
    sortPlain(extensionRows);
    auto folderRows = pathComponents_;
    sortPlain(folderRows);

    std::vector<IgnoreItem> rows;
    rows.push_back({IgnoreItemType::displayGroup, platform::UUID(), "Extensions"});
    rows.insert(rows.end(), extensionRows.begin(), extensionRows.end());
    rows.push_back({IgnoreItemType::displayGroup, platform::UUID(), "Files & Folders"});
    rows.insert(rows.end(), folderRows.begin(), folderRows.end());
    return rows;
}

void IgnoreItems::changeDisplayItemValue(std::size_t index, const std::string& newValue, bool saveChanges) {
    const auto rows = itemsForDisplay();
    if (index < rows.size()) {
        // A heading's id was newly made for this call, so it matches no entry in the loops below.
        const auto& id = rows[index].id;
        for (auto& item : pathComponents_) {
            if (item.id == id) item.text = newValue;
        }
        auto extension = trimmedWhitespace(newValue);
        // For text of dots alone find_first_not_of gives npos, and erase then removes everything.
        // " .tar.gz " ends as "tar.gz", so the dot shown in the table may stay in the edited text.
        extension.erase(0, extension.find_first_not_of('.'));
        if (!extension.empty() && extension.find('/') == std::string::npos) {
            for (auto& item : pathExtensions_) {
                if (item.id == id) item.text = extension;
            }
        }
        rebuildMatchers();
    }
    if (saveChanges) save();
}

void IgnoreItems::deleteDisplayItem(std::size_t index) {
    const auto rows = itemsForDisplay();
    if (index < rows.size()) {
        // The id belongs to the local rows, not to the lists, so it stays valid while deleteItem()
        // erases from them.
        deleteItem(rows[index].id);
    } else {
        save();
    }
}

void IgnoreItems::deleteItem(const platform::UUID& id) {
    std::erase_if(pathComponents_, [&id](const auto& item) { return item.id == id; });
    std::erase_if(pathExtensions_, [&id](const auto& item) { return item.id == id; });
    rebuildMatchers();
    save();
}

void IgnoreItems::startup() {
    auto& defaults = platform::UserDefaults::standard();
    // Written only while the flag still reads false, so later launches leave the defaults alone.
    if (!defaults.boolForKey(kFirstLoadKey)) defaults.set(kFirstLoadKey, true);
}

}  // namespace corvix
