#pragma once
// The object the service exports on its connection: it answers the messages of
// WordsInFileProtocol by running the extraction engine in the service process,
// reports the progress of the running request and watches for a cancel request
// through WordsiftCommunications, and posts ExitProgress when a request ends.
// Between requests it keeps the file of the last one and its engine, made once:
// each engine loads its character tables and importer tables, which every
// request would pay for again (the engine's only state between calls is how the
// last one ended, which each call sets anew).
//
// The handlers run one at a time on the thread that serves the connection and
// call their reply before they return.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/WordsInFileProtocol.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/URL.h"

#include <sys/stat.h>

#include <optional>

namespace corvix {

class WordsiftProcess final : public WordsInFileProtocol {
public:
    // Every extraction runs under `limits`. A request clears only a cancel left
    // for its own file (see WordsiftCommunications::clearCancelFor).
    explicit WordsiftProcess(ExtractionLimits limits = {},
                             WordsiftCommunications& comms = WordsiftCommunications::shared());

    void start(std::function<void()> reply) override;
    // Ends the process at once with status 0: no reply, no clean-up.
    void quit() override;
    // Reports `progress` (percent) for the current file.
    void setProgress(float progress);
    // Whether the running request is to stop: a cancel of the current file, or
    // any cancel message above cancelFile.
    bool didCancel();
    // A cancel of any document of the batch, or any cancel message above
    // cancelFile, that came while the batch ran ends it; so does a cancel of
    // its stop key, whenever it came.
    bool stopsBatch(const std::vector<TextRequest>& requests, std::size_t next,
                    const std::optional<platform::URL>& stopKey) override;

    void wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool importRawTextAllowed,
                  std::int64_t maxLength, bool useOCR, std::function<void(TextReply text)> reply) override;
    // The application's type is taken for the file it names; a bookmark that
    // leads to another file has that file typed here.
    void wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                         bool importRawTextAllowed, std::int64_t maxLength, bool useOCR, const TypeIdentifier& type,
                         std::function<void(TextReply text)> reply) override;
    void wordsInFile(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool useOCR,
                     std::function<void(WordsReply words)> reply) override;
    void copyContentsToClipboardImporter(const platform::Data& bookmark, bool useOCR,
                                         std::function<void(platform::Data archive)> reply) override;

    // The file of the running (or last) request; none before the first.
    const std::optional<platform::URL>& currentFile() const { return currentFile_; }

private:
    // The bookmark's file; none without a bookmark or when it does not resolve
    // (the reason goes to standard error).
    std::optional<platform::BookmarkResolution> resolve(const std::optional<platform::Data>& dataBookmark);
    // Messages 2 and 3 read the bookmark's file, else the message's URL.
    void chooseFile(const platform::URL& url, const std::optional<platform::Data>& bookmark);
    Wordsift::ProgressHandler progressHandler();
    Wordsift::ShouldCancel cancelTest();
    // Message 2, with the application's type of `url` where it gave one.
    void answerText(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool importRawTextAllowed,
                    std::int64_t maxLength, bool useOCR, const TypeIdentifier* type,
                    const std::function<void(TextReply text)>& reply);

    std::optional<platform::URL> currentFile_;
    // The current file's status as its bookmark's resolving read it, where it did.
    std::optional<struct stat> currentFileStatus_;
    WordsiftCommunications& comms_;
    const ExtractionLimits limits_;
    Wordsift engine_;
};

}  // namespace corvix
