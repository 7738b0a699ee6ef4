#include "Corvix/contentindex/ContentIndexBuildReaders.h"

#include "Corvix/textextraction/Wordsift.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPC.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace corvix {

namespace {

// How long the build's thread sleeps between looks at its cancel flag while it
// waits for a document, and the readers' destructor between cancel requests.
constexpr std::chrono::milliseconds kCancelRecheck{20};

// The most readers a build runs: beyond this the build's own thread, which
// posts every word, is the limit.
constexpr std::size_t kMaxReaders = 8;

}  // namespace

struct ContentIndexBuildReaders::Job {
    platform::URL url;
    bool useOCR = false;
    bool done = false;
    Answer answer;
};

class ContentIndexBuildReaders::Reader {
public:
    // Counts in process when the document is small plain text; answers false
    // when it is not.
    bool countInProcess(const platform::URL& url, bool useOCR, const std::function<bool()>& shouldCancel,
                        Answer& answer) {
        const auto look = WordsiftFileLook::of(url);
        if (!look.type || look.size > WordsiftXPC::kPlainSmallTextLimit) return false;
        if (!engine_.importsAsRawText(url, look, false, useOCR)) return false;
        const auto counts = engine_.wordsInRawTextFile(url, shouldCancel);
        if (engine_.lastOutcome() == ImportOutcome::cancelled) {
            // As the service's answer: part of a file's words is not its words.
            answer.error = Error(WordsiftXPC::kErrorDomain, WordsiftXPC::cancelled,
                                 "Reading the words of the file was cancelled.");
            return true;
        }
        answer.words = flatten(counts);
        answer.words->wordEndsSeparated = engine_.lastWordEndsSeparated();
        return true;
    }

    Answer askService(const platform::URL& url, bool useOCR) {
        // A client of its own: each reader has one service process, and one
        // crashing document costs only that reader's request.
        if (!client_) client_ = WordsiftXPC::make(WordsiftXPC::Configuration{});
        auto reply = client_->wordsInFile(url, useOCR, nullptr);
        Answer answer;
        answer.error = std::move(reply.error);
        if (reply.words) answer.words = flatten(*reply.words);
        return answer;
    }

    // The document sent to this reader's service now (under the readers' lock).
    std::optional<platform::URL> serviceFile;
    bool busy = false;  // under the readers' lock

private:
    Wordsift engine_;  // only for this reader's thread
    std::shared_ptr<WordsiftXPC> client_;
};

ContentIndexBuildReaders::ContentIndexBuildReaders(std::size_t readers, std::function<bool()> shouldCancel)
    : shouldCancel_(std::move(shouldCancel)) {
    readers = std::max<std::size_t>(readers, 1);
    for (std::size_t i = 0; i < readers; ++i) readers_.push_back(std::make_unique<Reader>());
    for (std::size_t i = 0; i < readers; ++i) {
        threads_.emplace_back([this, reader = readers_[i].get()] { run(*reader); });
    }
}

ContentIndexBuildReaders::~ContentIndexBuildReaders() {
    std::unique_lock hold(lock_);
    stopping_ = true;
    pending_.clear();
    order_.clear();
    changed_.notify_all();
    // Whatever is still being read is no longer wanted: the service is asked to
    // stop each such document in turn (it sees one cancel request at a time).
    while (std::any_of(readers_.begin(), readers_.end(), [](const auto& reader) { return reader->busy; })) {
        cancelRunningHoldingLock();
        changed_.wait_for(hold, kCancelRecheck);
    }
    hold.unlock();
    for (std::thread& thread : threads_) thread.join();
    readers_.clear();  // each ends its service
}

std::size_t ContentIndexBuildReaders::defaultReaderCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxReaders);
}

void ContentIndexBuildReaders::queue(const platform::URL& url, bool useOCR) {
    auto job = std::make_shared<Job>();
    job->url = url;
    job->useOCR = useOCR;
    std::lock_guard hold(lock_);
    order_.push_back(job);
    pending_.push_back(std::move(job));
    changed_.notify_all();
}

std::size_t ContentIndexBuildReaders::waiting() const {
    std::lock_guard hold(lock_);
    return order_.size();
}

std::optional<ContentIndexBuildReaders::Answer> ContentIndexBuildReaders::next() {
    std::unique_lock hold(lock_);
    if (order_.empty()) return std::nullopt;
    const std::shared_ptr<Job> job = order_.front();
    while (!job->done) {
        if (shouldCancel_()) return std::nullopt;
        changed_.wait_for(hold, kCancelRecheck);
    }
    order_.pop_front();
    return std::move(job->answer);
}

void ContentIndexBuildReaders::dropWaiting() {
    std::lock_guard hold(lock_);
    pending_.clear();
    order_.clear();
}

void ContentIndexBuildReaders::cancelRunning() {
    std::lock_guard hold(lock_);
    cancelRunningHoldingLock();
    changed_.notify_all();
}

void ContentIndexBuildReaders::cancelRunningHoldingLock() {
    for (const auto& reader : readers_) {
        if (reader->serviceFile) {
            WordsiftCommunications::shared().setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile,
                                                       reader->serviceFile);
        }
    }
}

std::uint64_t ContentIndexBuildReaders::countedInProcess() const {
    std::lock_guard hold(lock_);
    return countedInProcess_;
}

std::uint64_t ContentIndexBuildReaders::sentToService() const {
    std::lock_guard hold(lock_);
    return sentToService_;
}

std::atomic<std::uint64_t>& ContentIndexBuildReaders::documentsRead() {
    static std::atomic<std::uint64_t> read{0};
    return read;
}

ContentIndexBuildReaders::DocumentWords ContentIndexBuildReaders::flatten(
    const std::unordered_map<std::string, std::uint64_t>& counts) {
    DocumentWords flat;
    std::size_t bytes = 0;
    for (const auto& [word, count] : counts) bytes += word.size();
    flat.text.reserve(bytes);
    flat.words.reserve(counts.size());
    const std::hash<std::string_view> hash;
    for (const auto& [word, count] : counts) {
        if (word.empty()) {  // Wordsift::kWordsLeftOutMarker, no word
            flat.wordsLeftOut = true;
            continue;
        }
        flat.words.push_back({static_cast<std::uint32_t>(flat.text.size()), static_cast<std::uint32_t>(word.size()),
                              count, hash(word)});
        flat.text += word;
    }
    return flat;
}

void ContentIndexBuildReaders::run(Reader& reader) {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        const std::shared_ptr<Job> job = std::move(pending_.front());
        pending_.pop_front();
        if (shouldCancel_()) {
            job->done = true;
            changed_.notify_all();
            continue;
        }
        reader.busy = true;
        hold.unlock();

        Answer answer;
        const bool inProcess = reader.countInProcess(job->url, job->useOCR, shouldCancel_, answer);
        if (!inProcess) {
            hold.lock();
            reader.serviceFile = job->url;
            ++sentToService_;
            hold.unlock();
            answer = reader.askService(job->url, job->useOCR);
        }
        ++documentsRead();

        hold.lock();
        if (inProcess) ++countedInProcess_;
        reader.serviceFile.reset();
        reader.busy = false;
        job->answer = std::move(answer);
        job->done = true;
        changed_.notify_all();
    }
}

}  // namespace corvix
