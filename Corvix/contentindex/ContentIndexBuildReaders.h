#pragma once
// The readers of a build: the words of several documents counted at once, each
// reader on a thread of its own. Small plain-text documents are counted in
// process with the same engine and limits as the service uses; every other
// document goes to the text-extraction service through the reader's own client,
// so each reader has its own service process (started on its first such
// document, ended with the readers). Answers come back in the order the
// documents were queued, so the build posts them exactly as it would one by one.
//
// The words of an answer are flat: one text holding every word, with each
// word's place, count and hash, so that the build thread looks them up without
// hashing and nothing of them is allocated word by word.
//
// Made and used by the build's thread only; cancelRunning() from any thread.

#include "Corvix/core/Error.h"
#include "platform/foundation/URL.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvix {

class ContentIndexBuildReaders {
public:
    struct Word {
        std::uint32_t offset = 0;  // in DocumentWords::text
        std::uint32_t length = 0;
        std::uint64_t count = 0;
        std::size_t hash = 0;      // std::hash<std::string_view> of the word
    };
    struct DocumentWords {
        std::string text;
        std::vector<Word> words;
        bool wordsLeftOut = false;  // the counts held Wordsift::kWordsLeftOutMarker
        bool wordEndsSeparated = false;  // Wordsift::lastWordEndsSeparated() of the count
        std::string_view word(const Word& entry) const { return std::string_view(text).substr(entry.offset, entry.length); }
        bool empty() const { return words.empty() && !wordsLeftOut; }
    };
    struct Answer {
        std::optional<Error> error;
        std::optional<DocumentWords> words;  // none when no answer came (or no importer)
    };

    // `readers` threads (at least one); `shouldCancel` is asked before each
    // document and while the build waits.
    ContentIndexBuildReaders(std::size_t readers, std::function<bool()> shouldCancel);
    // Waits for the documents still being read, asking the service to stop each.
    ~ContentIndexBuildReaders();
    ContentIndexBuildReaders(const ContentIndexBuildReaders&) = delete;
    ContentIndexBuildReaders& operator=(const ContentIndexBuildReaders&) = delete;

    // How many readers a build uses on this computer.
    static std::size_t defaultReaderCount();

    // Queues one document.
    void queue(const platform::URL& url, bool useOCR);
    // How many queued documents have not been taken with next().
    std::size_t waiting() const;
    // How many documents may wait at once to keep every reader busy.
    std::size_t window() const { return 2 * threads_.size(); }
    // The answer of the document queued first and not taken yet; none when the
    // build was cancelled meanwhile (the document and every later one are then
    // dropped). Requires waiting() > 0.
    std::optional<Answer> next();
    // Drops every queued document not yet taken.
    void dropWaiting();
    // Asks the service to stop the documents being read now (one at a time, as
    // the service sees one cancel request at a time). Any thread.
    void cancelRunning();

    // Documents counted in process, and handed to the service's client (which
    // answers at once for a type no importer reads), since the readers were made.
    std::uint64_t countedInProcess() const;
    std::uint64_t sentToService() const;
    // Documents read by the readers of every build in this process (tests).
    static std::uint64_t documentsReadInProcess() { return documentsRead().load(); }

    // The flat form of word counts (tests and the readers).
    static DocumentWords flatten(const std::unordered_map<std::string, std::uint64_t>& counts);

private:
    struct Job;
    class Reader;

    void run(Reader& reader);
    void cancelRunningHoldingLock();
    static std::atomic<std::uint64_t>& documentsRead();

    const std::function<bool()> shouldCancel_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> order_;    // every job not yet taken, in queued order
    std::deque<std::shared_ptr<Job>> pending_;  // jobs no reader has started
    bool stopping_ = false;
    std::uint64_t countedInProcess_ = 0;
    std::uint64_t sentToService_ = 0;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::vector<std::thread> threads_;
};

}  // namespace corvix
