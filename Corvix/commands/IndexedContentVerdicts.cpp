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

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace corvix {

struct IndexedContentVerdicts::IndexAnswers {
    std::shared_ptr<ContentIndex> index;
    std::unique_ptr<ContentIndex::Opened> opened;
    // The postings decide both ways; else only a file they leave out is decided.
    bool decidesMatches = false;
    std::unordered_set<std::uint32_t> wholeText;
    std::unordered_map<std::uint32_t, std::int64_t> hits;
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
    return std::all_of(folders.begin(), folders.end(), [](const platform::URL& folder) {
        const auto indexes = ContentIndexManager::shared().cachesForItem(folder);
        return std::any_of(indexes.begin(), indexes.end(), [](const auto& index) { return index->hasTextContent(); });
    });
}

std::optional<std::string> IndexedContentVerdicts::diskKeyOf(const std::string& folder) {
    // The disk's key is found by listing the system's disk folders: once a disk.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    auto known = diskKeys_.find(status.st_dev);
    if (known == diskKeys_.end()) {
        known = diskKeys_.emplace(status.st_dev, FSUtilities::keyForDisk(platform::URL::fileURL(folder, true))).first;
    }
    return known->second;
}

bool IndexedContentVerdicts::folderIsInIndexWithWords(const std::string& folder) {
    std::lock_guard guard(lock_);
    if (const auto known = foldersInIndexWithWords_.find(folder); known != foldersInIndexWithWords_.end()) {
        return known->second;
    }
    const auto indexes =
        ContentIndexManager::shared().cachesForItem(platform::URL::fileURL(folder, true), diskKeyOf(folder));
    const bool inIndex = !indexes.empty() && indexes.front()->hasTextContent();
    foldersInIndexWithWords_.emplace(folder, inIndex);
    return inIndex;
}

void IndexedContentVerdicts::clear() {
    std::lock_guard guard(lock_);
    asked_ = false;
    question_ = {};
    wordsCanBeLookedUp_ = false;
    folders_.clear();
    indexes_.clear();
    diskKeys_.clear();
    foldersInIndexWithWords_.clear();
}

std::shared_ptr<IndexedContentVerdicts::IndexAnswers> IndexedContentVerdicts::answersForFolder(const std::string& folder) {
    if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
    std::shared_ptr<IndexAnswers> answers;
    const auto url = platform::URL::fileURL(folder, true);
    for (const auto& index : ContentIndexManager::shared().cachesForItem(url, diskKeyOf(folder))) {
        if (!index->hasTextContent()) continue;
        const std::string id = index->id().uuidString();
        if (const auto known = indexes_.find(id); known != indexes_.end()) {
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
            made->decidesMatches = !question_.caseSensitive && !question_.wholeWords &&
                                   recognisesText == question_.useOCR &&
                                   std::all_of(question_.excludedWords.begin(), question_.excludedWords.end(),
                                               foldsToASCIIWord);
            made->hits = index->searchContentIDs(folded(question_.words),
                                                 made->decidesMatches ? folded(question_.excludedWords)
                                                                      : std::vector<std::string>{},
                                                 false, question_.allWords);
            made->wholeText = index->documentsWithWholeTextWords();
        } catch (const std::exception& error) {
            // An index that cannot be opened decides nothing: its files are read.
            LogFunc(std::string("error: ") + error.what());
            indexes_.emplace(id, nullptr);
            continue;
        }
        indexes_.emplace(id, made);
        answers = std::move(made);
        break;
    }
    folders_.emplace(folder, answers);
    return answers;
}

IndexedContentVerdicts::Answer IndexedContentVerdicts::verdict(const std::string& path, const Question& question) {
    std::shared_ptr<IndexAnswers> answers;
    {
        std::lock_guard guard(lock_);
        if (asked_ && !(question_ == question)) {
            folders_.clear();
            indexes_.clear();
            asked_ = false;
        }
        if (!asked_) {
            asked_ = true;
            question_ = question;
            wordsCanBeLookedUp_ = Preferences::boolean(Preferences::Keys::diskCatalogCaching) &&
                                  !question_.words.empty() &&
                                  std::all_of(question_.words.begin(), question_.words.end(), foldsToASCIIWord);
        }
        if (!wordsCanBeLookedUp_) return {};
        answers = answersForFolder(deletingLastPathComponent(path));
    }
    if (!answers) return {};
    const auto url = platform::URL::fileURL(path, false);
    std::optional<ContentIndex::FSItem> item;
    try {
        item = answers->index->findItem(url);
    } catch (const std::exception& error) {
        LogFunc(std::string("error: ") + error.what());
        return {};
    }
    if (!item || !answers->wholeText.contains(item->fsid) || !ContentIndex::isCurrent(*item, url)) return {};
    const auto hit = answers->hits.find(item->fsid);
    if (hit == answers->hits.end()) return {Verdict::doesNotMatch, 0};
    if (!answers->decidesMatches) return {};
    return {Verdict::matches, hit->second};
}

}  // namespace corvix
