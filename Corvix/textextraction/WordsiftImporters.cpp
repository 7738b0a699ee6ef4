// The importers of the engine that read a document as a whole or page by page:
// rich text, HTML, images and PDF, and the import by file type that runs them.

#include "Corvix/textextraction/HTMLText.h"
#include "Corvix/textextraction/PdfTextModule.h"
#include "Corvix/textextraction/RecognitionModule.h"
#include "Corvix/textextraction/RichTextReader.h"
#include "Corvix/textextraction/TextDecoding.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/Wordsift.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

namespace corvix {
namespace {

// The document; none, with why in `whyNot`, when it cannot be read. Poppler is
// loaded with the first PDF.
PdfDocumentHandle openPDF(const platform::URL& fileURL, std::string& whyNot) {
    const PdfTextFunctions* pdf = pdfTextFunctions();
    if (!pdf) {
        whyNot = "PDF text cannot be read: the PDF reader is not available";
        return {};
    }
    // The closer carries the function table, so openPage(), pageText() and the page count take it
    // back out of the handle instead of looking the PDF reader up again.
    return PdfDocumentHandle(pdf->openForText(fileURL.path(), whyNot), PdfDocumentCloser{pdf});
}

// `document` must hold an open document, since it is dereferenced unchecked. `index` counts from
// 0, and the handle that comes back may be empty, which both callers test before they use it.
PdfPageHandle openPage(const PdfDocumentHandle& document, int index) {
    const PdfTextFunctions* pdf = document.get_deleter().functions;
    return PdfPageHandle(pdf->openPage(*document, index), PdfPageCloser{pdf});
}

// The text layer of a page; poppler ends it with a line break and a form feed,
// which are no part of the page's text.
std::string pageText(const PdfPageHandle& page) {
    // The loop strips the whole run of trailing breaks, so "Total\n\n\f" becomes "Total", while
    // breaks inside the text stay. A page of nothing but breaks becomes an empty string and is
    // still delivered as a page.
    std::string text = page.get_deleter().functions->pageText(*page);
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    // The space goes before each line but the first: {"a", "b"} gives "a b", and no lines give an
    // empty string. An empty line still brings its space, so {"a", "", "b"} has two between the
    // letters.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined += lines[i];
    }
    return joined;
}

// A percentage as the progress line shows it: "50.0", "33.333332".
std::string percentageText(float percentage) {
    char digits[32];
    // Writes the shortest digits that read back as the same float, whatever the locale. No
    // terminating zero is written, so the string is built from the two ends; 32 characters are
    // ample for a float.
    const auto end = std::to_chars(digits, digits + sizeof digits, percentage).ptr;
    std::string text(digits, end);
    // A whole number comes out bare, so 50 turns from "50" into "50.0". A text with an exponent,
    // such as "1e-05", is left alone, as a ".0" after it would not be a number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// All importers share one signature, so callers can hold any of them as a member pointer. A kind
// without a case of its own ends at the last return and is read as raw text.
Wordsift::Importer Wordsift::importerOfKind(ImporterKind kind) {
    switch (kind) {
        case ImporterKind::attributedString: return &Wordsift::importUsingAttributedString;
        case ImporterKind::image: return &Wordsift::importImage;
        case ImporterKind::pdf: return &Wordsift::importPDF;
        case ImporterKind::html: return &Wordsift::importHTML;
        case ImporterKind::rawText: break;
    }
    return &Wordsift::readRawText;
}

Wordsift::WordCounts Wordsift::wordsInFile(const platform::URL& file, bool useOCR,
                                           const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel) {
    // Set before the early returns, so a file without a type or importer does not report how the
    // previous call ended.
    lastOutcome_ = ImportOutcome::complete;
    const auto type = TypeIdentifier::forFile(file);
    if (!type) return {};
    const ImporterTable& table = preparedTable(useOCR);
    std::optional<Importer> importer;
    if (const auto kind = lookUp(table, *type)) importer = importerOfKind(*kind);
    // Raw text is only the fallback when the table names no importer. There is no
    // importRawTextAllowed here, so a file of any other unlisted type gives empty counts.
    if (!importer && (type->conformsToPlainText || isAlwaysASCIIExtension(file))) importer = &Wordsift::readRawText;
    if (!importer) return {};
    return countWordsWith(*importer, file, useOCR, progressHandler, shouldCancel);
}

void Wordsift::importFileText(const platform::URL& fileURL, bool importRawTextAllowed, std::int64_t maxLength,
                              bool useOCR, const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                              const ResultHandler& result) {
    lastOutcome_ = ImportOutcome::complete;
    const auto type = TypeIdentifier::forFile(fileURL);
    // `result` is not called for a file without a type, even with importRawTextAllowed, which is
    // tested only in the overload below.
    if (!type) return;
    importFileText(fileURL, *type, importRawTextAllowed, maxLength, useOCR, progressHandler, shouldCancel, result);
}

void Wordsift::importFileText(const platform::URL& fileURL, const TypeIdentifier& type, bool importRawTextAllowed,
                              std::int64_t maxLength, bool useOCR, const ProgressHandler& progressHandler,
                              const ShouldCancel& shouldCancel, const ResultHandler& result) {
    // Set here too, because callers that already know the type, such as
    // WordsiftProcess::answerText(), enter at this overload.
    lastOutcome_ = ImportOutcome::complete;
    std::optional<ImporterKind> kind = lookUp(preparedTable(useOCR), type);
    if (!kind && (type.conformsToPlainText || importRawTextAllowed || isAlwaysASCIIExtension(fileURL)))
        kind = ImporterKind::rawText;
    if (!kind) return;
    runImporter(importerOfKind(*kind), fileURL, maxLength, useOCR, progressHandler, shouldCancel, result);
}

std::optional<Wordsift::WordsiftResult> Wordsift::importFileText(const platform::URL& fileURL,
                                                                 bool importRawTextAllowed, std::int64_t maxLength,
                                                                 bool useOCR, const ProgressHandler& progressHandler,
                                                                 const ShouldCancel& shouldCancel) {
    std::vector<Page> textPages;
    std::vector<Page> ocrPages;
    // Gathers the parts in the order they arrive. The handler takes each part by value, so its
    // pages can be moved out, and it returns true so that it does not end a PDF early.
    importFileText(fileURL, importRawTextAllowed, maxLength, useOCR, progressHandler, shouldCancel,
                   [&](WordsiftResult part) {
                       if (part.text) std::move(part.text->begin(), part.text->end(), std::back_inserter(textPages));
                       if (part.ocrText)
                           std::move(part.ocrText->begin(), part.ocrText->end(), std::back_inserter(ocrPages));
                       return true;
                   });
    if (textPages.empty() && ocrPages.empty()) return std::nullopt;
    WordsiftResult collected;
    // A list without pages stays unset rather than empty: chosenPages() in WordsiftProcess.cpp
    // prefers ocrText as soon as it is set, and an empty list there would hide the file's own
    // text.
    if (!textPages.empty()) collected.text = std::move(textPages);
    if (!ocrPages.empty()) collected.ocrText = std::move(ocrPages);
    return collected;
}

void Wordsift::importUsingAttributedString(const platform::URL& fileURL, std::int64_t maxLength, bool /*useOCR*/,
                                           const ProgressHandler& /*progressHandler*/,
                                           const ShouldCancel& /*shouldCancel*/, const ResultHandler& result) {
    const auto content = readWholeFile(fileURL, limits_.maxInMemoryFileBytes);
    if (!content) return;
    auto text = RichTextReader::plainText(*content, limits_.maxTextBytes);
    if (!text) return;
    // maxLength counts graphemes while resize() counts bytes; the helper converts one to the
    // other, so the cut falls between characters.
    text->resize(textdecoding::graphemePrefixLength(*text, static_cast<std::size_t>(maxLength)));
    result(WordsiftResult{std::vector<Page>{Page{std::move(*text)}}, std::nullopt});
}

void Wordsift::importHTML(const platform::URL& fileURL, std::int64_t /*maxLength*/, bool /*useOCR*/,
                          const ProgressHandler& /*progressHandler*/, const ShouldCancel& /*shouldCancel*/,
                          const ResultHandler& result) {
    auto content = readWholeFile(fileURL, limits_.maxHTMLBytes);
    if (!content) return;
    // A file longer than the limit is read in part; its cut must not split a
    // character and so fail the UTF-8 test.
    if (content->size() == limits_.maxHTMLBytes) trimIncompleteUTF8Suffix(*content);
    // Content that is not UTF-8 gives no result at all. Without the trim above, a cut after two of
    // the three bytes of a euro sign would reject the whole document.
    if (!textdecoding::isValidUTF8(*content)) return;
    auto text = htmlDocumentText(*content);
    if (!text) return;
    result(WordsiftResult{std::vector<Page>{Page{std::move(*text)}}, std::nullopt});
}

void Wordsift::importImage(const platform::URL& fileURL, std::int64_t /*maxLength*/, bool /*useOCR*/,
                           const ProgressHandler& /*progressHandler*/, const ShouldCancel& shouldCancel,
                           const ResultHandler& result) {
    const RecognitionFunctions* recognition = recognitionFunctions();
    if (!recognition) return;
    std::vector<std::string> lines;
    // An image that was read but holds no writing counts as success: it has an empty list of lines
    // and yields one empty page. Only a file the image reader gives nothing for is tried as a PDF.
    if (auto imageLines = recognition->linesOfImageFile(fileURL.path(), limits_.maxImagePixels, shouldCancel)) {
        lines = std::move(*imageLines);
    } else if (std::string whyNot; const auto document = openPDF(fileURL, whyNot)) {
        // Illustrator files are PDF inside; their picture is the first page.
        const auto page = openPage(document, 0);
        // `page` is declared inside the branch and `document` in the condition, so the page is
        // closed before its document.
        if (!page) return;
        lines = recognition->linesOfPdfPage(*page, shouldCancel, limits_.maxImagePixels);
    } else {
        return;
    }
    // Recognised text goes into ocrText, with `text` left unset, whatever useOCR says.
    result(WordsiftResult{std::nullopt, std::vector<Page>{Page{joinedLines(lines)}}});
}

void Wordsift::importPDF(const platform::URL& fileURL, std::int64_t maxLength, bool useOCR,
                         const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel,
                         const ResultHandler& result) {
    // The reason for a failure goes straight into the member, where it outlives this call;
    // importImage() keeps its own in a local and drops it.
    const auto document = openPDF(fileURL, unreadableReason_);
    if (!document) return;
    if (progressHandler) progressHandler(0);
    const std::string fileName = fileURL.lastPathComponent();
    // Graphemes delivered so far. With a maxLength of 1000 and pages of 600, the second page
    // brings it to 1200 and the third is not read; both delivered pages are whole. With OCR the
    // recognised text adds to the same sum, so the limit is reached sooner.
    std::uint64_t runningLength = 0;
    int index = 0;
    const auto pageCount = [&] { return document.get_deleter().functions->pageCount(*document); };
    while (index < pageCount()) {
        // Tested before a page is read, so a page is never cut.
        if (runningLength >= static_cast<std::uint64_t>(maxLength)) break;
        {
            // Each page's objects are released before the next page is read.
            const auto page = openPage(document, index);
            // Advanced before the page is tested, so a page that does not open is skipped instead
            // of being tried forever. From here on `index` is the number of pages done, as the
            // percentage needs.
            ++index;
            if (page) {
                Page textPage{pageText(page)};
                runningLength += textdecoding::graphemeCount(textPage.text);
                std::optional<std::vector<Page>> ocrPages;
                if (useOCR) {
                    // Without the recognition module the page gets an empty recognised text, so
                    // ocrPages still holds one entry for this page.
                    const RecognitionFunctions* recognition = recognitionFunctions();
                    Page ocrPage{recognition ? joinedLines(recognition->linesOfPdfPage(*page, shouldCancel,
                                                                                       limits_.maxImagePixels))
                                             : std::string()};
                    // Characters, like the text layer: the length limit counts one unit.
                    runningLength += textdecoding::graphemeCount(ocrPage.text);
                    ocrPages = std::vector<Page>{std::move(ocrPage)};
                }
                const bool goOn = result(WordsiftResult{std::vector<Page>{std::move(textPage)}, std::move(ocrPages)});
                // The cast to double avoids an integer division, which would give 0 until the last
                // page. After page 1 of 4 this is 25.
                const auto percentage = static_cast<float>(static_cast<double>(index) / pageCount() * 100.0);
                if (progressHandler) progressHandler(percentage);
                std::printf("importPDF: %s %s%%\n", fileName.c_str(), percentageText(percentage).c_str());
                // Acted on only after the progress report, so the page just delivered is counted
                // even when the receiver wants no more.
                if (!goOn) break;
            }
        }
        // Outside the page's block, so it also runs after a page that did not open. Pages
        // delivered before a cancel stay with the receiver.
        if (shouldCancel && shouldCancel()) break;
    }
    // Reached after an early stop as well, so 100 means that the import has ended, not that every
    // page was read.
    if (progressHandler) progressHandler(100);
}

}  // namespace corvix
