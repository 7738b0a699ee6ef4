#pragma once
// The content search: ": content total" keeps the found items whose text holds
// the command's words (a comma-separated list of words or phrases) and none of
// its excluded words. The search manager asks the command about every found
// item; the command reads the file's text through the text-extraction client
// (small plain-text files in process), or reads a larger plain-text file
// itself in chunks, and writes the matched ranges and summary lines into the
// item.
//
// Items the metadata content engine (SpotlightContentSearch) found are taken
// without reading, because it matched the words against indexed text already,
// but only while the command has no excluded words and neither the case nor the
// whole-word option (the engine knows none of them). Every other item, the
// content-index engine's word and name hits included (their postings may be
// older than the file), is read, unless a content index holds a current record
// of it whose words decide it (IndexedContentVerdicts): then it is taken or left
// without being read.
//
// A file whose text could not be had (the service could not be started, the
// file could not be opened) is excluded like a file without the words, but is
// told to the feedback handler as a file not read, with why. The command and
// its copies share one record of a failed service start, cleared when a search
// starts: after one failed start the search's other files are not read either,
// and the service is not started again for each of them.
//
// Filter queues work on their own copies (copy()), each with its own current
// file and extraction engine; the editor changes the original on the main thread.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ContentMatching.h"
#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/commands/ObservableCommand.h"
#include "Corvix/core/Error.h"
#include "platform/foundation/URL.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class Wordsift;
struct WordsiftFileLook;
class StartFailureRecord;

class ContentSearchCommand final : public Command, public ObservableCommand {
public:
    // The reason given for a file whose path is PATH_MAX bytes or longer: found
    // by the walk, but its text cannot be opened by path.
    static constexpr const char* kPathTooLongToRead = "its path is too long to be opened";
    // What one match takes.
    struct FileSearchOptions {
        std::vector<std::string> wordsOfInterest;
        std::vector<std::string> wordsToExclude;
        bool wholeWords = false;
        bool allWords = false;
        bool useOCR = false;
        bool caseSensitive = false;
        bool searchAllFileTypes = false;
        SearchDataSourceDelegate* feedbackHandler = nullptr;
        // The file as the caller has just looked at it; without it, looked at here.
        const WordsiftFileLook* look = nullptr;
    };
    // Each word of interest to the ranges of its accepted occurrences.
    using WordRanges = std::map<std::string, std::vector<TextRange>>;

    // An empty command: no words, every option off.
    ContentSearchCommand();
    ContentSearchCommand(std::string wordsToSearchForString, std::string wordsToExcludeString, bool allWords,
                         bool caseSensitive, bool wholeWord, bool searchBinaryFiles, bool useOCR,
                         bool wasExistingCommand, bool removeCommand, SentenceComponents commandConsumedParts,
                         platform::URL currentFile);
    ~ContentSearchCommand() override;

    // The settings; setters are for the editor (main thread).
    const std::string& wordsToSearchForString() const { return wordsToSearchForString_.get(); }
    void setWordsToSearchForString(std::string text) { update(wordsToSearchForString_, std::move(text)); }
    const std::string& wordsToExcludeString() const { return wordsToExcludeString_.get(); }
    void setWordsToExcludeString(std::string text) { update(wordsToExcludeString_, std::move(text)); }
    bool allWords() const { return allWords_.get(); }
    void setAllWords(bool value) { update(allWords_, value); }
    bool caseSensitive() const { return caseSensitive_.get(); }
    void setCaseSensitive(bool value) { update(caseSensitive_, value); }
    bool wholeWord() const { return wholeWord_.get(); }
    void setWholeWord(bool value) { update(wholeWord_, value); }
    bool searchBinaryFiles() const { return searchBinaryFiles_.get(); }
    void setSearchBinaryFiles(bool value) { update(searchBinaryFiles_, value); }
    bool useOCR() const { return useOCR_.get(); }
    void setUseOCR(bool value) { update(useOCR_, value); }
    bool removeCommand() const { return removeCommand_.get(); }
    void setRemoveCommand(bool value) { update(removeCommand_, value); }
    bool wasExistingCommand() const { return wasExistingCommand_; }
    void setWasExistingCommand(bool value) { wasExistingCommand_ = value; }
    // The file whose text was matched last (an empty path before the first).
    const platform::URL& currentFile() const { return currentFile_; }
    // Why the text of the current file could not be had; none when it was read,
    // or when the file simply gives no text.
    const std::optional<Error>& currentFileError() const { return currentFileError_; }

    // searchWordParts() of the two strings.
    std::vector<std::string> wordsToSearchFor() const;
    std::vector<std::string> wordsToExclude() const;
    // The words to look for in this search: as written when the search is
    // case-sensitive (the command's option or the query's), else lower-cased.
    std::vector<std::string> searchWords(const QueryContainer& query) const;

    // What a file that matches gives: the ranges of each word (possibly none
    // for some words) and the summary lines of those ranges, word by word.
    struct TextMatch {
        WordRanges ranges;
        std::vector<std::string> summaryLines;
    };

    // Obtains the file's text (blocking until it is there), finds the words and
    // applies the all-words and excluded-word rules; none when the file gives no
    // text (then currentFileError() says why, when it could not be read), does
    // not match or holds an excluded word. A file the engine reads as plain
    // text, larger than the client reads itself, is read here chunk by chunk
    // (kRawTextChunkBytes) and matched as it comes (ContentMatcher), so that a
    // file of any size costs a bounded window of memory; every other file's
    // text comes from the text-extraction client, and is matched window by
    // window too.
    std::optional<TextMatch> fileIncludes(const platform::URL& url, const FileSearchOptions& options);
    // Whether a file that could not be opened would have been read, judged by
    // the type its name alone gives (true when the name gives none).
    bool wouldReadByItsName(const platform::URL& url);
    // The matching part of fileIncludes() on a text already at hand.
    static std::optional<WordRanges> textIncludes(std::string_view text, const FileSearchOptions& options);

    // The chunks of plain text read here.
    static constexpr std::size_t kRawTextChunkBytes = std::size_t(1) << 20;

    // content "words"[ without "excluded"][ whole words][ all words][ all files][ use OCR][ case sensitive]
    std::string commandToString() const override { return commandToText(false); }
    std::string commandExample() const override { return commandToText(true); }
    std::string commandToText(bool example) const;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    // Reads the small documents among `results` that commandImpApply() would
    // send to the text service, in one request (WordsiftXPCPool::wordsiftBatch),
    // and keeps each one's answer and look for its judging; the looks of the
    // others are kept too. Nothing is read once the search is to stop, and a
    // batch that gets no reply leaves each document to its own request.
    void willJudge(const std::vector<SearchResult*>& results, SearchDataSourceDelegate* feedback,
                   const QueryContainer& query) override;
    // Forgets the failed service start and the index verdicts of an earlier
    // search (the start of startServiceAhead() is this search's own).
    void commandsStarting() override;
    // What searchBegins() starts, started by the owner of a query that is about
    // to be searched, before the manager and its engines are made: the search's
    // own start then finds the service running, starting or failed (tried once
    // either way). For the next search of this command or its copies only.
    void startServiceAhead(const QueryContainer& query);
    // Starts the text service without waiting for it, unless indexes serve the
    // location (then the first file that needs it starts it).
    void searchBegins(const QueryContainer& query) override;
    // Closes the content indexes the search's verdicts held open.
    void searchEnded() override;
    // Ends the batches of documents the text service is reading for the
    // search after the document being read (the search's stop key).
    void searchStopped() override;
    // Reads ahead what the content indexes answer this search in the folders of
    // its location (the postings of its words), so that the first file the walk
    // hands over does not wait for them. Any thread; after commandsStarting().
    void prepareIndexedVerdicts(const QueryContainer& query);
    // The query's content command when the file-system walk may leave out the
    // files its content indexes exclude, as they would be excluded here anyway:
    // the indexes serve the whole location and the command's exclusion is the
    // query's (no or of commands). None otherwise.
    static std::shared_ptr<ContentSearchCommand> decidingForTheWalk(const QueryContainer& query);
    // What the content indexes decide of the files of `folder` (as the walk
    // lists it) for this command in `query`, before any is handed over; kept
    // for the files of the folder judged later. Any thread, after commandsStarting().
    // Without `waitForTheWords`, none while the postings of the words are still
    // being read (IndexedContentVerdicts::decidedFolder()).
    std::optional<IndexedContentVerdicts::DecidedFolder> decidedFolder(std::string_view folder,
                                                                       const QueryContainer& query, bool pathIsReal,
                                                                       bool waitForTheWords = true);
    // Whether an index that keeps words covers each of `folders`, found once a
    // search (IndexedContentVerdicts::coversEveryFolder()). Any thread.
    bool indexesCoverEveryFolder(const std::vector<platform::URL>& folders);
    bool commandSupportsBooleanCombination() const override { return true; }
    // Reading a file is slow and each copy reads with its own engine.
    ConcurrentJudging concurrentJudging() const override { return ConcurrentJudging::wanted; }
    // Folders, items taken unread, and files a content index decides: only a
    // file that is read takes long.
    bool judgesAtOnce(const SearchResult& result, const QueryContainer& query) override;
    // Another content command, both with excluded words or both without.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::TextContent; }
    std::string debugDescription() const override { return "ContentSearchCommand(" + commandToString() + ")"; }

private:
    Wordsift& importer();
    // The two ways of fileIncludes() to the text, each handing it to `matcher`;
    // false when no text could be had.
    bool readThroughTheService(const platform::URL& url, const WordsiftFileLook& look, const FileSearchOptions& options,
                               ContentMatcher& matcher);
    // A small plain-text file of `size` bytes, read in process by the client.
    bool readSmallTextHere(const platform::URL& url, std::uint64_t size, ContentMatcher& matcher);
    // The client's handler keeping the text in `text`, and why there is none.
    std::function<void(const std::optional<Error>&, const std::optional<std::string>&)> textKeeper(
        const platform::URL& url, std::optional<std::string>& text);
    bool readRawTextHere(const platform::URL& url, const FileSearchOptions& options, ContentMatcher& matcher);
    // The all-words and excluded-word rules on a finished match.
    static std::optional<TextMatch> decide(const ContentMatcher& matcher, const FileSearchOptions& options);
    // Whether an item an engine matched on indexed text may be taken unread.
    bool acceptsUnread(const SearchResult& result, const QueryContainer& query) const;
    // The file's look, as willJudge() kept it for this very result, or taken now.
    WordsiftFileLook lookAt(const SearchResult& result);
    // Whether commandImpApply() would send the file, so looked at, to the text
    // service, and with which importRawTextAllowed (its searchAllFileTypes).
    std::optional<bool> wouldAskTheService(const SearchResult& result, const QueryContainer& query,
                                           const WordsiftFileLook& look);
    // What the content indexes decide of the result for this search.
    IndexedContentVerdicts::Answer indexedVerdictOf(const SearchResult& result, const QueryContainer& query);
    bool searchesAllFileTypes(const QueryContainer& query) const;
    // Whether the file, so looked at, is read at all, and with which
    // importRawTextAllowed; none when it is passed over unread.
    std::optional<bool> readsAs(const SearchResult& result, const QueryContainer& query, const WordsiftFileLook& look);

    // What willJudge() found for one result of its run; used only for that
    // result (its address and path), and only where the request it would make
    // is the one made (the same raw-text permission and type).
    struct ReadAhead {
        const SearchResult* result = nullptr;
        std::unique_ptr<WordsiftFileLook> look;
        bool asked = false;  // sent in the batch: `answer` holds its text
        bool importRawTextAllowed = false;
        std::optional<Error> error;
        std::optional<std::string> text;
    };
    std::map<std::string, ReadAhead> readAhead_;

    Published<std::string> wordsToSearchForString_;
    Published<std::string> wordsToExcludeString_;
    Published<bool> allWords_;
    Published<bool> caseSensitive_;
    Published<bool> wholeWord_;
    Published<bool> searchBinaryFiles_;
    Published<bool> useOCR_;
    bool wasExistingCommand_ = false;
    Published<bool> removeCommand_;
    platform::URL currentFile_;
    std::optional<Error> currentFileError_;
    std::unique_ptr<Wordsift> importer_;  // made on first use, one per command object
    // Shared with the copies.
    std::shared_ptr<StartFailureRecord> serviceStartFailures_;
    std::shared_ptr<std::atomic<bool>> serviceStartedAhead_;
    // The stop of the command's search, one for the command and its copies:
    // `key` names no file, and a cancel of it stops the service's batches of
    // the search. Cancelled only while the search runs and a batch of it is in
    // the service: the table holds one cancel, and a stop stored for nothing
    // would take the place of another file's (a copy to the clipboard, the
    // index build's reader). No batch is sent once the search is stopped.
    struct SearchStop {
        explicit SearchStop(platform::URL stopKey) : key(std::move(stopKey)) {}
        const platform::URL key;
        std::mutex mutex;
        // Under the mutex.
        bool running = false;
        bool stopped = false;
        int batchesInService = 0;
    };
    std::shared_ptr<SearchStop> stop_;
    // The question the index verdicts answer for this search, and what tells it apart.
    IndexedContentVerdicts::QuestionKey indexQuestionKey(const QueryContainer& query) const;
    IndexedContentVerdicts::Question indexQuestion(const QueryContainer& query) const;
    std::shared_ptr<IndexedContentVerdicts> indexedVerdicts_;
};

class ContentSearchFactory final : public CommandFactory {
public:
    // The options the variable and the template flags give.
    enum class Flags { without, allFiles, wholeWords, allWords, useOCR, caseSensitive };
    // The flag whose name is `text` ("without", "allFiles", ...); none otherwise.
    static std::optional<Flags> flag(std::string_view text);

    // textContent.
    const std::vector<std::string>& commandNames() const override;
    // args[0]: the words (a query token); with the template flag without=1,
    // args[1] the excluded words (a token, lower-cased) and args[2] the option
    // flags; without it, args[1] the option flags. None without a first token.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~contentSearchFlags": "whole words", "all words", "all files", "use OCR"
    // and "case sensitive", each tried once in this order at the head of the
    // input; the value is a std::vector<Flags>. Never fails.
    static std::optional<VariableParserResult> contentSearchVariable(TokenSpan input);
};

}  // namespace corvix
