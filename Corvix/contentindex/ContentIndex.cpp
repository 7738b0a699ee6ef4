#include "Corvix/contentindex/ContentIndex.h"

#include <unordered_set>

namespace corvix {

namespace {

// A stored name that would make a path step out of its folder.
bool isUnsafeName(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

}  // namespace

ContentIndex::ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL,
                           std::string displayName)
    : targetFolders_(targetURL ? std::vector<platform::URL>{*targetURL} : std::vector<platform::URL>{}),
      localDBFile_(std::move(localDBFile)), displayName_(std::move(displayName)), targetURL_(std::move(targetURL)) {}

ContentIndex::ContentIndex(platform::UUID id, std::string displayName, std::vector<platform::URL> targetFolders,
                           std::string diskKey, std::filesystem::path localDBFile)
    : id_(id), targetFolders_(std::move(targetFolders)), diskKey_(std::move(diskKey)),
      localDBFile_(std::move(localDBFile)), displayName_(std::move(displayName)),
      targetURL_(targetFolders_.empty() ? std::nullopt : std::optional<platform::URL>(targetFolders_.front())) {}

void ContentIndex::setDisplayName(std::string name) {
    displayName_.access([&](std::string& value) { value = std::move(name); });
}

void ContentIndex::setTargetURL(std::optional<platform::URL> url) {
    targetURL_.access([&](std::optional<platform::URL>& value) { value = std::move(url); });
}

void ContentIndex::setDocumentInfo(DocumentInfo info) {
    documentInfo_.access([&](DocumentInfo& value) { value = std::move(info); });
}

void ContentIndex::open() {
    folderContentsCache_.access([](FolderContentsCache& cache) { cache.clear(); });
    openState_.access([this](OpenState& state) {
        if (state.count == 0) {
            auto db = std::make_shared<SimpleLMDB>();
            db->open(localDBFile_);  // throws: the count and the store stay as they were
            state.db = std::move(db);
        }
        ++state.count;
    });
}

void ContentIndex::close() {
    folderContentsCache_.access([](FolderContentsCache& cache) { cache.clear(); });
    std::shared_ptr<SimpleLMDB> closing;
    openState_.access([&](OpenState& state) {
        if (state.count == 0) return;  // a close without its open must not unbalance the count
        if (--state.count == 0) closing = std::move(state.db);
    });
    // Readers holding the store keep it alive; a closed store refuses their writes.
    if (closing) closing->close();
}

int ContentIndex::openCount() const {
    return openState_.access([](const OpenState& state) { return state.count; });
}

std::shared_ptr<SimpleLMDB> ContentIndex::store() const {
    return openState_.access([](const OpenState& state) { return state.db; });
}

std::optional<std::string> ContentIndex::basePath() const {
    if (auto target = targetURL()) return target->path();
    if (auto suggested = documentInfo().suggestedTarget) return suggested->path();
    // The other platform fell back to a volume path made from the display name;
    // here that would point at an unrelated folder, so there is no path.
    return std::nullopt;
}

std::optional<std::string> ContentIndex::pathFor(std::uint32_t id) {
    auto db = store();
    if (!db) return std::nullopt;
    auto base = basePath();
    if (!base || base->empty()) return std::nullopt;

    std::vector<std::string> names;
    std::unordered_set<std::uint32_t> visited;
    std::uint32_t current = id;
    try {
        while (current != 0) {
            if (!visited.insert(current).second) return std::nullopt;  // a cycle: damaged file
            auto item = db->get<FSItem>(kItemGroup, std::to_string(current));
            if (!item || item->fsid != current || isUnsafeName(item->name)) return std::nullopt;
            names.push_back(std::move(item->name));
            current = item->parentID;
        }
    } catch (const lmdb::LMDBError&) {
        return std::nullopt;
    }
    if (names.empty()) return std::nullopt;  // id 0 is no item

    std::string path = std::move(*base);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(*name);
    }
    return path;
}

}  // namespace corvix
