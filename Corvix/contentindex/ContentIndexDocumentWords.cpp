// The words of the documents a build finds new or changed: counted by the build's
// readers (ContentIndexBuildReaders.h), several documents at once, posted here in
// the order of the documents' ids to the word cache, which is written once it
// holds more than 100,000 words or 1,000,000 postings, and when the walk ends.
//
// A document whose words went into the cache is stored with an unsettled date;
// its real record is written in the same transaction as the last postings of the
// cache. Until then an interruption (a failure, a crash, kill -9) leaves it
// looking changed, so the next build reads it again rather than keeping it
// without words.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/core/Logger.h"
#include "Corvix/textextraction/WordsiftXPC.h"

#include <charconv>

namespace corvix {

namespace {

// The service could not be started: every further request would fail the same way.
bool isServiceFailure(const Error& error) {
    return error.domain() == WordsiftXPC::kErrorDomain && error.code() == WordsiftXPC::connectionInvalid;
}

// The service ended (or was stopped by its watchdog) twice while it read this
// document. That is most often the document's doing, so only a run of such
// documents in a row counts as a failed service.
bool isServiceInterruption(const Error& error) {
    return error.domain() == WordsiftXPC::kErrorDomain && error.code() == WordsiftXPC::connectionInterrupted;
}
constexpr int kInterruptionsThatStopExtraction = 3;

std::string shortestText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

void ContentIndex::documentWords(FSItem record, const FSItemAndAttrs& file, ContentIndexMode indexMode) {
    if (run_.extractionStopped) {
        run_.reading.push_back({std::move(record), file.fullPath, false});
        return;
    }
    if (!run_.readers) {
        auto readers = std::make_unique<ContentIndexBuildReaders>(ContentIndexBuildReaders::defaultReaderCount(),
                                                                  [this] { return shouldCancel(); });
        run_.readers = readers.get();
        buildReaders_.access([&](std::unique_ptr<ContentIndexBuildReaders>& kept) { kept = std::move(readers); });
    }
    run_.readers->queue(platform::URL::fileURL(file.fullPath, false), indexMode == ContentIndexMode::ocrAndTextDocuments);
    run_.reading.push_back({std::move(record), file.fullPath, true});
}

bool ContentIndex::postNextDocument() {
    ReadingDocument document = std::move(run_.reading.front());
    run_.reading.pop_front();
    ContentIndexBuildReaders::Answer answer;
    if (document.sent) {
        auto next = run_.readers->next();
        if (!next) {
            // Cancelled: not stored, read again next time.
            run_.reading.clear();
            run_.readers->dropWaiting();
            return false;
        }
        answer = std::move(*next);
    }
    postDocumentWords(std::move(document.record), document.path, std::move(answer));
    return true;
}

bool ContentIndex::postAllDocuments() {
    while (!run_.reading.empty()) {
        if (!postNextDocument()) return false;
    }
    return true;
}

void ContentIndex::endReaders() {
    run_.reading.clear();
    run_.readers = nullptr;
    auto readers = buildReaders_.access([](std::unique_ptr<ContentIndexBuildReaders>& kept) { return std::move(kept); });
    readers.reset();  // waits for what they still read, outside the lock cancel() takes
}

void ContentIndex::postDocumentWords(FSItem record, const std::string& path, ContentIndexBuildReaders::Answer answer) {
    if (run_.extractionStopped) {
        record.modificationDate = FSItem::kUnsettledDate;
        queueRecord(std::move(record));
        return;
    }
    if (shouldCancel()) return;  // not stored: read again next time
    if (answer.error && isServiceInterruption(*answer.error) &&
        ++run_.interruptionsInARow < kInterruptionsThatStopExtraction) {
        // Read again at the next build; the documents after it are read now.
        LogFunc("Text of " + path + " not read now: " + answer.error->fullDescription());
        record.modificationDate = FSItem::kUnsettledDate;
        queueRecord(std::move(record));
        return;
    }
    if (!answer.error || !isServiceInterruption(*answer.error)) run_.interruptionsInARow = 0;
    if (answer.error) {
        if (isServiceFailure(*answer.error) || isServiceInterruption(*answer.error) ||
            isUserCancelled(*answer.error)) {
            // Not the document's fault (a stopped service, someone else's cancel).
            LogFunc("Text of " + path + " not read now: " + answer.error->fullDescription());
            if (!isUserCancelled(*answer.error)) {
                run_.extractionStopped = true;  // every further request would fail the same way
                showErrorAlertUnlessCancelled(*answer.error);
            }
            record.modificationDate = FSItem::kUnsettledDate;
        } else {
            // One unreadable document does not end the build: it keeps its record
            // without words until it changes.
            LogFunc("Text of " + path + " cannot be read: " + answer.error->fullDescription());
        }
        queueRecord(std::move(record));
        return;
    }
    if (!answer.words || answer.words->empty()) {
        queueRecord(std::move(record));
        return;
    }

    const std::uint32_t id = record.fsid;
    run_.unsettled[id] = record;
    record.modificationDate = FSItem::kUnsettledDate;
    queueRecord(std::move(record));
    addWordsToIndex(id, *answer.words);
}

std::vector<lmdb::ValueGroupKey> ContentIndex::postingItems(std::vector<WordContainer>& containers, bool purgeDeadIds) {
    if (purgeDeadIds) {
        const auto dead = loadDeadIds();
        if (!dead.empty()) {
            const std::unordered_set<std::uint32_t> deadSet(dead.begin(), dead.end());
            for (WordContainer& container : containers) container.remove(deadSet);
        }
    }
    std::vector<lmdb::ValueGroupKey> items;
    items.reserve(containers.size());
    for (WordContainer& container : containers) {
        if (container.word().size() > kMaxWordBytes) continue;  // longer words are not indexed
        items.push_back({container.dataToStore(), kWordGroup, container.word()});
    }
    return items;
}

void ContentIndex::write(std::vector<WordContainer>& containers, bool purgeDeadIds) {
    auto items = postingItems(containers, purgeDeadIds);
    if (auto db = store()) db->put(items);
}

void ContentIndex::addWordsToIndex(std::uint32_t fileID, const ContentIndexBuildReaders::DocumentWords& words) {
    bool wholeText = !words.wordsLeftOut;
    for (const ContentIndexBuildReaders::Word& entry : words.words) {
        const std::string_view word = words.word(entry);
        if (word.size() > kMaxWordBytes) {
            wholeText = false;
            continue;
        }
        run_.words.add(word, entry.hash, fileID, entry.count);
    }
    // A search may decide this document from its postings without reading it.
    if (wholeText) {
        const std::string_view key = kWholeTextWordsKey;
        run_.words.add(key, std::hash<std::string_view>{}(key), fileID, 1);
        // ... and even a whole-word search, where its words stand apart in it.
        if (words.wordEndsSeparated) {
            const std::string_view separated = kSeparatedWordEndsKey;
            run_.words.add(separated, std::hash<std::string_view>{}(separated), fileID, 1);
        }
    }
    if (run_.words.wordCount() > kWordCacheLimit || run_.words.postingCount() > kWordCachePostingLimit) {
        const auto started = platform::Clock::now();
        writeWordCache();
        const platform::Seconds took = platform::Clock::now() - started;
        LogFunc("Write time: " + shortestText(took.count()));
    }
}

void ContentIndex::writeWordCache() {
    // The records first: postings never name an id the file does not hold.
    flushRecordBatch();
    std::vector<lmdb::ValueGroupKey> settled;
    std::vector<std::uint32_t> settledParents;
    for (const auto& [id, record] : run_.unsettled) {
        settled.push_back({record.asData(), kItemGroup, std::to_string(id)});
        settledParents.push_back(record.parentID);
    }
    if (run_.words.empty() && settled.empty()) return;
    auto db = store();
    if (!db) throw lmdb::LMDBError::storeNotOpen();

    const ContentIndexBuildWords::Grouped grouped = run_.words.grouped();
    const auto dead = loadDeadIds();
    const std::unordered_set<std::uint32_t> deadSet(dead.begin(), dead.end());
    // Each word's stored postings are read, extended and written back in one
    // pass over the sorted keys; the documents' real records go with the last
    // batch, so they settle only once all their words are stored.
    const std::size_t total = grouped.words.size();
    std::size_t begin = 0;
    do {
        const std::size_t end = std::min(total, begin + kWordsPerWrite);
        std::vector<std::string> keys;
        keys.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) keys.push_back(SimpleLMDB::makeKey(kWordGroup, grouped.words[i]));
        const auto extend = [&](std::size_t index, std::optional<lmdb::ByteView> stored) {
            const std::size_t i = begin + index;
            const auto postings = grouped.postingsOf(i);
            std::string word(grouped.words[i]);
            // As when the word was read from the index when first met: a stored
            // word adds every document; a new one starts with its first.
            std::size_t first = 0;
            std::optional<WordContainer> container;
            if (stored) {
                container.emplace(std::move(word), platform::Data(stored->begin(), stored->end()), true);
            } else {
                container.emplace(std::move(word), postings[0].document, postings[0].count);
                first = 1;
            }
            for (std::size_t j = first; j < postings.size(); ++j) container->add(postings[j].document, postings[j].count);
            container->remove(deadSet);
            return container->dataToStore();
        };
        db->rewrite(keys, extend, end == total ? settled : std::vector<lmdb::ValueGroupKey>{});
        begin = end;
    } while (begin < total);

    run_.words.clear();
    run_.unsettled.clear();
    for (std::uint32_t parentID : settledParents) forgetFolderContents(parentID);
}

}  // namespace corvix
