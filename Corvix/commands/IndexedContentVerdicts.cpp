#include "Corvix/commands/IndexedContentVerdicts.h"

#include "Corvix/commands/ContentMatching.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"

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

void IndexedContentVerdicts::clear() {
    std::lock_guard guard(lock_);
    asked_ = false;
    question_ = {};
    wordsCanBeLookedUp_ = false;
    folders_.clear();
    indexes_.clear();
}

std::shared_ptr<IndexedContentVerdicts::IndexAnswers> IndexedContentVerdicts::answersForFolder(const std::string& folder) {
    if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
    std::shared_ptr<IndexAnswers> answers;
    for (const auto& index : ContentIndexManager::shared().cachesForItem(platform::URL::fileURL(folder, true))) {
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
