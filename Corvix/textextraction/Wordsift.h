#pragma once
// The extraction engine: it turns one file into text by the file's type (rich
// text, PDF, HTML, images through text recognition, plain text) and counts the
// words of a file. Everything runs synchronously on the calling thread, within
// the bounds of ExtractionLimits.
//
// Not thread-safe: an instance is used by one thread at a time, and every user
// keeps its own (the service makes one per request; the content-search command
// and the extraction client each hold one).

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "platform/foundation/URL.h"

#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uniset.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix {

// A file as the engine's questions about it see it (canWordsiftFrom(),
// plainTextSize(), importsAsRawText()): its type and size, from one look at it
// (TypeIdentifier::forFile); no type when it cannot be looked at.
struct WordsiftFileLook {
    std::optional<TypeIdentifier> type;
    std::uint64_t size = 0;
    // Set by a caller that knows no folder of the file's path is a symbolic link.
    bool inRealFolder = false;
    // Why there is no type: the error number of a file that could not be looked
    // at or opened; 0 when there is a type, or the file is gone or no regular file.
    int readError = 0;
    // The file's own status where its path's last item is no symbolic link (as
    // lstat gives it), read with its type; none otherwise.
    std::optional<struct stat> itemStatus;

    static WordsiftFileLook of(const platform::URL& url);
};

class Wordsift {
public:
    struct Page {
        std::string text;
        bool operator==(const Page&) const = default;
    };

    // One part of a file (a page, a chunk or the whole), kept apart by origin.
    // A field is none when that kind of text was not produced; an importer that
    // makes both (PDF with OCR) gives as many OCR pages as text pages, in order.
    struct WordsiftResult {
        std::optional<std::vector<Page>> text;     // the text the file holds
        std::optional<std::vector<Page>> ocrText;  // the text recognised in its pixels

        // The OCR pages (useOCR) or the text pages, joined with "\n" between
        // pages; none when the chosen field is none.
        std::optional<std::string> allText(bool useOCR) const;
    };

    // Percentages from 0 to 100, on the importing thread.
    using ProgressHandler = std::function<void(float)>;
    // Asked between parts (and during recognition); true ends the import.
    using ShouldCancel = std::function<bool()>;
    // Receives each part; answers true to go on, false to stop.
    using ResultHandler = std::function<bool(WordsiftResult)>;
    // Lower-case word to its number of occurrences (at least 1).
    using WordCounts = std::unordered_map<std::string, std::uint64_t>;

    explicit Wordsift(ExtractionLimits limits = {});
    ~Wordsift();
    Wordsift(const Wordsift&) = delete;
    Wordsift& operator=(const Wordsift&) = delete;

    // File-name extensions read as plain text whatever their type says, compared
    // in lower case: "indd", "swift", "c", "cpp", "h", "json", "emlx", "tsx".
    static const std::vector<std::string>& AlwaysSearchAsASCIIFileExtensions();

    // Whether the engine has an importer for the file: false when its type cannot
    // be read; else true when the prepared table for `useOCR` holds the type or
    // the extension is in AlwaysSearchAsASCIIFileExtensions.
    bool canWordsiftFrom(const platform::URL& url, bool useOCR) const;
    // The same, and those below, for a file the caller has just looked at: a
    // file asked all three questions is looked at once.
    bool canWordsiftFrom(const platform::URL& url, const WordsiftFileLook& look, bool useOCR) const;
    bool importsAsRawText(const platform::URL& url, const WordsiftFileLook& look, bool importRawTextAllowed,
                          bool useOCR) const;

    // The file's size when it is plain text to this engine: its type is a kind of
    // plain text that the plain-text importer reads (shared-mime-info makes HTML
    // and rich text kinds of plain text; their markup is not their text). None
    // otherwise, and when the type cannot be read.
    std::optional<std::uint64_t> plainTextSize(const WordsiftFileLook& look) const;

    // Whether importFileText() with these arguments reads the file with the
    // plain-text importer: its type's importer is that one, or it has none and
    // is plain text, has an extension of AlwaysSearchAsASCIIFileExtensions, or
    // `importRawTextAllowed`. False when the type cannot be read.
    bool importsAsRawText(const platform::URL& url, bool importRawTextAllowed, bool useOCR) const;

    // Finds the file's importer and runs it, passing every part to `result`.
    // `maxLength` (user-perceived characters) cuts rich text and ends PDF
    // reading before the page that would start beyond it. Without an importer,
    // plain-text types, the extensions above and, with `importRawTextAllowed`,
    // any other file are read as plain text; otherwise nothing runs.
    void importFileText(const platform::URL& fileURL, bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                        const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                        const ResultHandler& result);
    // The same for a file of the type `type` (TypeIdentifier::forFileTypedAs()),
    // which is not looked at again.
    void importFileText(const platform::URL& fileURL, const TypeIdentifier& type, bool importRawTextAllowed,
                        std::int64_t maxLength, bool useOCR, const ProgressHandler& progressHandler,
                        const ShouldCancel& shouldCancel, const ResultHandler& result);

    // The same, collecting all parts: the text pages of all parts in order, the
    // OCR pages likewise; a field that stayed empty is none; none when both did.
    std::optional<WordsiftResult> importFileText(const platform::URL& fileURL, bool importRawTextAllowed,
                                                 std::int64_t maxLength, bool useOCR,
                                                 const ProgressHandler& progressHandler,
                                                 const ShouldCancel& shouldCancel);

    // The plain-text importer: the whole file in chunks (ExtractionLimits::
    // rawTextChunkBytes), each decoded as UTF-8 or else as Mac OS Roman, with a
    // UTF-8 sequence cut by a chunk boundary carried to the next chunk. A file
    // that cannot be opened gives one empty page; an empty file gives none.
    // `maxLength` and `useOCR` are not used.
    void importRawText(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                       const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                       const ResultHandler& result);

    // The words of the whole file with their counts; empty when the file cannot
    // be read or has no importer (other types are never read as raw text here).
    // Where a PDF page has a text layer and recognised text, each word counts
    // with the larger of its two counts on that page. The counts also hold
    // kWordsLeftOutMarker when the words do not stand for the whole text.
    WordCounts wordsInFile(const platform::URL& file, bool useOCR, const ProgressHandler& progressHandler,
                           const ShouldCancel& shouldCancel);
    // The same for a file importsAsRawText() accepts, read as raw text only: a
    // caller counting plain text in its own process links none of the other
    // importers' libraries.
    WordCounts wordsInRawTextFile(const platform::URL& file, const ShouldCancel& shouldCancel);

    // The words of a text in text order, duplicates kept: pieces between
    // separators (white space, control, unassigned and private-use characters),
    // lower-cased, trimmed of punctuation and symbols at both ends, kept when
    // 1 to 32 user-perceived characters long.
    std::vector<std::string> wordsFromText(std::string_view text) const;

    // The entry (never a word: words are not empty) that wordsInFile() adds when
    // some run of ASCII letters and digits of the text may be in none of the
    // words: a word was longer than the limit, the distinct-word limit was
    // reached, or the text holds characters other than ASCII, which a search
    // folds in its own way (diacritics, case, characters that fold to nothing).
    // Without it, a search word of ASCII letters and digits occurs in the text,
    // ignoring case, exactly when it is part of one of the words.
    static constexpr const char* kWordsLeftOutMarker = "";

    // How the last import or word count of this instance ended, so a caller can
    // tell a cut-short result from a complete one.
    ImportOutcome lastOutcome() const { return lastOutcome_; }
    // Whether the words of the last word count stand for its whole text (no
    // kWordsLeftOutMarker), it was one page, and each occurrence of a word in
    // it has, on either side, the text's end or a character that separates
    // whole words (white space or punctuation, not a symbol or another
    // control). A search for a whole word of ASCII letters and digits, ignoring
    // case, then finds it in the text exactly when it stands in one of the
    // words with each end at an end of the word or next to such a character.
    bool lastWordEndsSeparated() const { return lastWordEndsSeparated_; }
    // Why the last import ended ImportOutcome::unreadable, for the user; "" otherwise.
    const std::string& lastUnreadableReason() const { return unreadableReason_; }
    // The largest read buffer the last plain-text read held (0: none, as for an
    // empty file): what a file costs in memory beside its text.
    std::size_t lastReadBufferBytes() const { return lastReadBufferBytes_; }
    const ExtractionLimits& limits() const { return limits_; }

    // Moves an unfinished UTF-8 sequence at the end of `buffer` out of it and
    // answers it (empty when the buffer ends on a complete character).
    static std::string trimIncompleteUTF8Suffix(std::string& buffer);

private:
    using Importer = void (Wordsift::*)(const platform::URL&, std::int64_t, bool, const ProgressHandler&,
                                        const ShouldCancel&, const ResultHandler&);
    // The tables name importers by kind, not by member: the type checks and the
    // plain-text importer, which the content search and the extraction client
    // use in their own processes, then need no PDF, HTML or recognition
    // libraries; only importFileText() and wordsInFile() run the others,
    // through importerOfKind() (WordsiftImporters.cpp).
    enum class ImporterKind { attributedString, image, pdf, html, rawText };
    using ImporterTable = std::unordered_map<std::string, ImporterKind>;
    class ImportRun;

    ImporterTable builtinFileImportFunctions(bool useOCR);
    // The table builtinFileImportFunctions() made for `useOCR` when the engine was made.
    const ImporterTable& preparedTable(bool useOCR) const {
        return useOCR ? builtinFileImportFunctionsWithOCR_Cache_ : builtinFileImportFunctions_Cache_;
    }
    static std::optional<ImporterKind> lookUp(const ImporterTable& table, const TypeIdentifier& type);
    static Importer importerOfKind(ImporterKind kind);
    WordCounts countWordsWith(Importer importer, const platform::URL& file, bool useOCR,
                              const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel);
    static bool isAlwaysASCIIExtension(const platform::URL& url);

    // Runs `importer` within the limits: the deadline and the caller's cancel
    // become one cancel test, and the text handed on is kept within budget.
    void runImporter(Importer importer, const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                     const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                     const ResultHandler& result);

    void importUsingAttributedString(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                                     const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                                     const ResultHandler& result);
    void importImage(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                     const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                     const ResultHandler& result);
    void importPDF(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                   const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                   const ResultHandler& result);
    void importHTML(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                    const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                    const ResultHandler& result);
    void readRawText(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                     const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                     const ResultHandler& result);

    // The file's first `maxBytes` bytes; none when unreadable.
    std::optional<std::string> readWholeFile(const platform::URL& fileURL, std::uint64_t maxBytes) const;

    // Calls `word` for every word of `text`, in order; sets `*leftOut` when the
    // words do not stand for the whole text (see kWordsLeftOutMarker), and
    // `*endsJoined` when a word kept has beside it, in the text, a character
    // that does not separate whole words (see lastWordEndsSeparated()).
    void forEachWord(std::string_view text, const std::function<void(std::string&&)>& word,
                     bool* leftOut = nullptr, bool* endsJoined = nullptr) const;
    void splitNonASCIIPiece(std::string_view piece, bool followsSeparator,
                            const std::function<void(std::string&&)>& word) const;
    // Adds the words of `text` to `counts`; false when the distinct-word limit
    // dropped some. `leftOut` and `endsJoined` as for forEachWord().
    bool countWords(std::string_view text, WordCounts& counts, bool* leftOut = nullptr,
                    bool* endsJoined = nullptr) const;

    // Type identifier to importer, for our own rich-text reader's types.
    ImporterTable NSAttributedStringTextTypesCache_;
    // Type identifier to importer, for every image type the image loader reads.
    ImporterTable NSImageTypesCache_;
    ImporterTable builtinFileImportFunctionsWithOCR_Cache_;
    ImporterTable builtinFileImportFunctions_Cache_;
    // The sets that cut non-ASCII text into words: made once for the process
    // at their first use (frozen sets may be read from any thread). Building
    // them from their property patterns takes about a millisecond, which an
    // engine that never meets such text (a search's own reader of plain text,
    // at its start) does not pay.
    static const icu::UnicodeSet& wordsFromTextSplitCharset();
    static const icu::UnicodeSet& wordsFromTextTrimCharset();
    std::unique_ptr<icu::BreakIterator> characterBreaks_;  // reused: creating one is costly

    ExtractionLimits limits_;
    ImportOutcome lastOutcome_ = ImportOutcome::complete;
    bool lastWordEndsSeparated_ = false;
    // Set by an importer that could not read its file; cleared before each import.
    std::string unreadableReason_;
    std::size_t lastReadBufferBytes_ = 0;
};

}  // namespace corvix
