#include "Corvix/commands/ContentSearchCommand.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/Wordsift.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace corvix {
namespace {

struct FlagPhrase {
    const char* phrase;
    ContentSearchFactory::Flags flag;
};

// The order in which the variable tries the phrases, and in which the canonical
// text writes them, so that the text reads back into an equal command.
constexpr std::array<FlagPhrase, 5> kFlagPhrases = {{
    {"whole words", ContentSearchFactory::Flags::wholeWords},
    {"all words", ContentSearchFactory::Flags::allWords},
    {"all files", ContentSearchFactory::Flags::allFiles},
    {"use OCR", ContentSearchFactory::Flags::useOCR},
    {"case sensitive", ContentSearchFactory::Flags::caseSensitive},
}};

// The text service reports a file's progress on the main queue, possibly after
// the read has returned and the search that asked has ended: the command lets
// go of its delegate when the read returns, and a late report then goes nowhere.
class ProgressTarget {
public:
    explicit ProgressTarget(SearchDataSourceDelegate* delegate) : delegate_(delegate) {}
    void forward(const std::string& name, float percentage) {
        const std::lock_guard lock(mutex_);
        if (delegate_) delegate_->searchingInsideFile(name, true, percentage);
    }
    void letGo() {
        const std::lock_guard lock(mutex_);
        delegate_ = nullptr;
    }

private:
    std::mutex mutex_;
    SearchDataSourceDelegate* delegate_;
};

// A path no file has, of this process and command: its hash names the
// command's batches in the table of cancels that every service reads.
platform::URL newStopKey() {
    static std::atomic<std::uint64_t> made{0};
    return platform::URL::fileURL(
        "/.quorvel-search-stop/" + std::to_string(::getpid()) + "/" + std::to_string(made.fetch_add(1)), false);
}

}  // namespace

ContentSearchCommand::ContentSearchCommand()
    : ContentSearchCommand({}, {}, false, false, false, false, false, false, false, {}, platform::URL::fileURL("", false)) {}

ContentSearchCommand::ContentSearchCommand(std::string wordsToSearchForString, std::string wordsToExcludeString,
                                           bool allWords, bool caseSensitive, bool wholeWord, bool searchBinaryFiles,
                                           bool useOCR, bool wasExistingCommand, bool removeCommand,
                                           SentenceComponents commandConsumedParts, platform::URL currentFile)
    : wordsToSearchForString_(std::move(wordsToSearchForString)),
      wordsToExcludeString_(std::move(wordsToExcludeString)),
      allWords_(allWords),
      caseSensitive_(caseSensitive),
      wholeWord_(wholeWord),
      searchBinaryFiles_(searchBinaryFiles),
      useOCR_(useOCR),
      wasExistingCommand_(wasExistingCommand),
      removeCommand_(removeCommand),
      currentFile_(std::move(currentFile)),
      serviceStartFailures_(std::make_shared<StartFailureRecord>()),
      serviceStartedAhead_(std::make_shared<std::atomic<bool>>(false)),
      stop_(std::make_shared<SearchStop>(newStopKey())),
      indexedVerdicts_(std::make_shared<IndexedContentVerdicts>()) {
    setCommandConsumedParts(std::move(commandConsumedParts));
}

ContentSearchCommand::~ContentSearchCommand() = default;

std::vector<std::string> ContentSearchCommand::wordsToSearchFor() const { return searchWordParts(wordsToSearchForString()); }

std::vector<std::string> ContentSearchCommand::wordsToExclude() const { return searchWordParts(wordsToExcludeString()); }

std::vector<std::string> ContentSearchCommand::searchWords(const QueryContainer& query) const {
    auto words = wordsToSearchFor();
    if (!(caseSensitive() || query.matchIsCaseSensitive)) {
        for (auto& word : words) word = lowercased(word);
    }
    return words;
}

Wordsift& ContentSearchCommand::importer() {
    if (!importer_) {
        // Plain text read here comes in small chunks, so that a file of any
        // size costs a chunk's worth of memory and the matcher's window.
        ExtractionLimits limits;
        limits.rawTextChunkBytes = kRawTextChunkBytes;
        importer_ = std::make_unique<Wordsift>(limits);
    }
    return *importer_;
}

std::string ContentSearchCommand::commandToText(bool example) const {
    // A phrase keeps its quote marks, escaped: content "\"yearly total\"".
    const std::string& words = wordsToSearchForString();
    std::string text = "content " + quotedQueryWord(example ? "**" + words + "**" : words);
    if (!wordsToExcludeString().empty()) text += " without " + quotedQueryWord(wordsToExcludeString());
    if (wholeWord()) text += " whole words";
    if (allWords()) text += " all words";
    if (searchBinaryFiles()) text += " all files";
    if (useOCR()) text += " use OCR";
    if (caseSensitive()) text += " case sensitive";
    return text;
}

bool ContentSearchCommand::acceptsUnread(const SearchResult& result, const QueryContainer& query) const {
    const bool caseMatters = caseSensitive() || query.matchIsCaseSensitive;
    switch (result.searchResultSuppliedBy) {
        case SearchResultSupplier::spotlightContent:
            // The metadata engine ignores case and knows neither whole words nor
            // excluded words: its finds stand only where none of them matter.
            return wordsToExclude().empty() && !caseMatters && !wholeWord();
        // A word hit of the content index comes from postings that may be older
        // than the file (changed or removed since the last update): it is
        // decided as any other item, from its record where that is current.
        default: return false;
    }
}

CommandApplyResult ContentSearchCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                         const QueryContainer& query) {
    if (result.isDirectory) return CommandApplyResult::exclude;
    if (acceptsUnread(result, query)) return CommandApplyResult::accept;
    // The text is read by path, here and in the service, and the kernel refuses
    // a path this long whole: such a file is counted among those not read, not
    // passed over as if its text had been searched.
    if (result.url.rawPath().size() >= PATH_MAX) {
        if (feedback) feedback->supplyFileNotRead(kPathTooLongToRead);
        return CommandApplyResult::exclude;
    }

    // A file the index decides needs neither its type nor its text: the index
    // holds whole words only for files a search reads, and its verdict stands for
    // reading them. The question is made once a search, not for every file.
    const bool caseSensitiveSearch = caseSensitive() || query.matchIsCaseSensitive;
    const auto indexed = indexedVerdictOf(result, query);
    if (indexed.verdict != IndexedContentVerdicts::Verdict::read) {
        if (feedback) feedback->supplyIncreaseNumberOfFilesContentSearched(1);
        if (indexed.verdict == IndexedContentVerdicts::Verdict::doesNotMatch) return CommandApplyResult::exclude;
        result.contentSearchResultsRank = indexed.rank;
        result.tryCollectSummaryLines = true;
        return CommandApplyResult::accept;
    }

    // One look at the file for its type, whether it is plain text and its size.
    auto look = lookAt(result);
    if (look.readError != 0) {
        // Refused: counted among the files not read, unless its name alone
        // gives a type that would have been passed over unread anyway.
        if (feedback && (searchesAllFileTypes(query) || wouldReadByItsName(result.url))) {
            feedback->supplyFileNotRead(Error::posix(look.readError).what());
        }
        return CommandApplyResult::exclude;
    }
    const auto rawTextAllowed = readsAs(result, query, look);
    if (!rawTextAllowed) return CommandApplyResult::exclude;
    if (feedback) feedback->supplyIncreaseNumberOfFilesContentSearched(1);

    FileSearchOptions options;
    options.wordsOfInterest = searchWords(query);
    options.wordsToExclude = wordsToExclude();
    options.wholeWords = wholeWord();
    options.allWords = allWords();
    options.useOCR = useOCR();
    options.caseSensitive = caseSensitiveSearch;
    options.searchAllFileTypes = *rawTextAllowed;
    options.feedbackHandler = feedback;
    options.look = &look;

    const auto found = fileIncludes(result.url, options);
    const std::string name = lastPathComponent(result.path());
    if (!found) {
        if (feedback && currentFileError_) feedback->supplyFileNotRead(currentFileError_->what());
        if (feedback) feedback->searchingInsideFile(name, false, 100.0f);
        return CommandApplyResult::exclude;
    }
    result.tryCollectSummaryLines = true;
    LogFunc("Summary: " + name);
    std::int64_t rank = 0;
    std::map<std::string, SearchResult::ContentRanges> contentRanges;
    for (const auto& [word, ranges] : found->ranges) {
        auto& stored = contentRanges[word];
        for (const auto& range : ranges) {
            stored.emplace_back(static_cast<std::int64_t>(range.first),
                                static_cast<std::int64_t>(range.second - range.first));
        }
        rank += static_cast<std::int64_t>(ranges.size());
    }
    result.summaryLines = std::move(found->summaryLines);
    result.contentSearchResults = std::move(contentRanges);
    result.contentSearchResultsRank = rank;
    if (feedback) feedback->searchingInsideFile(name, false, 100.0f);
    return CommandApplyResult::accept;
}

bool ContentSearchCommand::judgesAtOnce(const SearchResult& result, const QueryContainer& query) {
    // The steps of commandImpApply() before it looks at the file.
    return result.isDirectory || acceptsUnread(result, query) || result.url.rawPath().size() >= PATH_MAX ||
           indexedVerdictOf(result, query).verdict != IndexedContentVerdicts::Verdict::read;
}

WordsiftFileLook ContentSearchCommand::lookAt(const SearchResult& result) {
    if (const auto kept = readAhead_.find(result.url.rawPath()); kept != readAhead_.end()) {
        // Kept for another result of the same path: this one is read anew.
        if (kept->second.result != &result) readAhead_.erase(kept);
        else if (kept->second.look) return *kept->second.look;
    }
    auto look = WordsiftFileLook::of(result.url);
    look.inRealFolder = result.pathIsReal;
    return look;
}

std::optional<bool> ContentSearchCommand::wouldAskTheService(const SearchResult& result, const QueryContainer& query,
                                                             const WordsiftFileLook& look) {
    // The steps of commandImpApply() and fileIncludes() before a read, without
    // what they tell the feedback handler. Were they to part, a document read
    // ahead would only be read in vain: its answer is used only where the
    // request made is the same.
    if (result.isDirectory || acceptsUnread(result, query) || result.url.rawPath().size() >= PATH_MAX ||
        look.readError != 0 || indexedVerdictOf(result, query).verdict != IndexedContentVerdicts::Verdict::read) {
        return std::nullopt;
    }
    const auto rawTextAllowed = readsAs(result, query, look);
    if (!rawTextAllowed || WordsiftXPC::shared().plainSmallTextSize(result.url, look) ||
        importer().importsAsRawText(result.url, look, *rawTextAllowed, useOCR())) {
        return std::nullopt;
    }
    return rawTextAllowed;
}

IndexedContentVerdicts::Answer ContentSearchCommand::indexedVerdictOf(const SearchResult& result,
                                                                      const QueryContainer& query) {
    std::optional<IndexedContentVerdicts::DiskState> onDisk;
    // The walk has just read the file's size and date; a date of 0 may be one it could not read.
    if (result.searchResultSuppliedBy == SearchResultSupplier::fileSystem && result.modDate != 0) {
        onDisk = IndexedContentVerdicts::DiskState{result.size, result.modDate};
    }
    return indexedVerdicts_->verdict(result.url.rawPath(), indexQuestionKey(query),
                                     [this, &query] { return indexQuestion(query); }, onDisk, result.pathIsReal);
}

bool ContentSearchCommand::searchesAllFileTypes(const QueryContainer& query) const {
    // A file whose name had to match as well is worth reading whatever its type.
    return !query.searchWords.empty() || searchBinaryFiles();
}

std::optional<bool> ContentSearchCommand::readsAs(const SearchResult& result, const QueryContainer& query,
                                                  const WordsiftFileLook& look) {
    // Every kind of plain text (Markdown, source code, logs) is read as such,
    // as the metadata engine reads it: otherwise whether such a file is found
    // would depend on which of the two engines delivered it first.
    const bool searchAllFileTypes = searchesAllFileTypes(query);
    const bool importable = searchAllFileTypes || importer().canWordsiftFrom(result.url, look, useOCR());
    const bool plainText = !importable && importer().plainTextSize(look).has_value();
    if (!importable && !plainText) return std::nullopt;
    return searchAllFileTypes || plainText;
}

void ContentSearchCommand::willJudge(const std::vector<SearchResult*>& results, SearchDataSourceDelegate* feedback,
                                     const QueryContainer& query) {
    readAhead_.clear();
    if (results.size() < 2 || (feedback && feedback->shouldStop())) return;
    std::vector<WordsiftXPC::BatchDocument> documents;
    std::vector<ReadAhead*> asked;
    std::uint64_t bytes = 0;
    for (const SearchResult* result : results) {
        auto& kept = readAhead_[result->url.rawPath()];
        kept.result = result;
        // Directories and what is decided unread (by the query or by an index)
        // need no look: in an indexed folder that is nearly every file.
        if (result->isDirectory || acceptsUnread(*result, query) ||
            indexedVerdictOf(*result, query).verdict != IndexedContentVerdicts::Verdict::read) {
            continue;
        }
        kept.look = std::make_unique<WordsiftFileLook>(WordsiftFileLook::of(result->url));
        kept.look->inRealFolder = result->pathIsReal;
        // Read with OCR, a document takes long enough to go alone.
        if (useOCR() || kept.look->size > WordsiftXPCPool::kBatchDocumentBytes ||
            documents.size() == WordsiftXPCPool::kBatchDocuments ||
            bytes + kept.look->size > WordsiftXPCPool::kBatchBytes) {
            continue;
        }
        const auto rawTextAllowed = wouldAskTheService(*result, query, *kept.look);
        if (!rawTextAllowed) continue;
        kept.importRawTextAllowed = *rawTextAllowed;
        documents.push_back(
            {result->url, *rawTextAllowed, std::numeric_limits<std::int64_t>::max(), false, *kept.look});
        asked.push_back(&kept);
        bytes += kept.look->size;
    }
    // One alone goes as before, with its progress.
    if (documents.size() < 2) return;
    {
        // A judge that has not seen the stop yet asks for each alone.
        const std::lock_guard lock(stop_->mutex);
        if (stop_->stopped) return;
        ++stop_->batchesInService;
    }
    std::vector<WordsiftXPC::TextAnswer> answers;
    const bool replied = WordsiftXPCPool::shared().wordsiftBatch(documents, answers, serviceStartFailures_, stop_->key);
    {
        const std::lock_guard lock(stop_->mutex);
        --stop_->batchesInService;
    }
    if (!replied) return;
    for (std::size_t index = 0; index < asked.size(); ++index) {
        if (!answers[index].answered) continue;
        asked[index]->asked = true;
        asked[index]->error = std::move(answers[index].error);
        asked[index]->text = std::move(answers[index].text);
    }
}

bool ContentSearchCommand::wouldReadByItsName(const platform::URL& url) {
    WordsiftFileLook named;
    named.type = TypeIdentifier::forName(url.lastPathComponent());
    // Only its content could tell, and it could not be read.
    if (!named.type) return true;
    return importer().canWordsiftFrom(url, named, useOCR()) || importer().plainTextSize(named).has_value();
}

std::optional<ContentSearchCommand::TextMatch> ContentSearchCommand::fileIncludes(const platform::URL& url,
                                                                                  const FileSearchOptions& options) {
    currentFile_ = url;
    currentFileError_.reset();
    LogFunc("Start: " + url.path());
    const std::string name = lastPathComponent(url.path());
    ContentMatcher matcher(options.wordsOfInterest, options.wordsToExclude, options.wholeWords, options.caseSensitive);
    const auto look = options.look ? *options.look : WordsiftFileLook::of(url);
    const auto smallTextSize = WordsiftXPC::shared().plainSmallTextSize(url, look);
    const bool read = smallTextSize ? readSmallTextHere(url, *smallTextSize, matcher)
                      : !importer().importsAsRawText(url, look, options.searchAllFileTypes, options.useOCR)
                          ? readThroughTheService(url, look, options, matcher)
                          : readRawTextHere(url, options, matcher);
    if (!read) return std::nullopt;
    matcher.finish();
    auto found = decide(matcher, options);
    LogFunc("End: " + name);
    return found;
}

std::function<void(const std::optional<Error>&, const std::optional<std::string>&)> ContentSearchCommand::textKeeper(
    const platform::URL& url, std::optional<std::string>& text) {
    return [this, &text, &url](const std::optional<Error>& error, const std::optional<std::string>& answer) {
        // A file the service could not read is not a file without the words;
        // say so rather than drop it unseen.
        if (error) {
            LogFunc("could not read " + url.path() + ": " + std::string(error->what()));
            if (!answer) currentFileError_ = *error;
        }
        text = answer;
    };
}

bool ContentSearchCommand::readSmallTextHere(const platform::URL& url, std::uint64_t size, ContentMatcher& matcher) {
    std::optional<std::string> text;
    WordsiftXPC::shared().readPlainSmallText(url, size, textKeeper(url, text));
    if (!text) return false;
    matcher.append(*text);
    return true;
}

bool ContentSearchCommand::readThroughTheService(const platform::URL& url, const WordsiftFileLook& look,
                                                 const FileSearchOptions& options, ContentMatcher& matcher) {
    std::optional<std::string> text;
    WordsiftXPC::ProgressHandler progress;
    std::shared_ptr<ProgressTarget> target;
    if (options.feedbackHandler) {
        target = std::make_shared<ProgressTarget>(options.feedbackHandler);
        progress = [target, name = lastPathComponent(url.path())](float percentage) { target->forward(name, percentage); };
    }
    if (const auto kept = readAhead_.find(url.rawPath()); kept != readAhead_.end() && kept->second.asked &&
                                                          kept->second.importRawTextAllowed == options.searchAllFileTypes &&
                                                          !options.useOCR) {
        auto answer = std::move(kept->second);
        readAhead_.erase(kept);
        textKeeper(url, text)(answer.error, answer.text);
        if (!text) return false;
        matcher.append(*text);
        return true;
    }
    // The search's workers each ask at once: the pool gives each a client of
    // its own, whose requests the one service reads beside the others', so
    // documents are read on every core and a file that hangs its reader holds
    // up only its own worker.
    WordsiftXPCPool::shared().wordsift(url, options.searchAllFileTypes, std::numeric_limits<std::int64_t>::max(),
                                       options.useOCR, progress, textKeeper(url, text), serviceStartFailures_,
                                       &look);
    if (target) target->letGo();
    if (!text) return false;
    matcher.append(*text);
    return true;
}

bool ContentSearchCommand::readRawTextHere(const platform::URL& url, const FileSearchOptions& options,
                                           ContentMatcher& matcher) {
    {
        // The engine reads a file it cannot open as an empty one; this one is
        // told as a file that could not be read.
        const int descriptor = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) {
            currentFileError_ = Error::POSIXerrno();
            LogFunc("could not read " + url.path() + ": " + std::string(currentFileError_->what()));
            return false;
        }
        ::close(descriptor);
    }
    auto* const feedback = options.feedbackHandler;
    Wordsift::ProgressHandler progress;
    if (feedback) {
        progress = [feedback, name = lastPathComponent(url.path())](float percentage) {
            feedback->searchingInsideFile(name, true, percentage);
        };
    }
    const Wordsift::ShouldCancel stopped = [feedback] { return feedback && feedback->shouldStop(); };
    importer().importRawText(url, std::numeric_limits<std::int64_t>::max(), options.useOCR, progress, stopped,
                             [&matcher](Wordsift::WordsiftResult part) {
                                 if (part.text) {
                                     for (const auto& page : *part.text) matcher.append(page.text);
                                 }
                                 return matcher.wantsMore();
                             });
    return true;
}

std::optional<ContentSearchCommand::TextMatch> ContentSearchCommand::decide(const ContentMatcher& matcher,
                                                                            const FileSearchOptions& options) {
    if (matcher.textSize() == 0 || matcher.excludedWordFound()) return std::nullopt;
    bool anyRange = false;
    for (const auto& word : options.wordsOfInterest) {
        if (!matcher.occurrences().at(word).empty()) anyRange = true;
        else if (options.allWords) return std::nullopt;
    }
    if (!anyRange) return std::nullopt;
    return TextMatch{matcher.occurrences(), matcher.summaryLines()};
}

std::optional<ContentSearchCommand::WordRanges> ContentSearchCommand::textIncludes(std::string_view text,
                                                                                   const FileSearchOptions& options) {
    ContentMatcher matcher(options.wordsOfInterest, options.wordsToExclude, options.wholeWords, options.caseSensitive);
    matcher.append(text);
    matcher.finish();
    auto found = decide(matcher, options);
    if (!found) return std::nullopt;
    return std::move(found->ranges);
}

IndexedContentVerdicts::QuestionKey ContentSearchCommand::indexQuestionKey(const QueryContainer& query) const {
    return {wordsToSearchForString(), wordsToExcludeString(), allWords(),
            caseSensitive() || query.matchIsCaseSensitive, wholeWord(), useOCR()};
}

IndexedContentVerdicts::Question ContentSearchCommand::indexQuestion(const QueryContainer& query) const {
    return {searchWords(query), wordsToExclude(), allWords(), caseSensitive() || query.matchIsCaseSensitive,
            wholeWord(), useOCR()};
}

void ContentSearchCommand::prepareIndexedVerdicts(const QueryContainer& query) {
    if (!query.whereLocation()) return;
    std::vector<std::string> folders;
    for (const auto& folder : query.whereLocation()->disksForLocations()) folders.push_back(folder.path());
    indexedVerdicts_->prepare(folders, indexQuestionKey(query), [this, &query] { return indexQuestion(query); });
}

std::shared_ptr<ContentSearchCommand> ContentSearchCommand::decidingForTheWalk(const QueryContainer& query) {
    if (query.isORCommandSearch() || query.booleanExpr.hasCommandUnderOr()) return nullptr;
    const auto& commands = query.commandsFoundInQuery;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const auto& command = commands[index];
        if (!command || typeid(*command) != typeid(ContentSearchCommand)) continue;
        // A command the query's expression weighs is no plain exclusion.
        if (query.commandIsHandledByBooleanTree(*command, static_cast<int>(index))) return nullptr;
        if (!IndexedContentVerdicts::indexesServeTheLocation(query)) return nullptr;
        return std::static_pointer_cast<ContentSearchCommand>(command);
    }
    return nullptr;
}

std::optional<IndexedContentVerdicts::DecidedFolder> ContentSearchCommand::decidedFolder(std::string_view folder,
                                                                                         const QueryContainer& query,
                                                                                         bool pathIsReal,
                                                                                         bool waitForTheWords) {
    return indexedVerdicts_->decidedFolder(folder, indexQuestionKey(query), [this, &query] { return indexQuestion(query); },
                                           pathIsReal, waitForTheWords);
}

bool ContentSearchCommand::indexesCoverEveryFolder(const std::vector<platform::URL>& folders) {
    return indexedVerdicts_->coversEveryFolder(folders);
}

void ContentSearchCommand::commandsStarting() {
    // A new search tries the service again, whatever the last one met, and
    // its batches are not stopped by the last one's stop.
    if (!serviceStartedAhead_->exchange(false)) serviceStartFailures_->clear();
    {
        const std::lock_guard lock(stop_->mutex);
        stop_->running = true;
        stop_->stopped = false;
        WordsiftCommunications::shared().clearCancelFor(stop_->key);
    }
    indexedVerdicts_->clear();
}

void ContentSearchCommand::searchBegins(const QueryContainer& query) {
    // The service is started now, beside the walk that finds the first
    // documents, rather than by the first document, which would wait for it.
    // Where indexes serve the location its files are decided without it, and
    // the first changed document starts it as before. A search whose files are
    // all plain text pays for a start it does not use, off its own threads. A
    // running service is kept (a failed start is recorded for the rest of the
    // search as before).
    if (query.whereLocation()) {
        std::vector<std::string> folders;
        for (const auto& folder : query.whereLocation()->disksForLocations()) folders.push_back(folder.path());
        indexedVerdicts_->holdIndexesOpen(folders);
    }
    if (!IndexedContentVerdicts::indexesServeTheLocation(query)) {
        WordsiftXPCPool::shared().startInBackground(serviceStartFailures_);
    }
}

void ContentSearchCommand::startServiceAhead(const QueryContainer& query) {
    if (IndexedContentVerdicts::indexesServeTheLocation(query)) return;
    serviceStartFailures_->clear();
    serviceStartedAhead_->store(true);
    WordsiftXPCPool::shared().startInBackground(serviceStartFailures_);
}

void ContentSearchCommand::searchEnded() {
    indexedVerdicts_->clear();
    // A cancel left in the table would make every later reading look cut short.
    const std::lock_guard lock(stop_->mutex);
    stop_->running = false;
    WordsiftCommunications::shared().clearCancelFor(stop_->key);
}

void ContentSearchCommand::searchStopped() {
    // The one cancel the table holds: one stored meanwhile for another file
    // (a copy to the clipboard) is replaced, and that read then runs to its
    // end. So it is stored only for a batch being read.
    const std::lock_guard lock(stop_->mutex);
    if (!stop_->running) return;
    stop_->stopped = true;
    if (stop_->batchesInService == 0) return;
    WordsiftCommunications::shared().setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, stop_->key);
}

bool ContentSearchCommand::isReplaceableWith(const Command& other) const {
    const auto* content = dynamic_cast<const ContentSearchCommand*>(&other);
    return content && wordsToExclude().empty() == content->wordsToExclude().empty();
}

std::shared_ptr<Command> ContentSearchCommand::copy() const {
    auto copied = std::make_shared<ContentSearchCommand>(wordsToSearchForString(), wordsToExcludeString(), allWords(),
                                                         caseSensitive(), wholeWord(), searchBinaryFiles(), useOCR(),
                                                         wasExistingCommand(), removeCommand(), SentenceComponents{},
                                                         currentFile_);
    // The search's queues work on copies: one failed start counts for all of them.
    copied->serviceStartFailures_ = serviceStartFailures_;
    copied->serviceStartedAhead_ = serviceStartedAhead_;
    copied->stop_ = stop_;
    copied->indexedVerdicts_ = indexedVerdicts_;
    return copied;
}

// ---- The factory

std::optional<ContentSearchFactory::Flags> ContentSearchFactory::flag(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, Flags>, 6> kNames = {{
        {"without", Flags::without},
        {"allFiles", Flags::allFiles},
        {"wholeWords", Flags::wholeWords},
        {"allWords", Flags::allWords},
        {"useOCR", Flags::useOCR},
        {"caseSensitive", Flags::caseSensitive},
    }};
    for (const auto& [name, value] : kNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

const std::vector<std::string>& ContentSearchFactory::commandNames() const {
    static const std::vector<std::string> names = {"textContent"};
    return names;
}

std::shared_ptr<Command> ContentSearchFactory::create(const std::string&, const std::vector<std::any>& args,
                                                      const CommandFlags& flags) const {
    std::vector<Flags> combined;
    for (const auto& [key, value] : flags) {
        if (value != "1") continue;
        if (const auto known = flag(key)) combined.push_back(*known);
    }
    const auto* words = argumentAt<SentenceComponent>(args, 0);
    if (!words) return nullptr;
    const bool without = std::find(combined.begin(), combined.end(), Flags::without) != combined.end();
    std::string excluded;
    std::size_t flagsIndex = 1;
    if (without) {
        if (const auto* exclude = argumentAt<SentenceComponent>(args, 1)) excluded = exclude->textLowered;
        flagsIndex = 2;
    }
    if (const auto* variableFlags = argumentAt<std::vector<Flags>>(args, flagsIndex)) {
        combined.insert(combined.end(), variableFlags->begin(), variableFlags->end());
    }
    auto has = [&combined](Flags wanted) { return std::find(combined.begin(), combined.end(), wanted) != combined.end(); };
    return std::make_shared<ContentSearchCommand>(words->textOriginalCase, std::move(excluded), has(Flags::allWords),
                                                  has(Flags::caseSensitive), has(Flags::wholeWords),
                                                  has(Flags::allFiles), has(Flags::useOCR), false, false,
                                                  SentenceComponents{}, platform::URL::fileURL("", false));
}

std::optional<VariableParserResult> ContentSearchFactory::contentSearchVariable(TokenSpan input) {
    std::vector<Flags> found;
    std::size_t consumed = 0;
    for (const auto& [phrase, value] : kFlagPhrases) {
        if (consumed >= input.size()) break;
        const SentenceCompareResult match = compare(input.subspan(consumed), SentenceWords(phrase));
        if (match.kind != SentenceCompareResult::Kind::startsWith) continue;
        found.push_back(value);
        consumed += static_cast<std::size_t>(match.count);
    }
    return VariableParserResult(std::any(std::move(found)), static_cast<int>(consumed));
}

}  // namespace corvix
