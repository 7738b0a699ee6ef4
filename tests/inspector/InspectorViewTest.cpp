// The inspector pane and the advanced-information window as real widgets on
// real files: what each state shows, the delayed preview, copying a digest,
// one window per file, and the seven digests from one read.

#include "Corvix/core/FileDigests.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/inspector/views/InspectorView.h"
#include "tests/inspector/InspectorTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace corvix {
namespace {

using namespace quorvel::testing;
using Model = InspectorViewModel;

// Collects the texts of labels with this object name at any depth. isVisibleTo leaves out labels
// on hidden pages, yet does not need the parent itself to be on the screen.
QStringList texts(const QWidget& parent, const char* objectName) {
    QStringList found;
    for (const auto* label : parent.findChildren<QLabel*>(QString::fromLatin1(objectName))) {
        if (label->isVisibleTo(&parent)) found << label->text();
    }
    return found;
}

// Returns the first match that would show, or null. Hidden widgets of the same name are passed
// over, so a test cannot click a button the user does not see.
template <class T>
T* visibleChild(const QWidget& parent, const QString& name) {
    for (auto* child : parent.findChildren<T*>(name)) {
        if (child->isVisibleTo(&parent)) return child;
    }
    return nullptr;
}

class InspectorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        // model_ is declared before view_, so it exists when the view is built and is destroyed
        // after it.
        view_ = std::make_unique<InspectorView>(model_);
        // A fixed text stands in for the file's content, so preview checks do not depend on how
        // text is read from files.
        view_->setTextSource([](const platform::URL&) { return std::optional<std::string>("the file's text"); });
        view_->resize(320, 900);
        view_->show();
    }
    // Handles what is still queued while the view, the model and the folder all exist, since
    // members are destroyed only after this.
    void TearDown() override { processUiEvents(); }
    std::shared_ptr<Model> model_ = Model::make();
    std::unique_ptr<InspectorView> view_;
    TemporaryDirectory folder_;
};

TEST_F(InspectorViewTest, EachStateHasItsPage) {
    // Nothing has been selected yet, so this is the page a new view starts with.
    EXPECT_EQ(view_->shownPage(), "empty");
    model_->update({rowFor(folder_.write("a", "1")), rowFor(folder_.write("b", "2"))}, true);
    EXPECT_EQ(view_->shownPage(), "multiple");
    EXPECT_EQ(texts(*view_, "multipleCount"), QStringList{"2 items selected"});

    // A folder: no digests offered; no tags, no tags section.
    model_->update({rowFor(folder_.makeFolder("sub"))}, true);
    EXPECT_EQ(view_->shownPage(), "single");
    EXPECT_EQ(texts(*view_, "itemName"), QStringList{"sub"});
    // A missing section is checked through its heading: texts() returns an empty list when no such
    // label is visible.
    EXPECT_TRUE(texts(*view_, "hashesHeading").isEmpty());
    EXPECT_TRUE(texts(*view_, "tagName").isEmpty());

    model_->update({rowFor(folder_.write("notes.txt", "hello"))}, true);
    EXPECT_EQ(texts(*view_, "hashesHeading"), QStringList{"Hashes"});
    const auto* item = std::get_if<Model::Item>(&model_->state());
    ASSERT_NE(item, nullptr);
    // The line is put together from the model's item, so the check holds whatever kind text the
    // system gives a text file.
    EXPECT_EQ(texts(*view_, "secondaryLine"), QStringList{QString::fromStdString(item->kind + " - " + item->sizeText)});
}

TEST_F(InspectorViewTest, ShowMoreAddsWhereSizeAndTypeAndStaysForTheNextItem) {
    const auto path = folder_.write("notes.txt", "hello");
    model_->update({rowFor(path)}, true);
    // Taken before the click, so the later check can name just the added rows and does not repeat
    // the basic ones.
    const QStringList collapsed = texts(*view_, "infoLabel");
    EXPECT_FALSE(collapsed.contains("Where"));
    auto* more = visibleChild<QPushButton>(*view_, "showMoreButton");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), "Show More");
    more->click();
    processUiEvents();
    // The new rows come after the existing ones and in exactly this order.
    EXPECT_EQ(texts(*view_, "infoLabel"), (collapsed + QStringList{"Where", "Size", "Type"}));
    // The button is looked up again because the page may have been rebuilt by the click.
    EXPECT_EQ(visibleChild<QPushButton>(*view_, "showMoreButton")->text(), "Show Less");

    model_->update({rowFor(folder_.write("other.txt", "x"))}, true);
    // The choice lasts from one single item to the next, so a user can step through files with the
    // details open.
    EXPECT_TRUE(view_->showsMore());
    model_->update({}, true);
    // An empty selection ends it, and the next item starts collapsed.
    EXPECT_FALSE(view_->showsMore());
}

TEST_F(InspectorViewTest, ThePreviewWaitsAndSkipsItemsPassedOver) {
    const auto first = platform::URL::fileURL(folder_.write("first.txt", "1").string());
    const auto second = platform::URL::fileURL(folder_.write("second.txt", "2").string());
    // No events may be handled between this update and the next one, or the wait for the first
    // preview could run out in between.
    model_->update({rowFor(first.path())}, true);
    // The wait has not passed (no event has been handled since).
    EXPECT_EQ(view_->previewURL(), std::nullopt);
    model_->update({rowFor(second.path())}, true);
    ASSERT_TRUE(runUiUntil([&] { return view_->isPreviewLoaded(); }));
    // The second update took over the pending preview, so only the item the user stopped at is
    // shown.
    EXPECT_EQ(view_->previewURL(), second);
    auto* header = visibleChild<QLabel>(*view_, "previewHeader");
    ASSERT_NE(header, nullptr);
    // This is the text from the source set in SetUp, not the "2" inside the file.
    EXPECT_EQ(header->text(), "the file's text");

    // Tags or sizes arriving for the same item keep the preview.
    model_->update({rowFor(second.path())}, true);
    // A new row object for the same URL counts as the same item, so the preview is not loaded
    // again.
    EXPECT_TRUE(view_->isPreviewLoaded());
    // Passing through several items discards it.
    model_->update({}, true);
    // An empty selection clears the preview at once, without waiting or handling events.
    EXPECT_EQ(view_->previewURL(), std::nullopt);
}

TEST_F(InspectorViewTest, ADigestsCopyButtonLeavesOnlyItsValue) {
    // An empty file makes the SHA-1 checked at the end a known constant.
    model_->update({rowFor(folder_.write("empty"))}, true);
    auto* start = visibleChild<QPushButton>(*view_, "showHashesButton");
    ASSERT_NE(start, nullptr);
    start->click();
    ASSERT_TRUE(runUiUntil([&] { return std::holds_alternative<Model::Done>(model_->hashState()); }));
    // The model is done, but the rows are read only after the queued events, so that the view has
    // caught up.
    processUiEvents();
    EXPECT_EQ(texts(*view_, "hashValue").size(), 3);
    // Each copy button is found by an object name made of "copy " and the digest's label.
    auto* copy = visibleChild<QToolButton>(*view_, "copy SHA-1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), "Copy SHA-1");
    // Known content beforehand shows that the click replaces the clipboard's text and does not add
    // to it.
    QApplication::clipboard()->setText("before");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// A long unbroken name and the digests wrap inside the pane at its narrowest
// rather than widening it past the window and cutting them off.
TEST_F(InspectorViewTest, LongNamesAndDigestsWrapInsideTheNarrowestPane) {
    view_->resize(InspectorView::kMinimumWidth, 900);
    // 120 letters offer no space or hyphen to break at. With ".txt" the name has 124 bytes, within
    // the 255 that common Linux file systems allow.
    const std::string longName(120, 'n');
    model_->update({rowFor(folder_.write(longName + ".txt", "x"))}, true);
    visibleChild<QPushButton>(*view_, "showHashesButton")->click();
    ASSERT_TRUE(runUiUntil([&] { return std::holds_alternative<Model::Done>(model_->hashState()); }));
    processUiEvents();
    // The viewport is measured, not the view, because a frame or a vertical scroll bar takes width
    // from the content.
    const int room = view_->viewport()->width();
    // If the content's least width were larger than this, the pane would have to scroll sideways
    // or cut text off.
    EXPECT_LE(view_->widget()->minimumSizeHint().width(), room);
    for (const char* name : {"itemName", "hashValue"}) {
        for (const auto* label : view_->findChildren<QLabel*>(QString::fromLatin1(name))) {
            if (!label->isVisibleTo(view_.get())) continue;
            // The point at x = width() is the label's right edge. Mapped into the viewport it also
            // counts the margins and offsets of the widgets around the label.
            EXPECT_LE(label->mapTo(view_->viewport(), QPoint(label->width(), 0)).x(), room) << name;
        }
    }
    // What is copied is the digest itself, without the places where it wraps.
    QApplication::clipboard()->clear();
    visibleChild<QToolButton>(*view_, "copy SHA-256")->click();
    // SHA-256 has 32 bytes, which makes 64 hex digits. A single extra break character in the
    // copied text would make it 65.
    EXPECT_EQ(QApplication::clipboard()->text().size(), 64);
}

TEST(AdvancedInfoWC, OneWindowPerFileAndANewOneAfterClosing) {
    uiApplication();
    TemporaryDirectory folder;
    const auto url = platform::URL::fileURL(folder.write("a.txt", "a").string());
    auto* first = AdvancedInfoWC::show(url);
    // Asking again for the same URL gives back the window that is open, so show() can be called
    // freely for one file.
    EXPECT_EQ(AdvancedInfoWC::show(url), first);
    EXPECT_EQ(AdvancedInfoWC::allControllers().size(), 1u);
    auto* other = AdvancedInfoWC::show(platform::URL::fileURL(folder.write("b.txt", "b").string()));
    EXPECT_NE(other, first);
    EXPECT_EQ(AdvancedInfoWC::allControllers().size(), 2u);
    first->close();
    other->close();
    // Closed windows are expected to be gone from the list only once the queued events are
    // handled, so this must come before the check.
    processUiEvents();
    EXPECT_TRUE(AdvancedInfoWC::allControllers().empty());
    auto* again = AdvancedInfoWC::show(url);
    // The new window starts with empty digest fields.
    EXPECT_TRUE(again->hashTexts()[0]->text().isEmpty());
    again->close();
    processUiEvents();
}

TEST(AdvancedInfoWC, StaticFactsOfFilesAndFolders) {
    uiApplication();
    TemporaryDirectory folder;
    auto* folderWindow = AdvancedInfoWC::show(platform::URL::fileURL(folder.makeFolder("sub").string()));
    // isHidden() tells whether the button itself was hidden, so the answer does not depend on the
    // window being on the screen yet.
    EXPECT_TRUE(folderWindow->calculateButton()->isHidden());
    EXPECT_EQ(folderWindow->typeText()->text(), "inode/directory");
    folderWindow->close();

    // The type is what the content says, whatever the name.
    const auto pdf = folder.write("looks-like.txt", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // The name ends in .txt while the content begins with a PDF header, so name and content
    // disagree.
    auto* pdfWindow = AdvancedInfoWC::show(platform::URL::fileURL(pdf.string()));
    EXPECT_FALSE(pdfWindow->calculateButton()->isHidden());
    // With no extended attributes the field shows a word and is not left blank.
    EXPECT_EQ(pdfWindow->attrsText()->text(), "None");
    pdfWindow->close();

    // The build folder is used because the default temporary folder may lie on a file system
    // without user attributes.
    TemporaryDirectory onDisk(buildDirectory());
    const auto tagged = onDisk.write("tagged.txt", "x");
    if (!writeTags(tagged, "Red")) GTEST_SKIP() << "the build folder's file system refuses user attributes";
    // Asserted, not skipped: the tag was just accepted, so this file system does take user
    // attributes. Both must be set before the window opens.
    ASSERT_EQ(::setxattr(tagged.c_str(), "user.b", "1", 1, 0), 0);
    auto* attributes = AdvancedInfoWC::show(platform::URL::fileURL(tagged.string()));
    const QStringList names = attributes->attrsText()->text().split(", ");
    EXPECT_EQ(names.size(), 2);
    // Membership is tested, not position, because the system promises no order for a file's
    // attributes.
    EXPECT_TRUE(names.contains("user.xdg.tags"));
    EXPECT_TRUE(names.contains("user.b"));
    attributes->close();
    processUiEvents();
}

TEST(AdvancedInfoWC, SevenDigestsAndTheReadTime) {
    uiApplication();
    TemporaryDirectory folder;
    // One full chunk plus 17 bytes forces a second, partial read, so a digest that lost or
    // repeated data at the chunk border would differ.
    const std::string content(FileDigests::kChunkBytes + 17, 'q');
    const auto path = folder.write("data.bin", content);
    auto* window = AdvancedInfoWC::show(platform::URL::fileURL(path.string()));
    window->calculateHashesAction();
    // The button goes as soon as the work starts, before any event is handled, which keeps a
    // second click from starting it again.
    EXPECT_TRUE(window->calculateButton()->isHidden());
    ASSERT_TRUE(runUiUntil([&] { return !window->isCalculating(); }));
    // This order must match that of the window's text fields, because the loop pairs them by
    // index.
    const HashType order[] = {HashType::md4,    HashType::md5,    HashType::sha1,  HashType::sha224,
                              HashType::sha256, HashType::sha384, HashType::sha512};
    for (std::size_t i = 0; i < 7; ++i) {
        // The expected value comes from one call over the whole content in memory, to compare with
        // what the window got by reading the file.
        EXPECT_EQ(window->hashTexts()[i]->text().toStdString(),
                  *hashed(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), order[i],
                          HashOutputType::hex));
    }
    // The time differs from run to run, so only the fixed end of the sentence is checked.
    EXPECT_TRUE(window->readSpeedText()->text().endsWith(" seconds."));
    window->close();
    processUiEvents();

    // readTimeText formats with the default locale, so the decimal point is fixed before the exact
    // texts are compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // At most two decimals are kept: 1.23456 becomes 1.23, 12 gets no trailing zeros, and 0.0001
    // rounds down to 0.
    EXPECT_EQ(AdvancedInfoWC::readTimeText(1.23456), "1.23 seconds.");
    EXPECT_EQ(AdvancedInfoWC::readTimeText(12), "12 seconds.");
    EXPECT_EQ(AdvancedInfoWC::readTimeText(0.0001), "0 seconds.");
    QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace corvix
