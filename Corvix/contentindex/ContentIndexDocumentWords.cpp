// The words of the documents a build finds new or changed: read by the text-
// extraction service, counted there, and added here to the postings of each word
// through the word cache, which is written once it holds more than 100,000 words
// and when the walk ends.
//
// A document whose words went into the cache is stored with an unsettled date;
// its real record is written in the same transaction as the postings. Until then
// an interruption (a failure, a crash, kill -9) leaves it looking changed, so the
// next build reads it again rather than keeping it without words.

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
    // A write of the cache in the middle of this document must not settle it:
    // the rest of its words are not stored by then.
    run_.documentInProgress = id;
    addWordsToIndex(id, *answer.words);
    run_.documentInProgress.reset();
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
    auto post = [&](std::string_view word, std::size_t hash, std::uint64_t count) {
        if (auto cached = run_.wordCache.find(PrehashedWord{word, hash}); cached != run_.wordCache.end()) {
            cached->second.add(fileID, count);
        } else if (auto stored = findExact(std::string(word))) {
            stored->add(fileID, count);
            run_.wordCache.emplace(word, std::move(*stored));
        } else {
            run_.wordCache.emplace(word, WordContainer(std::string(word), fileID, count));
        }
        if (run_.wordCache.size() > kWordCacheLimit) {
            const auto started = platform::Clock::now();
            writeWordCache();
            const platform::Seconds took = platform::Clock::now() - started;
            LogFunc("Write time: " + shortestText(took.count()));
        }
    };
    bool wholeText = !words.wordsLeftOut;
    for (const ContentIndexBuildReaders::Word& entry : words.words) {
        const std::string_view word = words.word(entry);
        if (word.size() > kMaxWordBytes) {
            wholeText = false;
            continue;
        }
        post(word, entry.hash, entry.count);
    }
    // A search may decide this document from its postings without reading it.
    if (wholeText) {
        const std::string_view key = kWholeTextWordsKey;
        post(key, std::hash<std::string_view>{}(key), 1);
    }
}

void ContentIndex::writeWordCache() {
    // The records first: postings never name an id the file does not hold.
    flushRecordBatch();
    std::vector<WordContainer> containers;
    containers.reserve(run_.wordCache.size());
    for (auto& [word, container] : run_.wordCache) containers.push_back(std::move(container));
    run_.wordCache.clear();

    auto items = postingItems(containers, true);
    std::vector<std::uint32_t> settledParents;
    for (auto entry = run_.unsettled.begin(); entry != run_.unsettled.end();) {
        if (entry->first == run_.documentInProgress) {
            ++entry;
            continue;
        }
        items.push_back({entry->second.asData(), kItemGroup, std::to_string(entry->first)});
        settledParents.push_back(entry->second.parentID);
        entry = run_.unsettled.erase(entry);
    }
    if (items.empty()) return;
    auto db = store();
    if (!db) throw lmdb::LMDBError::storeNotOpen();
    db->put(items);
    for (std::uint32_t parentID : settledParents) forgetFolderContents(parentID);
}

}  // namespace corvix
