#include "platform/metadata/PdfDocuments.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestSupport.h"

#include <poppler-page.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-page document whose page shows `text`, its content stream padded with
// `padding` blanks (between operators, where blanks change nothing).
std::string documentShowing(const std::string& text, std::size_t padding) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET" + std::string(padding, ' ');
    return quorvel::testing::pdfWithObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

}  // namespace

// Small documents opened for their text are read whole before poppler parses
// them; larger ones, and any opened for attributes, poppler reads from the
// file: all give the same pages.
TEST(PdfDocuments, SmallAndLargeDocumentsOpenAlike) {
    quorvel::testing::TemporaryDirectory folder;
    for (const std::size_t padding : {std::size_t{0}, std::size_t{9} << 20}) {
        for (const auto use : {platform::PdfUse::text, platform::PdfUse::attributes}) {
            SCOPED_TRACE(std::to_string(padding) + (use == platform::PdfUse::text ? " bytes, text" : " bytes, attributes"));
            const auto path = folder.path() / "letter.pdf";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << documentShowing("Invoice paid in full", padding);
            const auto document = platform::loadPdfDocument(path.string(), use);
            ASSERT_NE(document, nullptr);
            ASSERT_EQ(document->pages(), 1);
            const std::unique_ptr<poppler::page> page(document->create_page(0));
            ASSERT_NE(page, nullptr);
            const auto utf8 = page->text().to_utf8();
            EXPECT_NE(std::string(utf8.begin(), utf8.end()).find("Invoice paid in full"), std::string::npos);
        }
    }
}

TEST(PdfDocuments, WhatIsNoDocumentGivesNone) {
    quorvel::testing::TemporaryDirectory folder;
    const auto cut = folder.path() / "cut.pdf";
    std::ofstream(cut, std::ios::binary) << documentShowing("Invoice", 0).substr(0, 40);
    const auto empty = folder.path() / "empty.pdf";
    std::ofstream(empty, std::ios::binary).flush();
    for (const auto& path : {cut, empty, folder.path() / "missing.pdf", folder.path()}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(platform::loadPdfDocument(path.string(), platform::PdfUse::text), nullptr);
    }
}

// Poppler makes the colour profile shared by every page's drawing state when
// the first such state is made, with no lock: readers drawing their first
// pages at once both replace it, and the process can end in the crossing (the
// text service did, about one search in twenty). Opening a document makes it
// before any page is drawn, and pages then read at once all give their text.
TEST(PdfDocuments, OpeningMakesTheSharedColourProfileBeforeAnyPageIsDrawn) {
    quorvel::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "letter.pdf";
    std::ofstream(path, std::ios::binary) << documentShowing("Invoice paid in full", 0);
    const auto document = platform::loadPdfDocument(path.string(), platform::PdfUse::text);
    ASSERT_NE(document, nullptr);
    // The profile as poppler keeps it (a shared pointer); a poppler built
    // without colour management has none to race on.
    const auto* profile = static_cast<const std::shared_ptr<void>*>(::dlsym(RTLD_DEFAULT, "_ZN8GfxState11sRGBProfileE"));
    if (!profile) GTEST_SKIP() << "this poppler keeps no shared colour profile";
    EXPECT_NE(*profile, nullptr);

    std::vector<std::string> texts(16);
    std::vector<std::thread> readers;
    for (auto& text : texts) {
        readers.emplace_back([&path, &text] {
            const auto own = platform::loadPdfDocument(path.string(), platform::PdfUse::text);
            if (!own) return;
            const std::unique_ptr<poppler::page> page(own->create_page(0));
            if (!page) return;
            const auto utf8 = page->text().to_utf8();
            text.assign(utf8.begin(), utf8.end());
        });
    }
    for (auto& reader : readers) reader.join();
    for (const auto& text : texts) EXPECT_NE(text.find("Invoice paid in full"), std::string::npos);
}
