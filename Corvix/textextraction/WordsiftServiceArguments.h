#pragma once
// The command line of the service program, written by the application when it
// starts the service and read by the service: where its connection and the
// notification table are, and the limits every extraction runs under.
//
//   wordsift --connection-fd 3 --notify-fd 4 --time-limit 300 --max-text-bytes N
//            --max-file-bytes N --max-html-bytes N --max-image-pixels N
//            --max-distinct-words N --raw-text-chunk-bytes N --memory-limit-bytes N
//            --readers N --more-connections-fd 5 [--pdf-reader-at-start 1]

#include "Corvix/textextraction/ExtractionLimits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct WordsiftServiceArguments {
    // Far above what reading one document takes; a runaway reader meets it and
    // costs its one file.
    static constexpr std::uint64_t kDefaultMemoryLimitBytes = std::uint64_t(4) << 30;

    int connectionDescriptor = 3;
    int notifyDescriptor = -1;  // -1: the service makes a table of its own
    ExtractionLimits limits;
    // The most memory the service may take (address space for data); 0 for no limit.
    std::uint64_t memoryLimitBytes = kDefaultMemoryLimitBytes;
    // How many requests the service reads side by side, one on each of its
    // connections (each on a thread with an engine of its own); at least 1.
    // The connections after the first are at moreConnectionsDescriptor and the
    // numbers after it.
    static constexpr std::size_t kMaxReaders = 256;
    std::size_t readers = 1;
    int moreConnectionsDescriptor = -1;  // needed with more than one reader
    // Loads the PDF reader (poppler) beside the first requests instead of at
    // the first PDF: for a search, whose first PDF would otherwise hold up
    // every reader while the loader is busy.
    bool loadPdfReaderAtStart = false;

    // The arguments after the program name.
    std::vector<std::string> toArguments() const;

    // None, with the reason in `whyNot`, for an unknown option, a missing or
    // malformed number, or a descriptor below 0.
    static std::optional<WordsiftServiceArguments> parse(const std::vector<std::string>& arguments,
                                                         std::string* whyNot = nullptr);

    // The limit of a service of `readers` readers, each allowed `perReader`
    // bytes (0: none), on a machine of `physicalBytes`: the readers' sum, but
    // no more than three quarters of the machine's memory, so that a runaway
    // reader meets the limit before it takes the desktop's memory. At least one
    // reader's limit: a request that fails beside others is sent again alone,
    // to a service of one reader.
    static std::uint64_t serviceMemoryLimit(std::uint64_t perReader, std::size_t readers, std::uint64_t physicalBytes);

    // The longest reply the application accepts from a service under `limits`:
    // the longest text, word list or picture it can produce, with room to spare.
    static std::size_t maxReplyBytes(const ExtractionLimits& limits);
};

}  // namespace corvix
