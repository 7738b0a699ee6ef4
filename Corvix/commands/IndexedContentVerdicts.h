#pragma once
// What the content indexes can tell a content search about a file without the
// file being read. A file whose record in an index is current (same size and
// modification date as on disk) and whose stored words stand for its whole
// text (ContentIndex::kWholeTextWordsKey) is decided from the postings:
//   - matches or does not, when the search ignores case, does not ask for
//     whole words, and every search and excluded word folds to ASCII letters
//     and digits: such a word is in the folded text exactly when a stored word
//     holds it;
//   - matches or does not, for whole words without excluded words, where the
//     index also lists the file among those whose words stand apart in their
//     text (ContentIndex::kSeparatedWordEndsKey): a search word is a whole word
//     of such a text exactly when a stored word holds it so (mayStandAlone());
//   - does not match, when the index names it among no candidates (a file holding
//     none, or with all words not all, of the search words as parts of its
//     stored words; for whole words, as parts that may stand alone:
//     mayStandAlone()) although case or whole words matter, or an excluded word
//     cannot be looked up: the remaining candidates are read.
// Every other file (outside every index, changed since the last update, its
// words not whole, search words the index cannot look up, text recognition
// the index did not do) is read as before.
//
// One object serves one search and all copies of its command, on any thread.
// The first file of an index reads that index's answer for the search's words
// once (one pass over the stored words, in a few parts side by side); the first
// file of a folder (or the walk, listing it: decidedFolder()) reads the folder's
// stored children once and keeps the verdicts of its decided files by name;
// files of a folder whose verdicts another thread is making wait for that folder
// only, and folders are made and read side by side (the index's read-only
// transactions share its lock). A file after that costs a lookup of its folder and of
// its name, and the comparison of its size and date with the record: no read of
// the index, no allocation, and no look at the disk when the caller hands over
// what the walk read. Indexes stay open until clear() or the end of the object
// (and a folder's maker at work then, until it is done).

#include "Corvix/contentindex/ContentIndexManager.h"
#include "platform/foundation/URL.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvix {

class QueryContainer;

class IndexedContentVerdicts {
    struct FolderVerdicts;  // below

public:
    // What the search asks: the words as the command has them (not folded).
    struct Question {
        std::vector<std::string> words;
        std::vector<std::string> excludedWords;
        bool allWords = false;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool useOCR = false;
    };
    // What tells one question from another without making it: the command's
    // texts and options as they stand (QuestionKey: views, valid during the call).
    template <class Text>
    struct KeyOf {
        Text words;
        Text excludedWords;
        bool allWords = false;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool useOCR = false;
    };
    using QuestionKey = KeyOf<std::string_view>;
    // A file's size and modification date (whole seconds since 1970, rounded
    // down) as just read from the disk.
    struct DiskState {
        std::uint64_t size = 0;
        std::int64_t modificationSeconds = 0;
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

    // The answer for the file at `path` (a file found by a search) to the question
    // `key` names; `makeQuestion()` makes it, and is called only when the key is
    // not the search's already (the first call after clear(), or another question,
    // which starts a new search). `onDisk`: the file's state as the caller just
    // read it; without it the file is looked at here when the index has a
    // verdict for it. `pathIsReal`: the path has no links in it (SearchResult::
    // pathIsReal), so its folder is not resolved on the disk.
    Answer verdict(std::string_view path, const QuestionKey& key, const std::function<Question()>& makeQuestion,
                   const std::optional<DiskState>& onDisk = std::nullopt, bool pathIsReal = false);
    // Reads ahead, for the question `key` names (made by `makeQuestion()` as in
    // verdict()), what the indexes covering each of `folders` answer: the
    // postings of the words, which the first file below them would otherwise
    // wait for. Any thread; nothing when no index serves a folder.
    void prepare(const std::vector<std::string>& folders, const QuestionKey& key,
                 const std::function<Question()>& makeQuestion);
    // What the indexes decide of one folder's files before any of them is handed
    // over (the walk's listing): empty when no index decides any of them.
    class DecidedFolder {
    public:
        // Whether the file `name` of the folder, as the walk just read it, is
        // one the index says does not match: its record is current and its
        // postings leave it out, so verdict() would answer doesNotMatch.
        bool excludes(std::string_view name, const DiskState& onDisk) const;
        explicit operator bool() const { return verdicts_ != nullptr; }

    private:
        friend class IndexedContentVerdicts;
        std::shared_ptr<const FolderVerdicts> verdicts_;
    };
    // The verdicts of the folder `folder` (no trailing "/") for the question `key`
    // names, made (or waited for) as the first file of the folder would make
    // them, and kept for the files verdict() is asked about later. Any thread.
    // With `waitForTheWords` false, none (ask again later) where they would
    // wait for the postings of the search's words, which another thread is
    // reading, or for another thread making them.
    std::optional<DecidedFolder> decidedFolder(std::string_view folder, const QuestionKey& key,
                                               const std::function<Question()>& makeQuestion, bool pathIsReal,
                                               bool waitForTheWords = true);
    // Opens, for the search that begins, the listed indexes whose targets hold
    // one of `folders` or lie inside one, and keeps them open until clear():
    // the first look at an index (its description, for the disk it serves)
    // and every later one of the search then share one opening of its file.
    // Any thread; nothing while the content indexes are not in use.
    void holdIndexesOpen(const std::vector<std::string>& folders);
    // Whether an index that keeps words covers each of `folders` (links
    // resolved, the disk it serves there), found once until clear() for the
    // same folders: every engine of a search asks, and finding which disk a
    // folder lies on lists the system's disk folders. Any thread.
    bool coversEveryFolder(const std::vector<platform::URL>& folders);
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
    // Whether `word` (ASCII letters and digits) may stand as a whole word of a
    // text where the stored word `stored` was read: it occurs in it with each
    // end at an end of the stored word or next to a character that separates
    // words. A whole text without such a stored word does not hold it as a
    // whole word, since a stored word is a piece of the text between blanks
    // and controls, trimmed of punctuation and symbols.
    static bool mayStandAlone(std::string_view stored, std::string_view word);

private:
    struct IndexAnswers;
    // Texts hashed as views, so that a lookup by a part of a path copies nothing.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // A folder's verdicts as soon as the thread that makes them is done.
    using PendingVerdicts = std::shared_future<std::shared_ptr<const FolderVerdicts>>;
    using FolderMap = std::unordered_map<std::string, PendingVerdicts, TextHash, std::equal_to<>>;

    struct OwnedKey : KeyOf<std::string> {
        static OwnedKey of(const QuestionKey& key) {
            return {{std::string(key.words), std::string(key.excludedWords), key.allWords, key.caseSensitive,
                     key.wholeWords, key.useOCR}};
        }
        bool names(const QuestionKey& key) const;
    };

    // Holding building_ (and lookup_ where they change what a lookup reads).
    void startSearch(const QuestionKey& key, Question question);
    // Holding no lock: makes the question and starts the search when `key` is not
    // the search's already.
    void startSearchIfNew(const QuestionKey& key, const std::function<Question()>& makeQuestion);
    void forgetSearch();
    std::optional<std::string> diskKeyOf(const std::string& folder);
    std::string diskKeyOf(const std::string& folder, std::uint64_t device);
    // The indexes that cover `folder`: links resolved and the disk looked at
    // without holding a lock. `resolved`, when given, is set to the folder's
    // real path, as the indexes know it.
    std::vector<std::shared_ptr<ContentIndex>> indexesCovering(const std::string& folder, bool pathIsReal,
                                                               std::string* resolved = nullptr);
    std::shared_ptr<IndexAnswers> answersForFolder(const std::string& folder,
                                                   const std::vector<std::shared_ptr<ContentIndex>>& covering);
    // Without a lock: takes building_ for each step, and answers none (the file
    // is read) once the search of `generation` is forgotten.
    std::shared_ptr<const FolderVerdicts> verdictsForFolder(const std::string& folder, std::uint64_t generation,
                                                            bool pathIsReal);
    std::shared_ptr<const FolderVerdicts> storedFolder(IndexAnswers& answers, std::uint32_t folderID,
                                                       std::uint64_t generation);
    // The verdicts of `folder` for the search `key` names, made here when this
    // thread asks first; none when no index decides its files. `generation`: the
    // search they belong to. Holding no lock.
    // `wait` false: answers none with `notYet` set instead of waiting (decidedFolder()).
    std::shared_ptr<const FolderVerdicts> sharedVerdictsOf(std::string_view folder, const QuestionKey& key,
                                                           const std::function<Question()>& makeQuestion,
                                                           bool pathIsReal, std::uint64_t& generation,
                                                           bool wait = true, bool* notYet = nullptr);
    // No lock: a folder's verdicts do not change once made.
    static Answer answerFor(const FolderVerdicts& folder, std::string_view name, std::string_view path,
                            const std::optional<DiskState>& onDisk);

    // A file's lookup holds lookup_ only to find its folder; the first file of a
    // folder lists the folder as pending under lookup_ and makes its verdicts,
    // holding building_ only to look up and add what is shared (the index's
    // answer for the words, made once under it, and its stored folders).
    // Order: building_ before lookup_.
    std::mutex lookup_;
    std::mutex building_;
    // Which search the verdicts below belong to: a new value whenever the
    // search is forgotten, unique across objects. Changed under lookup_, read
    // without it by the threads' own copies of their last folder.
    static std::uint64_t nextGeneration();
    std::atomic<std::uint64_t> generation_{nextGeneration()};
    // Threads reading an index's postings for the search's words right now.
    std::atomic<int> readingWords_{0};
    // Under lookup_ (changed holding both):
    bool asked_ = false;
    OwnedKey key_;
    bool wordsCanBeLookedUp_ = false;
    // Each folder of a file asked about to the verdicts of its decided files (null:
    // no index decides any).
    FolderMap folders_;
    // Under building_:
    Question question_;
    std::unordered_map<std::uint64_t, std::string> diskKeys_;  // by device number
    // The indexes' targets, resolved once a search.
    std::optional<ContentIndexManager::ResolvedTargets> resolvedTargets_;
    // What coversEveryFolder() found for the search, and for which folders:
    // under a lock of its own, since building_ is held while postings are read
    // (and the walk asks as it starts).
    struct {
        std::mutex mutex;
        std::optional<std::pair<std::vector<platform::URL>, bool>> answer;
    } covered_;
    // The indexes holdIndexesOpen() opened, with their openings.
    std::vector<std::pair<std::shared_ptr<ContentIndex>, std::unique_ptr<ContentIndex::Opened>>> held_;
    // Each index used so far, by its id's text (null: it cannot be read).
    // (Shared: a maker keeps what it uses while the search is forgotten.)
    std::unordered_map<std::string, std::shared_ptr<IndexAnswers>> indexes_;
    // The index of each folder asked about (null: none that keeps words).
    std::unordered_map<std::string, std::shared_ptr<IndexAnswers>> folderIndexes_;
};

}  // namespace corvix
