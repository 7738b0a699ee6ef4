#include "Corvix/commands/IndexedContentVerdicts.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentMatching.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace corvix {

struct IndexedContentVerdicts::IndexAnswers {
    std::shared_ptr<ContentIndex> index;
    std::unique_ptr<ContentIndex::Opened> opened;
    // The postings decide both ways; else only a file they leave out is decided.
    bool decidesMatches = false;
    // ... both ways for whole words, in documents whose words stand apart in their text.
    bool decidesWholeWordMatches = false;
    ContentIndex::WordSearchAnswer words;
    // The stored folders read so far, by id (null: unreadable).
    std::unordered_map<std::uint32_t, std::shared_ptr<const FolderVerdicts>> folders;
};

// The stored children of one folder as a search needs them: its subfolders, to
// find folders below it, and its files with what the postings decide for each
// (read: nothing) and the record's size and date, against which the file on
// disk is checked. Names lie in one text; entries
// are ordered by the hash of their names (child-list order among equal hashes,
// so that the first of two equal names is found, as a folder listing of the index
// finds it).
struct IndexedContentVerdicts::FolderVerdicts {
    struct Entry {
        std::size_t nameHash = 0;
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t fsid = 0;
        bool isDirectory = false;
        Verdict verdict = Verdict::read;
        std::int32_t modificationDate = 0;
        std::int64_t size = 0;
        std::int64_t rank = 0;
    };
    std::string names;
    std::vector<Entry> entries;

    const Entry* find(std::string_view name) const {
        const std::size_t hash = TextHash{}(name);
        auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                                   [](const Entry& entry, std::size_t wanted) { return entry.nameHash < wanted; });
        for (; at != entries.end() && at->nameHash == hash; ++at) {
            if (std::string_view(names).substr(at->nameOffset, at->nameLength) == name) return &*at;
        }
        return nullptr;
    }
};

namespace {

bool isASCIIAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string> folded(const std::vector<std::string>& words) {
    std::vector<std::string> result;
    result.reserve(words.size());
    for (const auto& word : words) result.push_back(FoldedSearchText::fold(word, false));
    return result;
}

}  // namespace

std::uint64_t IndexedContentVerdicts::nextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

IndexedContentVerdicts::IndexedContentVerdicts() = default;
IndexedContentVerdicts::~IndexedContentVerdicts() = default;

bool IndexedContentVerdicts::foldsToASCIIWord(const std::string& word) {
    const std::string text = FoldedSearchText::fold(word, false);
    return !text.empty() && std::all_of(text.begin(), text.end(), isASCIIAlphanumeric);
}

bool IndexedContentVerdicts::indexesServeTheLocation(const QueryContainer& query) {
    if (!Preferences::boolean(Preferences::Keys::diskCatalogCaching)) return false;
    const auto command = query.findCommand<ContentSearchCommand>();
    if (!command || command->useOCR() || !query.whereLocation()) return false;
    if (query.isORCommandSearch() || query.booleanExpr.hasCommandUnderOr()) return false;
    const auto words = command->wordsToSearchFor();
    if (words.empty() || !std::all_of(words.begin(), words.end(), foldsToASCIIWord)) return false;
    const auto folders = query.whereLocation()->disksForLocations();
    if (folders.empty()) return false;
    return command->indexesCoverEveryFolder(folders);
}

bool IndexedContentVerdicts::coversEveryFolder(const std::vector<platform::URL>& folders) {
    {
        std::lock_guard lock(covered_.mutex);
        if (covered_.answer && covered_.answer->first == folders) return covered_.answer->second;
    }
    // Found without the lock: two threads asking at once both find the same.
    const bool covers = std::all_of(folders.begin(), folders.end(), [](const platform::URL& folder) {
        const auto indexes = ContentIndexManager::shared().cachesForItem(folder);
        return std::any_of(indexes.begin(), indexes.end(), [](const auto& index) { return index->hasTextContent(); });
    });
    std::lock_guard lock(covered_.mutex);
    covered_.answer.emplace(folders, covers);
    return covers;
}

bool IndexedContentVerdicts::mayStandAlone(std::string_view stored, std::string_view word) {
    // What lies beyond a stored word's ends was trimmed off it or separates it
    // from the next: unknown here. A character other than ASCII is taken as
    // one that may separate (its document's words are not whole anyway).
    const auto separates = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || isWordSeparator(byte);
    };
    if (word.empty()) return false;
    for (auto at = stored.find(word); at != std::string_view::npos; at = stored.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || separates(stored[at - 1])) && (end == stored.size() || separates(stored[end]))) return true;
    }
    return false;
}

bool IndexedContentVerdicts::OwnedKey::names(const QuestionKey& key) const {
    return words == key.words && excludedWords == key.excludedWords && allWords == key.allWords &&
           caseSensitive == key.caseSensitive && wholeWords == key.wholeWords && useOCR == key.useOCR;
}

std::optional<std::string> IndexedContentVerdicts::diskKeyOf(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    return diskKeyOf(folder, status.st_dev);
}

std::string IndexedContentVerdicts::diskKeyOf(const std::string& folder, std::uint64_t device) {
    // The disk's key is found by listing the system's disk folders: once a disk.
    auto known = diskKeys_.find(device);
    if (known == diskKeys_.end()) {
        known = diskKeys_.emplace(device, FSUtilities::keyForDisk(platform::URL::fileURL(folder, true))).first;
    }
    return known->second;
}

void IndexedContentVerdicts::forgetSearch() {
    generation_.store(nextGeneration(), std::memory_order_release);
    asked_ = false;
    key_ = {};
    question_ = {};
    wordsCanBeLookedUp_ = false;
    folders_.clear();
    folderIndexes_.clear();
    indexes_.clear();
    resolvedTargets_.reset();
}

void IndexedContentVerdicts::clear() {
    decltype(held_) released;
    {
        std::lock_guard building(building_);
        std::lock_guard lookup(lookup_);
        forgetSearch();
        diskKeys_.clear();
        {
            std::lock_guard lock(covered_.mutex);
            covered_.answer.reset();
        }
        released.swap(held_);
    }
    // Closed outside the locks: the last close of an index writes its clean mark.
    while (!released.empty()) released.pop_back();
}

void IndexedContentVerdicts::holdIndexesOpen(const std::vector<std::string>& folders) {
    if (!Preferences::boolean(Preferences::Keys::diskCatalogCaching)) return;
    const auto withoutSlash = [](std::string_view path) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        return path;
    };
    decltype(held_) opened;
    for (auto& index : ContentIndexManager::shared().indexes()) {
        const auto target = index->targetURL();
        if (!target) continue;
        const std::string path = target->path();
        const std::string_view top = withoutSlash(path);
        const bool serves = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return platform::pathIsInside(withoutSlash(folder), top) || platform::pathIsInside(top, withoutSlash(folder));
        });
        if (!serves || !index->isTargetMounted()) continue;
        try {
            auto opening = std::make_unique<ContentIndex::Opened>(*index);
            opened.emplace_back(std::move(index), std::move(opening));
        } catch (const std::exception& error) {
            // Whoever uses it next opens it again, and meets the failure there.
            LogFunc(std::string("error: ") + error.what());
        }
    }
    std::lock_guard building(building_);
    for (auto& entry : opened) held_.push_back(std::move(entry));
}

void IndexedContentVerdicts::startSearch(const QuestionKey& key, Question question) {
    if (asked_ && key_.names(key)) return;  // another thread started it meanwhile
    forgetSearch();
    asked_ = true;
    key_ = OwnedKey::of(key);
    question_ = std::move(question);
    wordsCanBeLookedUp_ = Preferences::boolean(Preferences::Keys::diskCatalogCaching) && !question_.words.empty() &&
                          std::all_of(question_.words.begin(), question_.words.end(), foldsToASCIIWord);
}

void IndexedContentVerdicts::startSearchIfNew(const QuestionKey& key, const std::function<Question()>& makeQuestion) {
    std::lock_guard building(building_);
    std::unique_lock lookup(lookup_);
    if (asked_ && key_.names(key)) return;
    lookup.unlock();
    Question question = makeQuestion();
    lookup.lock();
    startSearch(key, std::move(question));
}

void IndexedContentVerdicts::prepare(const std::vector<std::string>& folders, const QuestionKey& key,
                                     const std::function<Question()>& makeQuestion) {
    startSearchIfNew(key, makeQuestion);
    std::uint64_t generation = 0;
    {
        std::lock_guard lookup(lookup_);
        if (!asked_ || !key_.names(key) || !wordsCanBeLookedUp_) return;
        generation = generation_.load(std::memory_order_relaxed);
    }
    for (const auto& folder : folders) {
        const auto covering = indexesCovering(folder, false);
        std::lock_guard building(building_);
        if (generation_.load(std::memory_order_relaxed) != generation) return;
        answersForFolder(folder, covering);
    }
}

std::vector<std::shared_ptr<ContentIndex>> IndexedContentVerdicts::indexesCovering(const std::string& folder,
                                                                                  bool pathIsReal,
                                                                                  std::string* resolved) {
    const auto url = platform::URL::fileURL(folder, true);
    std::string diskKey;
    ContentIndexManager::ResolvedTargets targets;
    {
        struct stat status {};
        const bool found = ::stat(folder.c_str(), &status) == 0;
        std::lock_guard building(building_);
        if (found) diskKey = diskKeyOf(folder, status.st_dev);
        if (!resolvedTargets_) resolvedTargets_ = ContentIndexManager::shared().resolvedTargets();
        targets = *resolvedTargets_;
    }
    // As ContentIndexManager::cachesForItem() decides it, without resolving the
    // indexes' targets for every folder, nor a folder that is real already.
    if (diskKey.empty()) diskKey = FSUtilities::keyForDisk(url);
    std::string realPath = pathIsReal ? url.path() : url.resolvingSymlinksInPath().path();
    auto covering = ContentIndexManager::cachesForResolvedPath(realPath, diskKey, targets);
    if (resolved) *resolved = std::move(realPath);
    return covering;
}

std::shared_ptr<IndexedContentVerdicts::IndexAnswers> IndexedContentVerdicts::answersForFolder(
    const std::string& folder, const std::vector<std::shared_ptr<ContentIndex>>& covering) {
    if (const auto known = folderIndexes_.find(folder); known != folderIndexes_.end()) return known->second;
    std::shared_ptr<IndexAnswers> answers;
    for (const auto& index : covering) {
        if (!index->hasTextContent()) continue;
        const std::string id = index->id().uuidString();
        if (const auto known = indexes_.find(id); known != indexes_.end()) {
            if (!known->second) continue;
            answers = known->second;
            break;
        }
        const bool recognisesText = index->documentInfo().lastIndexMode == ContentIndexMode::ocrAndTextDocuments;
        // Words only recognised in images are in no index without text recognition.
        if (question_.useOCR && !recognisesText) continue;
        auto made = std::make_shared<IndexAnswers>();
        made->index = index;
        try {
            made->opened = std::make_unique<ContentIndex::Opened>(*index);
        } catch (const std::exception& error) {
            // An index that cannot be opened decides nothing: its files are read.
            LogFunc(std::string("error: ") + error.what());
            indexes_.emplace(id, nullptr);
            continue;
        }
        made->decidesMatches = !question_.caseSensitive && !question_.wholeWords && recognisesText == question_.useOCR &&
                               std::all_of(question_.excludedWords.begin(), question_.excludedWords.end(),
                                           foldsToASCIIWord);
        // Excluded words are left to the reading: the postings would leave out,
        // with the documents they decide, those where an excluded word may only
        // stand alone.
        made->decidesWholeWordMatches = !question_.caseSensitive && question_.wholeWords &&
                                        recognisesText == question_.useOCR && question_.excludedWords.empty();
        // Under building_, so one thread at a time: the others may do other work meanwhile.
        readingWords_.fetch_add(1, std::memory_order_relaxed);
        struct Done {
            std::atomic<int>& count;
            ~Done() { count.fetch_sub(1, std::memory_order_relaxed); }
        } done{readingWords_};
        made->words = index->searchContentAndWholeText(
            folded(question_.words), made->decidesMatches ? folded(question_.excludedWords) : std::vector<std::string>{},
            false, question_.allWords, true, question_.wholeWords ? mayStandAlone : ContentIndex::HoldsWord{});
        if (!made->words.readable) {
            indexes_.emplace(id, nullptr);
            continue;
        }
        answers = made;
        indexes_.emplace(id, std::move(made));
        break;
    }
    folderIndexes_.emplace(folder, answers);
    return answers;
}

std::shared_ptr<const IndexedContentVerdicts::FolderVerdicts> IndexedContentVerdicts::storedFolder(
    IndexAnswers& answers, std::uint32_t folderID, std::uint64_t generation) {
    {
        std::lock_guard building(building_);
        if (generation_.load(std::memory_order_relaxed) != generation) return nullptr;
        if (const auto known = answers.folders.find(folderID); known != answers.folders.end()) return known->second;
    }
    // Read without building_: reads of the store run side by side, and two
    // makers reading one folder at once keep the first made.
    std::vector<ContentIndex::FSItem> children;
    try {
        children = answers.index->storedChildren(folderID);
    } catch (const std::exception& error) {
        LogFunc(std::string("error: ") + error.what());
        std::lock_guard building(building_);
        return answers.folders.emplace(folderID, nullptr).first->second;
    }
    auto made = std::make_shared<FolderVerdicts>();
    made->entries.reserve(children.size());
    for (const auto& child : children) {
        FolderVerdicts::Entry entry;
        entry.fsid = child.fsid;
        entry.isDirectory = child.isDirectory();
        // Only a settled record of a document whose words are whole decides; the
        // others stay as what a name finds first (a damaged index may hold a name twice).
        if (!entry.isDirectory && child.modificationDate != ContentIndex::FSItem::kUnsettledDate &&
            answers.words.holdsWholeText(child.fsid)) {
            const auto hit = answers.words.found.find(child.fsid);
            if (hit == answers.words.found.end()) {
                entry.verdict = Verdict::doesNotMatch;
            } else if (answers.decidesMatches ||
                       (answers.decidesWholeWordMatches && answers.words.separatesWordEnds(child.fsid))) {
                entry.verdict = Verdict::matches;
                entry.rank = hit->second;
            }
            entry.modificationDate = child.modificationDate;
            entry.size = child.size;
        }
        entry.nameHash = TextHash{}(child.name);
        entry.nameOffset = static_cast<std::uint32_t>(made->names.size());
        entry.nameLength = static_cast<std::uint32_t>(child.name.size());
        made->names += child.name;
        made->entries.push_back(entry);
    }
    std::stable_sort(made->entries.begin(), made->entries.end(),
                     [](const auto& left, const auto& right) { return left.nameHash < right.nameHash; });
    std::lock_guard building(building_);
    return answers.folders.emplace(folderID, std::move(made)).first->second;
}

std::shared_ptr<const IndexedContentVerdicts::FolderVerdicts> IndexedContentVerdicts::verdictsForFolder(
    const std::string& folder, std::uint64_t generation, bool pathIsReal) {
    std::string realFolder;
    const auto covering = indexesCovering(folder, pathIsReal, &realFolder);
    std::shared_ptr<IndexAnswers> answers;
    {
        // A forgotten search's maker must not make answers to the next one's question.
        std::lock_guard building(building_);
        if (generation_.load(std::memory_order_relaxed) != generation) return nullptr;
        answers = answersForFolder(folder, covering);
    }
    if (!answers) return nullptr;
    // Down from the top of the index, through the stored folders read for the
    // search (the folder's parent is mostly among them already).
    auto verdicts = storedFolder(*answers, 0, generation);
    // By the folder's real path where the index's target holds it: a folder
    // reached through a link is found among the stored folders as well.
    std::string target;
    if (const auto url = answers->index->targetURL()) target = url->path();
    const bool byRealPath = platform::pathIsInside(realFolder, target) || !platform::pathIsInside(folder, target);
    for (const auto& part : answers->index->pathParts(platform::URL::fileURL(byRealPath ? realFolder : folder, true))) {
        if (!verdicts) break;
        const auto* child = verdicts->find(part);
        verdicts = child && child->isDirectory ? storedFolder(*answers, child->fsid, generation) : nullptr;
    }
    return verdicts;
}

IndexedContentVerdicts::Answer IndexedContentVerdicts::answerFor(const FolderVerdicts& folder, std::string_view name,
                                                                 std::string_view path,
                                                                 const std::optional<DiskState>& onDisk) {
    const auto* entry = folder.find(name);
    if (!entry || entry->isDirectory || entry->verdict == Verdict::read) return {};
    using FSItem = ContentIndex::FSItem;
    std::int64_t size = 0;
    std::int32_t date = 0;
    if (onDisk) {
        size = static_cast<std::int64_t>(onDisk->size);
        date = FSItem::dateToInt32(platform::Date::fromUnixTime(static_cast<double>(onDisk->modificationSeconds)));
    } else {
        // The path of a found file is shorter than PATH_MAX (the caller reads none longer).
        char text[PATH_MAX];
        if (path.size() >= sizeof text) return {};
        path.copy(text, path.size());
        text[path.size()] = '\0';
        struct statx status {};
        if (::statx(AT_FDCWD, text, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                    &status) != 0 ||
            !S_ISREG(status.stx_mode)) {
            return {};
        }
        size = static_cast<std::int64_t>(status.stx_size);
        // As a build stores it: no date when the file system keeps none.
        const auto& modified = status.stx_mtime;
        const bool noDate = modified.tv_sec == 0 && modified.tv_nsec == 0;
        const double seconds = static_cast<double>(modified.tv_sec) + static_cast<double>(modified.tv_nsec) / 1e9;
        date = noDate ? 0 : FSItem::dateToInt32(platform::Date::fromUnixTime(seconds));
    }
    if (size != entry->size || date != entry->modificationDate) return {};
    return {entry->verdict, entry->rank};
}

IndexedContentVerdicts::Answer IndexedContentVerdicts::verdict(std::string_view path, const QuestionKey& key,
                                                               const std::function<Question()>& makeQuestion,
                                                               const std::optional<DiskState>& onDisk, bool pathIsReal) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return {};
    const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);

    // The last folder this thread asked about, for this search: the walk hands
    // a folder's files over together, so most files take no lock and touch no
    // shared counter. Its generation says whether the search is still the one
    // the verdicts were made for (generations are unique across objects).
    struct LastFolder {
        std::uint64_t generation = 0;
        OwnedKey key;
        std::string folder;
        std::shared_ptr<const FolderVerdicts> verdicts;
    };
    thread_local LastFolder last;
    const auto remember = [&](std::uint64_t generation, std::shared_ptr<const FolderVerdicts> verdicts) {
        last.generation = generation;
        if (!last.key.names(key)) last.key = OwnedKey::of(key);
        last.folder.assign(folder);
        last.verdicts = std::move(verdicts);
        return last.verdicts ? answerFor(*last.verdicts, name, path, onDisk) : Answer{};
    };
    if (last.generation != 0 && last.generation == generation_.load(std::memory_order_acquire) &&
        last.folder == folder && last.key.names(key)) {
        return last.verdicts ? answerFor(*last.verdicts, name, path, onDisk) : Answer{};
    }
    std::uint64_t generation = 0;
    auto verdicts = sharedVerdictsOf(folder, key, makeQuestion, pathIsReal, generation);
    // Another question came meanwhile (commands of two searches sharing these
    // verdicts): this file is read, and nothing is remembered.
    if (generation == 0) return {};
    return remember(generation, std::move(verdicts));
}

std::shared_ptr<const IndexedContentVerdicts::FolderVerdicts> IndexedContentVerdicts::sharedVerdictsOf(
    std::string_view folder, const QuestionKey& key, const std::function<Question()>& makeQuestion, bool pathIsReal,
    std::uint64_t& generation, bool wait, bool* notYet) {
    generation = 0;
    // The folder's verdicts (made, or being made), held by the caller: a clear()
    // meanwhile does not free them. When this thread is the folder's first, it
    // lists them as pending and makes them.
    PendingVerdicts pending;
    std::optional<std::promise<std::shared_ptr<const FolderVerdicts>>> making;
    std::uint64_t current = 0;
    {
        std::unique_lock lookup(lookup_);
        if (!asked_ || !key_.names(key)) {
            lookup.unlock();
            startSearchIfNew(key, makeQuestion);
            lookup.lock();
            if (!asked_ || !key_.names(key)) return nullptr;
        }
        current = generation_.load(std::memory_order_relaxed);
        if (!wordsCanBeLookedUp_) {
            generation = current;
            return nullptr;
        }
        if (const auto found = folders_.find(folder); found != folders_.end()) {
            pending = found->second;
            if (!wait && pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (notYet) *notYet = true;
                return nullptr;
            }
        } else if (!wait && readingWords_.load(std::memory_order_relaxed) > 0) {
            if (notYet) *notYet = true;
            return nullptr;
        } else {
            making.emplace();
            pending = making->get_future().share();
            folders_.emplace(std::string(folder), pending);
        }
    }
    if (making) {
        std::shared_ptr<const FolderVerdicts> made;
        try {
            made = verdictsForFolder(std::string(folder), current, pathIsReal);
        } catch (...) {
            // The folder's files are read meanwhile; a later file tries again.
            making->set_value(nullptr);
            std::lock_guard lookup(lookup_);
            if (generation_.load(std::memory_order_relaxed) == current) folders_.erase(std::string(folder));
            throw;
        }
        making->set_value(std::move(made));
    }
    // Another thread is making them, in tens of microseconds: yielding a little
    // is cheaper than falling asleep and being woken.
    for (int turn = 0; turn < 64 && pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++turn) {
        std::this_thread::yield();
    }
    auto verdicts = pending.get();
    generation = current;
    return verdicts;
}

std::optional<IndexedContentVerdicts::DecidedFolder> IndexedContentVerdicts::decidedFolder(
    std::string_view folder, const QuestionKey& key, const std::function<Question()>& makeQuestion, bool pathIsReal,
    bool waitForTheWords) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    DecidedFolder decided;
    if (folder.empty() || folder.front() != '/') return decided;
    std::uint64_t generation = 0;
    bool notYet = false;
    decided.verdicts_ = sharedVerdictsOf(folder, key, makeQuestion, pathIsReal, generation, waitForTheWords, &notYet);
    if (notYet) return std::nullopt;
    return decided;
}

bool IndexedContentVerdicts::DecidedFolder::excludes(std::string_view name, const DiskState& onDisk) const {
    if (!verdicts_ || name.empty()) return false;
    return answerFor(*verdicts_, name, {}, onDisk).verdict == Verdict::doesNotMatch;
}

}  // namespace corvix
