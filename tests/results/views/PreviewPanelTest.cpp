// The preview panel in place of Quick Look: pictures under limits, the first
// page of a PDF, text through a text source, the icon otherwise; the panel
// follows its data source and drops replies for items it no longer shows.

#include "Corvix/results/ByteCountText.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "tests/fileviews/WavFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <fstream>

using corvix::PreviewContent;
using corvix::PreviewContentLoader;
using namespace quorvel::testing;

namespace {

platform::URL urlOf(const std::filesystem::path& path) { return platform::URL::fileURL(path.string()); }

TEST(PreviewContent, PicturesAreScaledToFitAndNeverEnlarged) {
    uiApplication();
    TemporaryDirectory folder;
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    const auto widePath = folder.path() / "wide.png";
    ASSERT_TRUE(wide.save(QString::fromStdString(widePath.string())));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    const auto smallPath = folder.path() / "small.jpg";
    ASSERT_TRUE(small.save(QString::fromStdString(smallPath.string())));

    // The wide picture is limited by its width: 720 / 2000 is 0.36, and 1000 x 0.36 gives a height
    // of 360. The small one would fit the limit enlarged 18 times, yet keeps its 40 x 30. No text
    // source is passed, as pictures do not need one.
    auto content = PreviewContentLoader::load(urlOf(widePath), QSize(720, 720), nullptr);
    ASSERT_EQ(content.kind, PreviewContent::Kind::image);
    EXPECT_EQ(content.image.size(), QSize(720, 360));
    EXPECT_EQ(content.name, "wide.png");
    content = PreviewContentLoader::load(urlOf(smallPath), QSize(720, 720), nullptr);
    ASSERT_EQ(content.kind, PreviewContent::Kind::image);
    EXPECT_EQ(content.image.size(), QSize(40, 30));
}

// At four bytes a pixel, an image of the claimed size would take 3.6 GB, so the loader has to turn
// it down rather than make room for it. The second file has a picture's extension but plain words
// inside. Both must end as an icon, without an exception or a crash.
TEST(PreviewContent, HostileImagesFallBackToTheIcon) {
    uiApplication();
    TemporaryDirectory folder;
    // A PNG header that claims 30000 x 30000 pixels, with no image data behind it.
    const unsigned char header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0, 0x8D, 0x1B, 0x8E, 0x5E};
    const auto bomb = folder.path() / "bomb.png";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. The size is passed explicitly because the header contains zero
    // bytes.
    std::ofstream(bomb, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    const auto broken = folder.write("broken.jpg", "not a picture at all");
    for (const auto& path : {bomb, broken}) {
        const auto content = PreviewContentLoader::load(urlOf(path), QSize(720, 720), nullptr);
        EXPECT_EQ(content.kind, PreviewContent::Kind::icon) << path;
    }
    // Called directly, the PDF reader reports a file it cannot open by an empty result, not by an
    // image.
    EXPECT_FALSE(PreviewContentLoader::loadPdfFirstPage(folder.write("fake.pdf", "%PDF-1.4 garbage").string(), QSize(100, 100)));
}

TEST(PreviewContent, PdfShowsItsFirstPage) {
    uiApplication();
    TemporaryDirectory folder;
    const auto path = folder.path() / "two pages.pdf";
    {
        // The painter is declared after the writer and so is destroyed first, which ends the
        // painting. Leaving this block therefore completes the PDF before it is read below.
        QPdfWriter writer(QString::fromStdString(path.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        // This block of black marks the first page. The second page holds just a word, so a dark
        // sample there can come from the first page alone.
        painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::black);
        writer.newPage();
        painter.drawText(100, 100, "second");
    }
    const auto content = PreviewContentLoader::load(urlOf(path), QSize(400, 400), nullptr);
    ASSERT_EQ(content.kind, PreviewContent::Kind::image);
    EXPECT_LE(content.image.width(), 400);
    EXPECT_LE(content.image.height(), 400);
    // A4 is 210 x 297 mm, so upright in a 400 x 400 limit it is about 283 wide and 400 high. Lying
    // on its side it would be about 283 high and fail this check.
    EXPECT_GT(content.image.height(), 300);  // A4 is upright
    // The top half of the first page is black.
    const QColor top = content.image.pixelColor(content.image.width() / 2, content.image.height() / 4);
    EXPECT_LT(top.lightness(), 60);
}

TEST(PreviewContent, TextComesFromTheTextSourceCut) {
    uiApplication();
    TemporaryDirectory folder;
    const auto path = folder.write("notes.txt", "Short notes\nsecond line\n");
    // The program's text source: the extraction client reads small plain text itself.
    EXPECT_EQ(PreviewContentLoader::extractedText(urlOf(path)), "Short notes\nsecond line\n");
    auto content = PreviewContentLoader::load(urlOf(path), QSize(720, 720), &PreviewContentLoader::extractedText);
    ASSERT_EQ(content.kind, PreviewContent::Kind::text);
    EXPECT_EQ(content.text, "Short notes\nsecond line\n");

    const std::string longText(10000, 'x');
    // The file is the same short note, but the source answers with 10000 characters. The cut
    // length shows that the content comes from the source's answer and that load() applies the
    // limit itself.
    content = PreviewContentLoader::load(urlOf(path), QSize(720, 720),
                                         [&](const platform::URL&) { return std::optional<std::string>(longText); });
    EXPECT_EQ(content.text.size(), static_cast<std::size_t>(PreviewContentLoader::kMaxTextCharacters));
    // An empty optional means that the source has no text for the file, and the loader then falls
    // back to the icon.
    content = PreviewContentLoader::load(urlOf(path), QSize(720, 720),
                                         [](const platform::URL&) { return std::optional<std::string>(); });
    EXPECT_EQ(content.kind, PreviewContent::Kind::icon);
}

// A small data source whose items a test can replace at will. It records the keys the panel passes
// on and lets Down act like a selection that moves to the next result.
class ListedItems : public corvix::QuicklookSupporter {
public:
    int numberOfPreviewItems() const override { return static_cast<int>(items.size()); }
    // The index is not checked, so it must lie between 0 and numberOfPreviewItems() - 1.
    platform::URL previewItem(int index) const override { return items[static_cast<std::size_t>(index)]; }
    void previewPanelHandleKey(QKeyEvent& event) override {
        keys.push_back(event.key());
        // Dropping the first item makes the second one the first: {first, second} becomes
        // {second}. With a single item left nothing is removed, so Down cannot empty the list.
        if (event.key() == Qt::Key_Down && items.size() > 1) items.erase(items.begin());
    }
    std::vector<platform::URL> items;
    std::vector<int> keys;
};

TEST(PreviewPanel, FollowsItsDataSourceAndDropsStaleReplies) {
    uiApplication();
    TemporaryDirectory folder;
    ListedItems owner;
    owner.items = {urlOf(folder.write("first.txt", "first")), urlOf(folder.write("second.txt", "second"))};
    auto& panel = corvix::PreviewPanel::shared();
    // The panel is shared by the tests in this process, so this source stays in place until the
    // last line of the test puts the usual one back. Its answer is built from the file name, which
    // shows which item a reply belongs to.
    panel.setTextSource([](const platform::URL& url) { return std::optional<std::string>("text of " + url.lastPathComponent()); });

    // This call works as a switch: it opens the panel here, and the same call near the end of the
    // test closes it.
    owner.showQuickLookPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.dataSource(), &owner);
    // The content arrives through the event loop, so it can be read once isLoaded() has become
    // true.
    ASSERT_TRUE(runUiUntil([&] { return panel.isLoaded(); }));
    EXPECT_EQ(panel.content().text, "text of first.txt");

    // A key in the panel goes to the results; the panel then shows their new selection.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent() delivers the key before it returns, so the owner's record can be checked on the
    // next line. The new content still has to be waited for.
    QCoreApplication::sendEvent(&panel, &down);
    EXPECT_EQ(owner.keys, std::vector<int>{Qt::Key_Down});
    ASSERT_TRUE(runUiUntil([&] { return panel.isLoaded(); }));
    EXPECT_EQ(panel.content().name, "second.txt");

    // Two reloads in a row: only the last item's reply is shown.
    owner.items = {urlOf(folder.path() / "first.txt")};
    panel.reloadData();
    owner.items = {urlOf(folder.path() / "second.txt")};
    owner.quicklookReloadIfVisible();
    ASSERT_TRUE(runUiUntil([&] { return panel.isLoaded(); }));
    // Loading has already been reported as done. These further events give a late reply for
    // first.txt its chance to overwrite the content before the name is checked.
    processUiEvents();
    EXPECT_EQ(panel.content().name, "second.txt");
    EXPECT_EQ(panel.currentItem()->lastPathComponent(), "second.txt");

    owner.showQuickLookPanel();
    EXPECT_FALSE(panel.isVisible());
    panel.setTextSource(&PreviewContentLoader::extractedText);
}

// The owner is destroyed at the end of the inner block while it is still the panel's data source.
// The panel must then hold no pointer to it, and a reload with no source has nothing to fetch, so
// it counts as loaded at once.
TEST(PreviewPanel, AnOwnerThatGoesAwayLeavesThePanel) {
    uiApplication();
    auto& panel = corvix::PreviewPanel::shared();
    {
        ListedItems owner;
        owner.showQuickLookPanel();
        EXPECT_EQ(panel.dataSource(), &owner);
    }
    EXPECT_EQ(panel.dataSource(), nullptr);
    panel.reloadData();
    EXPECT_TRUE(panel.isLoaded());
    // Leaves the shared panel closed for the tests that follow, whichever state this one left it
    // in.
    if (panel.isVisible()) panel.toggle();
}


// A sound has no text or picture: the panel shows an icon (one of its own
// when the theme has none for the type) with what the file is and its size,
// and never asks the text source.
TEST(PreviewPanel, ASoundShowsItsIconKindAndSize) {
    uiApplication();
    TemporaryDirectory folder;
    const std::filesystem::path wav = folder.path() / "tone.wav";
    writeWav(wav, 0.5);
    bool asked = false;
    // If the source were asked, its answer would be a usable text and the kind would be wrong as
    // well; the flag shows directly whether the call was made.
    const auto content = PreviewContentLoader::load(urlOf(wav), QSize(720, 720), [&](const platform::URL&) {
        asked = true;
        return std::optional<std::string>("not a text");
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(content.kind, PreviewContent::Kind::icon);
    const std::string size = corvix::byteCountFileStyle(std::filesystem::file_size(wav));
    // More than two characters must stand beside the size, so a separator alone would not pass for
    // the kind of file. With a size of "5 KB", the facts need at least 7 characters. Being an
    // ASSERT, it also keeps the subtraction below from wrapping around when the facts are shorter
    // than the size.
    ASSERT_GT(content.facts.size(), size.size() + 2) << "the kind of file comes first: " << content.facts;
    EXPECT_EQ(content.facts.substr(content.facts.size() - size.size()), size) << content.facts;

    ListedItems owner;
    owner.items = {urlOf(wav)};
    auto& panel = corvix::PreviewPanel::shared();
    owner.showQuickLookPanel();
    ASSERT_TRUE(runUiUntil([&] { return panel.isLoaded(); }));
    auto* facts = panel.findChild<QLabel*>("previewFacts");
    ASSERT_TRUE(facts);
    // isVisibleTo() asks whether the label would show whenever the panel does, so the answer does
    // not depend on the state of the window itself.
    EXPECT_TRUE(facts->isVisibleTo(&panel));
    EXPECT_EQ(facts->text().toStdString(), content.facts);
    // One visible label with a picture is enough; which label carries the icon is left open.
    bool iconShown = false;
    for (const auto* label : panel.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&panel) && !label->pixmap().isNull()) iconShown = true;
    }
    EXPECT_TRUE(iconShown);
    // The second call closes the shared panel while the owner is still alive.
    owner.showQuickLookPanel();
}

}  // namespace
