#pragma once
// The bounds every extraction runs within, so that one hostile or huge file costs
// that file only: its text is cut, its reading stops, and the engine goes on with
// the next request. The defaults suit the service, which extracts one file per
// request; a caller may tighten them.

#include "platform/foundation/Clock.h"

#include <cstddef>
#include <cstdint>

namespace corvix {

struct ExtractionLimits {
    // The most text (UTF-8 bytes, all pages together) one import hands on; the
    // part that reaches it is cut at a character boundary and reading stops.
    std::size_t maxTextBytes = std::size_t(512) << 20;
    // The longest one import may take, measured on the program's monotonic clock.
    // Checked between pages and chunks and, during text recognition, between words.
    platform::Seconds timeLimit = platform::Seconds(300);
    // The most of a rich-text file its reader takes in (it reads the document
    // in memory); a longer file is read up to this many bytes.
    std::uint64_t maxInMemoryFileBytes = std::uint64_t(64) << 20;
    // The same for HTML, whose parsed tree takes many times the document's size.
    std::uint64_t maxHTMLBytes = std::uint64_t(16) << 20;
    // The largest bitmap (width × height) handed to text recognition; larger
    // images and PDF pages are not recognised.
    std::uint64_t maxImagePixels = std::uint64_t(64) << 20;
    // The most distinct words one word count keeps; later new words are dropped.
    std::size_t maxDistinctWords = 2'000'000;
    // Plain text is read and delivered in chunks of this size. Exposed so that
    // tests can show the chunking on small files.
    std::size_t rawTextChunkBytes = std::size_t(64) << 20;
    // Plain text larger than this has each chunk's pages dropped from the page
    // cache once decoded: one multi-gigabyte file read once must not push
    // everything else out. Smaller files are left to the kernel, so that the
    // next search (and every other program) finds them still cached.
    std::uint64_t dropFromPageCacheAboveBytes = std::uint64_t(1) << 30;
};

// How the last import of an engine ended.
enum class ImportOutcome {
    complete,   // the importer read all it was asked to (or found nothing to read)
    cancelled,  // the caller's shouldCancel answered true
    timedOut,   // ExtractionLimits::timeLimit passed
    limited,    // a size limit cut the text or the word list
    // the file is of a type the importer reads, but it could not read it (a
    // damaged document, one locked with a password): Wordsift::lastUnreadableReason() says why
    unreadable,
};

}  // namespace corvix
