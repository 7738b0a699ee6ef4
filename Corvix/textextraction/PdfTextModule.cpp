// The entry point of the PDF module (see PdfTextModule.h).

#include "Corvix/textextraction/PdfTextModule.h"

#include "platform/metadata/PdfDocuments.h"

#include <poppler-document.h>
#include <poppler-page.h>

namespace {

poppler::document* openForText(const std::string& path, std::string& whyNot) {
    // Damaged PDFs are ordinary input here: poppler is told to keep quiet about them.
    std::unique_ptr<poppler::document> document = platform::loadPdfDocument(path, platform::PdfUse::text);
    if (!document) {
        whyNot = "the PDF is damaged or is no PDF";
        return nullptr;
    }
    // A document that needs a password to open shows no text to us.
    if (document->is_locked()) {
        whyNot = "the PDF is locked with a password";
        return nullptr;
    }
    return document.release();
}

void closeDocument(poppler::document* document) { delete document; }

int pageCount(const poppler::document& document) { return document.pages(); }

poppler::page* openPage(const poppler::document& document, int index) { return document.create_page(index); }

void closePage(poppler::page* page) { delete page; }

std::string pageText(const poppler::page& page) {
    const poppler::byte_array utf8 = page.text().to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvix::PdfTextFunctions* quorvelPdfText() {
    static const corvix::PdfTextFunctions functions{&openForText, &closeDocument, &pageCount,
                                                    &openPage,    &closePage,     &pageText};
    return &functions;
}
