#pragma once
// What the content indexes can tell a content search about a file without the
// file being read. A file whose record in an index is current (same size and
// modification date as on disk) and whose stored words stand for its whole
// text (ContentIndex::kWholeTextWordsKey) is decided from the postings:
//   - matches or does not, when the search ignores case, does not ask for
//     whole words, and every search and excluded word folds to ASCII letters
//     and digits: such a word is in the folded text exactly when a stored word
//     holds it;
//   - does not match, when the index names it among no candidates (a file holding
//     none, or with all words not all, of the search words as parts of its
//     stored words) although case or whole words matter, or an excluded word
//     cannot be looked up: the remaining candidates are read.
// Every other file (outside every index, changed since the last update, its
// words not whole, search words the index cannot look up, text recognition
// the index did not do) is read as before.
//
// One object serves one search and all copies of its command, on any thread:
// the first file of an index computes that index's answer once, and the index
// stays open until clear() or the end of the object.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvix {

class QueryContainer;

class IndexedContentVerdicts {
public:
    // What the search asks: the words as the command has them (not folded).
    struct Question {
        std::vector<std::string> words;
        std::vector<std::string> excludedWords;
        bool allWords = false;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool useOCR = false;
        bool operator==(const Question&) const = default;
    };
    enum class Verdict { read, matches, doesNotMatch };
    struct Answer {
        Verdict verdict = Verdict::read;
        std::int64_t rank = 0;  // the postings' count of the words, for matches
    };

    IndexedContentVerdicts();
    ~IndexedContentVerdicts();
    IndexedContentVerdicts(const IndexedContentVerdicts&) = delete;
    IndexedContentVerdicts& operator=(const IndexedContentVerdicts&) = delete;

    // The answer for the file at `path` (a file found by a search) to `question`;
    // the first call after clear() fixes the question for the search (another
    // question starts a new one).
    Answer verdict(const std::string& path, const Question& question);
    // Whether an index that keeps words covers the folder `folder` (on its disk).
    bool folderIsInIndexWithWords(const std::string& folder);
    // Forgets the search: the next call starts a new one.
    void clear();

    // Whether a word folds (case and diacritics ignored) to ASCII letters and
    // digits only, at least one.
    static bool foldsToASCIIWord(const std::string& word);
    // Whether the query's content command can be answered from the content
    // indexes for every folder of its location (indexes in use, each folder in
    // an index that keeps words, search words the index can look up, no text
    // recognition, no or joining commands): then the files the indexes cannot
    // decide are read by the content command as the walk hands them over, and
    // an engine that would read every file of the location besides adds nothing.
    static bool indexesServeTheLocation(const QueryContainer& query);

private:
    struct IndexAnswers;
    std::optional<std::string> diskKeyOf(const std::string& folder);
    std::shared_ptr<IndexAnswers> answersForFolder(const std::string& folder);

    std::mutex lock_;
    bool asked_ = false;
    Question question_;
    bool wordsCanBeLookedUp_ = false;
    // Each folder of a file asked about to the answers of the index covering it (null: none).
    std::unordered_map<std::string, std::shared_ptr<IndexAnswers>> folders_;
    std::unordered_map<std::uint64_t, std::string> diskKeys_;  // by device number
    std::unordered_map<std::string, bool> foldersInIndexWithWords_;
    // Each index used so far, by its id's text.
    std::unordered_map<std::string, std::shared_ptr<IndexAnswers>> indexes_;
};

}  // namespace corvix
