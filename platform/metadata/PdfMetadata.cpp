/*
 * Turns one PDF into metadata attribute values or into plain text, working on the poppler document
 * that loadPdfDocument opens. Both readers hold one process-wide lock for their whole run, so they
 * read one PDF at a time. Attribute text passes through utf8, author and keyword entries then
 * through splitList, and empty results are dropped. A document that will not open yields nothing;
 * a locked one still yields its encryption and version, but no text.
 */
#include "platform/metadata/DocumentReaders.h"
#include "platform/metadata/PdfDocuments.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

// poppler keeps process-wide state that is not safe for concurrent loads.
std::mutex& popplerLock() {
    static std::mutex lock;
    return lock;
}

// Trailing NULs go, so a string of nothing but NULs comes out empty and the attribute reader's
// tests for empty values drop it.
std::string utf8(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    std::string value(bytes.begin(), bytes.end());
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

// Keywords and author lists are one text in a PDF; people separate the entries
// with commas or semicolons.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    // Ends one entry: spaces and tabs around it are cut and a blank one is dropped, so "Ann Lee;
    // Bob,,Cy " gives "Ann Lee", "Bob" and "Cy".
    auto flush = [&] {
        const auto first = current.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const auto last = current.find_last_not_of(" \t");
            parts.push_back(current.substr(first, last - first + 1));
        }
        current.clear();
    };
    for (const char c : text) {
        if (c == ',' || c == ';') {
            flush();
        } else {
            current.push_back(c);
        }
    }
    // The last entry has no separator after it to end it.
    flush();
    return parts;
}

}  // namespace

void readPdfAttributes(const std::string& path, MetadataAttributeValues& out) {
    // Declared before the document, so that the document is destroyed while the lock is still
    // held.
    const std::lock_guard guard(popplerLock());
    const auto document = loadPdfDocument(path, PdfUse::attributes);
    if (!document) return;
    if (document->is_encrypted()) out.emplace_back(MetadataAttribute::SecurityMethod, std::string("Password Encrypted"));
    int major = 0;
    int minor = 0;
    document->get_pdf_version(&major, &minor);
    out.emplace_back(MetadataAttribute::Version, std::to_string(major) + "." + std::to_string(minor));
    if (document->is_locked()) return;

    const int pages = document->pages();
    out.emplace_back(MetadataAttribute::NumberOfPages, double(pages));
    if (pages > 0) {
        const std::unique_ptr<poppler::page> first(document->create_page(0));
        if (first) {
            const poppler::rectf box = first->page_rect();
            out.emplace_back(MetadataAttribute::PageWidth, box.width());
            out.emplace_back(MetadataAttribute::PageHeight, box.height());
        }
    }
    auto text = [&](MetadataAttribute attribute, const char* key) {
        std::string value = utf8(document->info_key(key));
        if (!value.empty()) out.emplace_back(attribute, std::move(value));
    };
    auto list = [&](MetadataAttribute attribute, const char* key) {
        std::vector<std::string> values = splitList(utf8(document->info_key(key)));
        if (!values.empty()) out.emplace_back(attribute, std::move(values));
    };
    list(MetadataAttribute::Authors, "Author");
    text(MetadataAttribute::Title, "Title");
    text(MetadataAttribute::Subject, "Subject");
    list(MetadataAttribute::Keywords, "Keywords");
    text(MetadataAttribute::Creator, "Creator");
    text(MetadataAttribute::Producer, "Producer");
    // The producer goes out a second time as a list of one entry. It bypasses splitList, so a
    // comma in it does not break it apart.
    std::string producer = utf8(document->info_key("Producer"));
    if (!producer.empty()) out.emplace_back(MetadataAttribute::EncodingApplications, std::vector<std::string>{producer});
}

std::optional<std::string> readPdfText(const std::string& path, std::size_t limit) {
    const std::lock_guard guard(popplerLock());
    const auto document = loadPdfDocument(path, PdfUse::text);
    if (!document || document->is_locked()) return std::nullopt;
    std::string text;
    // The limit counts bytes and is tested between pages: the page that crosses it is added whole,
    // and the cut comes after the loop.
    for (int index = 0; index < document->pages() && text.size() < limit; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) continue;
        if (!text.empty()) text.push_back('\n');
        text += utf8(page->text());
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace platform
