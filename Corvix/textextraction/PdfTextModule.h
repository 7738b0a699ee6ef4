#pragma once
// The interface between the extraction engine and its PDF module
// ("libquorvel-pdf-text.so", built and installed beside the service): the text
// of PDF pages through poppler. Poppler brings in some twenty libraries, whose
// loading at every start of the service cost about as much again as the rest
// of its start, before it had read anything: a search that meets no PDF never
// needs them, and one that does waits for them only at its first PDF.
//
// Documents and pages are poppler's own objects, made and released only by the
// module; the engine holds them as opaque pointers and hands pages on to the
// recognition module, which links the same poppler.

#include <memory>
#include <string>

namespace poppler {
class document;
class page;
}  // namespace poppler

namespace corvix {

struct PdfTextFunctions {
    // The document opened for its text; null, with why in `whyNot`, when it is
    // damaged, no PDF, or locked with a password.
    poppler::document* (*openForText)(const std::string& path, std::string& whyNot);
    void (*closeDocument)(poppler::document* document);
    int (*pageCount)(const poppler::document& document);
    // Page `index` (from 0); null when poppler cannot make it.
    poppler::page* (*openPage)(const poppler::document& document, int index);
    void (*closePage)(poppler::page* page);
    // The page's text layer in UTF-8, as poppler lays it out.
    std::string (*pageText)(const poppler::page& page);
};

// The module's functions, loaded on first use (WordsiftLocation::besideService);
// null when it cannot be loaded, which is said once on standard error. Any thread.
const PdfTextFunctions* pdfTextFunctions();

// A document or page of the module, released through it.
struct PdfDocumentCloser {
    const PdfTextFunctions* functions = nullptr;
    void operator()(poppler::document* document) const { functions->closeDocument(document); }
};
struct PdfPageCloser {
    const PdfTextFunctions* functions = nullptr;
    void operator()(poppler::page* page) const { functions->closePage(page); }
};
using PdfDocumentHandle = std::unique_ptr<poppler::document, PdfDocumentCloser>;
using PdfPageHandle = std::unique_ptr<poppler::page, PdfPageCloser>;

}  // namespace corvix

// The module's one exported name: answers its functions (never null).
inline constexpr const char* kPdfTextEntryName = "quorvelPdfText";
extern "C" const corvix::PdfTextFunctions* quorvelPdfText();
