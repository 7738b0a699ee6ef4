#include "Corvix/textextraction/Wordsift.h"

#include "Corvix/textextraction/OcrImage.h"
#include "Corvix/textextraction/RichTextReader.h"
#include "Corvix/textextraction/TextDecoding.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace corvix {
namespace {


}  // namespace

// The bounds of one import: the caller's cancel and the deadline become one
// cancel test, and the text handed on is kept within the byte budget.
class Wordsift::ImportRun {
public:
    ImportRun(const ExtractionLimits& limits, const ShouldCancel& callerCancel)
        : deadline_(platform::Clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::min(limits.timeLimit, platform::Seconds(1e9)))),
          callerCancel_(callerCancel),
          bytesLeft_(limits.maxTextBytes) {}

    // True once the caller cancelled or the time is up; it stays true.
    bool shouldStop() {
        if (outcome_ == ImportOutcome::cancelled || outcome_ == ImportOutcome::timedOut) return true;
        if (callerCancel_ && callerCancel_()) {
            outcome_ = ImportOutcome::cancelled;
            return true;
        }
        if (platform::Clock::now() > deadline_) {
            outcome_ = ImportOutcome::timedOut;
            return true;
        }
        return false;
    }

    // Cuts the part's pages to what is left of the budget (page counts stay, so
    // text and OCR pages still pair up). False when something was cut.
    bool admit(WordsiftResult& part) {
        bool whole = true;
        for (auto* pages : {&part.text, &part.ocrText}) {
            if (!*pages) continue;
            for (Page& page : **pages) {
                if (page.text.size() <= bytesLeft_) {
                    bytesLeft_ -= page.text.size();
                    continue;
                }
                page.text.resize(textdecoding::utf8PrefixLength(page.text, bytesLeft_));
                bytesLeft_ = 0;
                whole = false;
            }
        }
        if (!whole && outcome_ == ImportOutcome::complete) outcome_ = ImportOutcome::limited;
        return whole;
    }

    ImportOutcome outcome() const { return outcome_; }

private:
    platform::MonotonicTime deadline_;
    const ShouldCancel& callerCancel_;
    std::size_t bytesLeft_;
    ImportOutcome outcome_ = ImportOutcome::complete;
};

const std::vector<std::string>& Wordsift::AlwaysSearchAsASCIIFileExtensions() {
    static const std::vector<std::string> extensions{"indd", "swift", "c", "cpp", "h", "json", "emlx", "tsx"};
    return extensions;
}

namespace {

// A frozen set from a pattern, made once and never destroyed: an engine may
// still count words on some thread while the process exits.
const icu::UnicodeSet& frozenSet(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(icu::UnicodeString(pattern), status);
    set->freeze();
    return *set;
}

}  // namespace

// White space and line breaks, unassigned code points, control and format
// characters, and the private-use area: a character starting with one of
// these ends a word.
const icu::UnicodeSet& Wordsift::wordsFromTextSplitCharset() {
    static const icu::UnicodeSet& set =
        frozenSet(u"[[:Z:][\\u0009-\\u000D\\u0085][:Cn:][:Cc:][:Cf:][\\uE000-\\uF8FF]]");
    return set;
}

const icu::UnicodeSet& Wordsift::wordsFromTextTrimCharset() {
    static const icu::UnicodeSet& set = frozenSet(u"[[:P:][:S:]]");
    return set;
}

Wordsift::Wordsift(ExtractionLimits limits)
    : limits_(limits) {
    // ICU loads its break rules and locale data once per process, guarded by
    // atomics of its own that the thread checker does not see. Making the first
    // iterator under a once-flag orders every later one after it when several
    // search threads make their engines at the same moment.
    static std::once_flag firstCharacterBreaks;
    std::call_once(firstCharacterBreaks, [] {
        UErrorCode firstStatus = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), firstStatus));
    });
    UErrorCode status = U_ZERO_ERROR;
    characterBreaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characterBreaks_.reset();

    builtinFileImportFunctions_Cache_ = builtinFileImportFunctions(false);
    builtinFileImportFunctionsWithOCR_Cache_ = builtinFileImportFunctions(true);
}

Wordsift::~Wordsift() = default;

Wordsift::ImporterTable Wordsift::builtinFileImportFunctions(bool useOCR) {
    if (NSAttributedStringTextTypesCache_.empty()) {
        for (const std::string& type : RichTextReader::readableTypes())
            NSAttributedStringTextTypesCache_[type] = ImporterKind::attributedString;
    }
    ImporterTable table = NSAttributedStringTextTypesCache_;
    if (useOCR) {
        if (NSImageTypesCache_.empty()) {
            for (const std::string& type : OcrImage::readableTypes()) NSImageTypesCache_[type] = ImporterKind::image;
        }
        for (const auto& [type, importer] : NSImageTypesCache_) table[type] = importer;  // images win
        table["application/illustrator"] = ImporterKind::image;
    }
    table["application/pdf"] = ImporterKind::pdf;
    table["text/html"] = ImporterKind::html;
    table["text/plain"] = ImporterKind::rawText;
    table.erase("application/x-webarchive");
    return table;
}

std::optional<Wordsift::ImporterKind> Wordsift::lookUp(const ImporterTable& table, const TypeIdentifier& type) {
    // The names in allNames() order, without making the list: a content search
    // asks this several times for every file.
    if (auto found = table.find(type.name); found != table.end()) return found->second;
    for (const std::string& alias : type.aliases) {
        if (auto found = table.find(alias); found != table.end()) return found->second;
    }
    return std::nullopt;
}

bool Wordsift::isAlwaysASCIIExtension(const platform::URL& url) {
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& list = AlwaysSearchAsASCIIFileExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

WordsiftFileLook WordsiftFileLook::of(const platform::URL& url) {
    struct stat status {};
    WordsiftFileLook look;
    bool itemIsNoLink = false;
    look.type = TypeIdentifier::forFile(url, &status, &look.readError, &itemIsNoLink);
    if (look.type) look.size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    if (look.type && itemIsNoLink) look.itemStatus = status;
    return look;
}

bool Wordsift::canWordsiftFrom(const platform::URL& url, bool useOCR) const {
    return canWordsiftFrom(url, WordsiftFileLook::of(url), useOCR);
}

bool Wordsift::canWordsiftFrom(const platform::URL& url, const WordsiftFileLook& look, bool useOCR) const {
    if (!look.type) return false;
    const ImporterTable& table = preparedTable(useOCR);
    if (!table.empty() && lookUp(table, *look.type)) return true;
    return isAlwaysASCIIExtension(url);
}

std::optional<std::uint64_t> Wordsift::plainTextSize(const WordsiftFileLook& look) const {
    if (!look.type || !look.type->conformsToPlainText) return std::nullopt;
    if (const auto importer = lookUp(builtinFileImportFunctions_Cache_, *look.type);
        importer && *importer != ImporterKind::rawText)
        return std::nullopt;
    return look.size;
}

bool Wordsift::importsAsRawText(const platform::URL& url, bool importRawTextAllowed, bool useOCR) const {
    return importsAsRawText(url, WordsiftFileLook::of(url), importRawTextAllowed, useOCR);
}

bool Wordsift::importsAsRawText(const platform::URL& url, const WordsiftFileLook& look, bool importRawTextAllowed,
                                bool useOCR) const {
    if (!look.type) return false;
    const ImporterTable& table = preparedTable(useOCR);
    if (const auto importer = lookUp(table, *look.type)) return *importer == ImporterKind::rawText;
    return look.type->conformsToPlainText || importRawTextAllowed || isAlwaysASCIIExtension(url);
}

void Wordsift::runImporter(Importer importer, const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                           const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                           const ResultHandler& result) {
    ImportRun run(limits_, shouldCancel);
    const ShouldCancel guardedCancel = [&run] { return run.shouldStop(); };
    const ResultHandler guardedResult = [&run, &result](WordsiftResult part) {
        const bool whole = run.admit(part);
        const bool goOn = result(std::move(part));
        return goOn && whole;
    };
    unreadableReason_.clear();
    (this->*importer)(fileURL, std::max<std::int64_t>(0, maxLength), useOCR, progressHandler, guardedCancel,
                      guardedResult);
    lastOutcome_ = unreadableReason_.empty() ? run.outcome() : ImportOutcome::unreadable;
}

void Wordsift::importRawText(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                             const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                             const ResultHandler& result) {
    lastOutcome_ = ImportOutcome::complete;
    runImporter(&Wordsift::readRawText, fileURL, maxLength, useOCR, progressHandler, shouldCancel, result);
}

void Wordsift::readRawText(const platform::URL& fileURL, std::int64_t /*maxLength*/, bool /*useOCR*/,
                           const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                           const ResultHandler& result) {
    const platform::FileDescriptor file(::open(fileURL.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        result(WordsiftResult{std::vector<Page>{Page{}}, std::nullopt});
        return;
    }
    // Read ahead; a huge file read once must not push everything else out of
    // the page cache, so its chunks' pages are dropped once decoded.
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat info{};
    const std::uint64_t fileSize =
        ::fstat(file.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const bool dropPagesAfterReading = fileSize > limits_.dropFromPageCacheAboveBytes;
    if (progressHandler) progressHandler(0);

    // A chunk is no larger than the file (plus the byte that shows its end): the
    // buffer is zero-filled, and a few kilobytes of text must not cost a chunk's
    // worth of fresh pages.
    std::size_t chunkSize = std::max<std::size_t>(1, limits_.rawTextChunkBytes);
    if (fileSize > 0 && fileSize < chunkSize) chunkSize = static_cast<std::size_t>(fileSize) + 1;
    std::string carryOver;
    lastReadBufferBytes_ = 0;
    if (fileSize == 0) {
        // Most files that say they are empty are (a pseudo file or one being
        // written may still hold bytes): one byte read on the stack tells, so
        // that an empty file costs no chunk's worth of zero-filled pages.
        char first = 0;
        const auto got = platform::readFully(file.get(), &first, 1);
        if (!got || *got == 0) return;
        carryOver.assign(1, first);
    }
    std::uint64_t bytesRead = 0;
    while (true) {
        if (shouldCancel && shouldCancel()) break;
        std::string buffer = std::move(carryOver);
        const std::size_t carried = buffer.size();
        buffer.resize(carried + chunkSize);
        lastReadBufferBytes_ = std::max(lastReadBufferBytes_, buffer.capacity());
        const auto got = platform::readFully(file.get(), buffer.data() + carried, chunkSize);
        if (!got || *got == 0) {
            carryOver = buffer.substr(0, carried);
            break;
        }
        buffer.resize(carried + *got);
        if (dropPagesAfterReading) {
            ::posix_fadvise(file.get(), static_cast<off_t>(bytesRead), static_cast<off_t>(*got), POSIX_FADV_DONTNEED);
        }
        bytesRead += *got;
        carryOver = trimIncompleteUTF8Suffix(buffer);

        // ASCII is a subset of UTF-8: what fails as UTF-8 fails as ASCII too, so
        // the legacy fallback is Mac OS Roman, in which every byte decodes.
        std::optional<std::string> text;
        if (textdecoding::isValidUTF8(buffer)) text = std::move(buffer);
        else text = textdecoding::decodeMacRoman(buffer);
        if (text && !result(WordsiftResult{std::vector<Page>{Page{std::move(*text)}}, std::nullopt})) break;

        if (fileSize > 0 && progressHandler) {
            progressHandler(static_cast<float>(
                std::min(100.0, static_cast<double>(bytesRead) / static_cast<double>(fileSize) * 100.0)));
        }
    }
    if (!carryOver.empty()) {
        std::optional<std::string> text;
        if (textdecoding::isValidUTF8(carryOver)) text = std::move(carryOver);
        else text = textdecoding::decodeMacRoman(carryOver);
        if (text) result(WordsiftResult{std::vector<Page>{Page{std::move(*text)}}, std::nullopt});
    }
}

std::optional<std::string> Wordsift::readWholeFile(const platform::URL& fileURL, std::uint64_t maxBytes) const {
    const platform::FileDescriptor file(::open(fileURL.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return std::nullopt;
    const std::uint64_t wanted =
        std::min<std::uint64_t>(info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
                                maxBytes);
    std::string content(static_cast<std::size_t>(wanted), '\0');
    const auto got = platform::readFully(file.get(), content.data(), content.size());
    if (!got) return std::nullopt;
    content.resize(*got);
    return content;
}

std::optional<std::string> Wordsift::WordsiftResult::allText(bool useOCR) const {
    const auto& pages = useOCR ? ocrText : text;
    if (!pages) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < pages->size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += (*pages)[i].text;
    }
    return joined;
}

std::string Wordsift::trimIncompleteUTF8Suffix(std::string& buffer) {
    if (buffer.empty()) return {};
    const std::size_t count = buffer.size();
    const std::size_t lookBack = std::min<std::size_t>(count, 3);
    for (std::size_t distance = 1; distance <= lookBack; ++distance) {
        const auto byte = static_cast<unsigned char>(buffer[count - distance]);
        if (byte < 0x80) return {};
        if (byte <= 0xBF) {  // a continuation byte
            if (distance == lookBack) return {};
            continue;
        }
        std::size_t needed = 2;
        if ((byte & 0xF8) == 0xF0) needed = 4;
        else if ((byte & 0xF0) == 0xE0) needed = 3;
        if (distance < needed) {
            std::string suffix = buffer.substr(count - distance);
            buffer.resize(count - distance);
            return suffix;
        }
        return {};
    }
    return {};
}

}  // namespace corvix
