#include "Corvix/textextraction/WordsiftProcess.h"

#include "Corvix/textextraction/CopyContentsImportsResult.h"
#include "Corvix/textextraction/RecognitionModule.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/Wordsift.h"
#include "platform/foundation/FileBookmark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace corvix {
namespace {

using Message = WordsiftCommunications::PackedCancel::Message;

// The pages a request answers with: the recognised ones when OCR was asked for
// and the importer made some, else the file's own text (a text document read
// with OCR on has no recognised pages, and must not lose its text for that).
const std::vector<Wordsift::Page>* chosenPages(const Wordsift::WordsiftResult& result, bool useOCR) {
    if (useOCR && result.ocrText) return &*result.ocrText;
    if (result.text) return &*result.text;
    return nullptr;
}

std::string joinedPages(const std::vector<Wordsift::Page>& pages, char separator) {
    std::string joined;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) joined.push_back(separator);
        joined += pages[i].text;
    }
    return joined;
}

// Pages joined by `separator` as they arrive, and how many came.
struct JoinedPages {
    explicit JoinedPages(char separatorBetween) : separator(separatorBetween) {}
    void add(std::vector<Wordsift::Page>& more) {
        for (auto& page : more) {
            if (pages++ > 0) joined.push_back(separator);
            if (joined.empty()) joined = std::move(page.text);
            else joined += page.text;
        }
    }
    const char separator;
    std::string joined;
    std::size_t pages = 0;
};

}  // namespace

WordsiftProcess::WordsiftProcess(ExtractionLimits limits, WordsiftCommunications& comms)
    : comms_(comms), limits_(limits), engine_(limits) {}

void WordsiftProcess::start(std::function<void()> reply) { reply(); }

void WordsiftProcess::quit() { ::_exit(0); }

void WordsiftProcess::setProgress(float progress) { comms_.setProgress(progress, currentFile_); }

bool WordsiftProcess::didCancel() {
    const auto cancel = comms_.didCancel();
    switch (cancel.message) {
    case Message::none:
        return false;
    case Message::cancelFile:
        return WordsiftCommunications::isHash(currentFile_, cancel.filePathHash);
    }
    return true;  // a message we do not know stops whatever runs
}

bool WordsiftProcess::stopsBatch(const std::vector<TextRequest>& requests, std::size_t next,
                                 const std::optional<platform::URL>& stopKey) {
    // The search stopped before the batch came stops it too: its key is
    // cleared by the search that owns it, never here.
    if (stopKey) {
        const auto cancel = comms_.didCancel();
        if (cancel.message == Message::cancelFile && WordsiftCommunications::isHash(*stopKey, cancel.filePathHash))
            return true;
    }
    if (next == 0) {
        // As a request clears a cancel left for its own file, a batch clears
        // those left for any of its files: one seen later came while it ran.
        for (const auto& request : requests) comms_.clearCancelFor(request.url);
        return false;
    }
    const auto cancel = comms_.didCancel();
    switch (cancel.message) {
    case Message::none:
        return false;
    case Message::cancelFile:
        if (WordsiftCommunications::isHash(currentFile_, cancel.filePathHash)) return true;
        for (std::size_t index = 0; index < requests.size(); ++index) {
            if (WordsiftCommunications::isHash(requests[index].url, cancel.filePathHash)) return true;
        }
        return false;
    }
    return true;
}

std::optional<platform::BookmarkResolution> WordsiftProcess::resolve(
    const std::optional<platform::Data>& dataBookmark) {
    if (!dataBookmark) return std::nullopt;
    platform::BookmarkError failure;
    auto resolved = platform::FileBookmark::resolve(*dataBookmark, &failure);
    if (!resolved) std::fprintf(stderr, "%s\n", failure.description.c_str());
    return resolved;
}

void WordsiftProcess::chooseFile(const platform::URL& url, const std::optional<platform::Data>& bookmark) {
    auto resolved = resolve(bookmark);
    if (resolved) {
        currentFile_ = std::move(resolved->url);
        currentFileStatus_ = resolved->status;
    } else {
        currentFile_ = url;
        currentFileStatus_.reset();
    }
}

Wordsift::ProgressHandler WordsiftProcess::progressHandler() {
    return [this](float percentage) { comms_.setProgress(percentage, currentFile_); };
}

Wordsift::ShouldCancel WordsiftProcess::cancelTest() {
    return [this] { return didCancel(); };
}

void WordsiftProcess::wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                               bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                               std::function<void(TextReply text)> reply) {
    answerText(url, bookmark, importRawTextAllowed, maxLength, useOCR, nullptr, reply);
}

void WordsiftProcess::wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                      bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                      const TypeIdentifier& type, std::function<void(TextReply text)> reply) {
    answerText(url, bookmark, importRawTextAllowed, maxLength, useOCR, &type, reply);
}

void WordsiftProcess::answerText(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                 bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                 const TypeIdentifier* type, const std::function<void(TextReply text)>& reply) {
    chooseFile(url, bookmark);
    setProgress(0);
    comms_.clearCancelFor(currentFile_);
    // The pages are joined as they come, not collected first: a long text is
    // held once, not twice.
    JoinedPages text(' ');
    JoinedPages recognised(' ');
    const auto collect = [&](Wordsift::WordsiftResult part) {
        if (part.text) text.add(*part.text);
        if (part.ocrText) recognised.add(*part.ocrText);
        return true;
    };
    // The application has just typed the file it named (for .html, by its
    // content too); the file a bookmark leads to instead is typed here.
    std::optional<TypeIdentifier> typed;
    // The bookmark's resolving has just looked at that file.
    if (type && currentFile_->path() == url.path()) {
        typed = TypeIdentifier::forFileTypedAs(url, *type, currentFileStatus_ ? &*currentFileStatus_ : nullptr);
    }
    if (typed) {
        engine_.importFileText(*currentFile_, *typed, importRawTextAllowed, maxLength, useOCR, progressHandler(),
                               cancelTest(), collect);
    } else {
        engine_.importFileText(*currentFile_, importRawTextAllowed, maxLength, useOCR, progressHandler(), cancelTest(),
                               collect);
    }
    std::string answer;
    if (!didCancel()) {
        // As chosenPages(): the recognised text when OCR was asked for and some came, else the file's own.
        if (useOCR && recognised.pages > 0) answer = std::move(recognised.joined);
        else answer = std::move(text.joined);
    }
    std::optional<std::string> unreadable;
    if (engine_.lastOutcome() == ImportOutcome::unreadable) unreadable = engine_.lastUnreadableReason();
    comms_.sendExitProgress();
    reply(TextReply{std::move(answer), std::move(unreadable)});
}

void WordsiftProcess::wordsInFile(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                  bool useOCR, std::function<void(WordsReply words)> reply) {
    chooseFile(url, bookmark);
    comms_.clearCancelFor(currentFile_);
    comms_.setProgress(0, currentFile_);
    WordsReply answer;
    answer.words = engine_.wordsInFile(*currentFile_, useOCR, progressHandler(), cancelTest());
    // The outcome travels with the words: a cancelled count is not the file's words.
    answer.outcome = engine_.lastOutcome();
    comms_.sendExitProgress();
    reply(std::move(answer));
}

void WordsiftProcess::copyContentsToClipboardImporter(const platform::Data& bookmark, bool useOCR,
                                                      std::function<void(platform::Data archive)> reply) {
    platform::BookmarkError failure;
    auto resolved = platform::FileBookmark::resolve(bookmark, &failure);
    if (!resolved) {
        reply(CopyContentsImportsResult(Error(Error::kPOSIXDomain, failure.code, std::move(failure.description)),
                                        std::nullopt, std::nullopt)
                  .encodedData());
        comms_.sendExitProgress();
        return;
    }
    currentFile_ = std::move(resolved->url);
    currentFileStatus_.reset();
    comms_.clearCancelFor(currentFile_);
    comms_.setProgress(0, currentFile_);
    const platform::URL file = *currentFile_;

    if (engine_.canWordsiftFrom(file, useOCR)) {
        const auto result = engine_.importFileText(file, false, std::numeric_limits<std::int64_t>::max(), useOCR,
                                                  progressHandler(), cancelTest());
        std::optional<std::string> text;
        if (result) {
            if (const auto* pages = chosenPages(*result, useOCR)) text = joinedPages(*pages, '\n');
        }
        reply(CopyContentsImportsResult(std::nullopt, std::move(text), std::nullopt).encodedData());
    } else {
        struct stat info{};
        std::optional<TypeIdentifier> type;
        if (::stat(file.path().c_str(), &info) != 0) {
            reply(CopyContentsImportsResult(Error::POSIXerrno(), std::nullopt, std::nullopt).encodedData());
        } else if (!(type = TypeIdentifier::forFile(file))) {
            reply(CopyContentsImportsResult(std::nullopt, std::nullopt, std::nullopt).encodedData());
        } else {
            std::optional<platform::Data> picture;
            if (type->name.starts_with("image/")) {
                if (const RecognitionFunctions* images = recognitionFunctions())
                    picture = images->pngPictureOf(file.path(), limits_.maxImagePixels);
            }
            reply(CopyContentsImportsResult(std::nullopt, std::nullopt, std::move(picture)).encodedData());
        }
    }
    comms_.sendExitProgress();
}

}  // namespace corvix
