// The inspector's model over real files: the three states, the facts of one
// item, tags and pixel sizes loaded in the background, digests on request, and
// late results dropped once the selection moved on.

#include "Corvix/inspector/InspectorViewModel.h"
#include "Corvix/results/ByteCountText.h"
#include "tests/inspector/InspectorTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace corvix {
namespace {

using namespace quorvel::testing;
using Model = InspectorViewModel;

// Gives null unless the state holds exactly one item. The pointer looks into the model's own
// state, so fetch it again after an update instead of keeping it.
const Model::Item* singleItem(const Model& model) { return std::get_if<Model::Item>(&model.state()); }

class InspectorViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();  // QImageReader's format plug-ins
        // The expected texts such as "1,000 bytes" need this locale's comma between groups of
        // digits, whatever the machine is set to.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    // Until the background load has filled the item in (or the timeout).
    static bool waitForLoad(Model& model, const platform::URL& url) {
        // Subscribing after update() misses nothing, because background results reach the main
        // thread only when its queue runs, which first happens in runUiUntil. Call this directly
        // after update(), with no event handling in between.
        int seen = 0;
        auto subscription = model.changed.subscribe([&] { ++seen; });
        runUiUntil([&] { return seen > 0; });
        const auto* item = singleItem(model);
        // A change alone is not enough: the state must also still be the single item that was
        // asked for.
        return item && item->url == url;
    }
    TemporaryDirectory folder_;
};

TEST_F(InspectorViewModelTest, StatesFollowTheNumberOfRows) {
    auto model = Model::make();
    const auto first = rowFor(folder_.write("a.txt", std::string(1000, 'a')));
    const auto second = rowFor(folder_.write("b.txt", std::string(500, 'b')));

    model->update({first, second}, true);
    // The sizes of the rows are added up: 1000 + 500 gives the text for 1500 bytes.
    EXPECT_EQ(model->state(), Model::State(Model::Multiple{2, byteCountFileStyle(1500)}));
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Idle{}));

    // A hidden inspector changes nothing, not even for no rows.
    model->update({}, false);
    EXPECT_TRUE(std::holds_alternative<Model::Multiple>(model->state()));

    // From here the update counts again, and the state goes from several items straight to one.
    model->update({first}, true);
    const auto* item = singleItem(*model);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "a.txt");
    EXPECT_EQ(item->path, (folder_.path() / "a.txt").string());
    EXPECT_EQ(item->byteCountText, "1,000 bytes");
    EXPECT_EQ(item->typeIdentifier, "text/plain");
    EXPECT_TRUE(item->isFile);
    EXPECT_TRUE(item->modified.has_value());
    // The size text is the row's own, so the inspector and the result list show the same words.
    EXPECT_EQ(item->sizeText, first->displayTotalSize());

    model->update({}, true);
    EXPECT_EQ(model->state(), Model::State(Model::Empty{}));
}

TEST_F(InspectorViewModelTest, FormattedFacts) {
    // Zero bytes gives no text at all, not "0 bytes".
    EXPECT_EQ(Model::byteCountText(0), std::nullopt);
    // The noun does not change with the number, so a single byte also reads "bytes".
    EXPECT_EQ(Model::byteCountText(1), "1 bytes");
    EXPECT_EQ(Model::byteCountText(1234567), "1,234,567 bytes");
    // Zero and negative times count as no date, so the caller gets nothing to show.
    EXPECT_EQ(Model::dateText(0), std::nullopt);
    EXPECT_EQ(Model::dateText(-5), std::nullopt);
    // Only the presence of a text is checked here, not its wording.
    EXPECT_TRUE(Model::dateText(1700000000).has_value());
    // A tag whose name is not a known colour is still a valid tag; it just has no colour.
    EXPECT_EQ(Model::tagColor("Project"), std::nullopt);
    ASSERT_TRUE(Model::tagColor("Red"));
    EXPECT_EQ(Model::tagColor("Red")->name, "Red");
}

// A file row that carries summary lines is a file; a summary line stands for
// the file it was found in; folders (packages are folders here) are not hashed.
TEST_F(InspectorViewModelTest, WhichRowsAreFiles) {
    const struct {
        UINode::Kind kind;
        bool isFile;
    } cases[] = {{UINode::Kind::file, true},
                 {UINode::Kind::fileWithContentSummary, true},
                 {UINode::Kind::contentSummary, true},
                 {UINode::Kind::folder, false},
                 {UINode::Kind::package, false}};
    // The kind is printed as a number on failure, which tells which entry of the table broke.
    for (const auto& entry : cases) EXPECT_EQ(Model::isFileKind(entry.kind), entry.isFile) << int(entry.kind);

    // The same rule seen through a model, with a row made for a real folder.
    auto model = Model::make();
    model->update({rowFor(folder_.makeFolder("sub"))}, true);
    ASSERT_NE(singleItem(*model), nullptr);
    EXPECT_FALSE(singleItem(*model)->isFile);
}

TEST_F(InspectorViewModelTest, PixelSizeAndTagsArriveFromTheBackground) {
    const auto picture = folder_.path() / "photo.png";
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QImage picks the PNG format from the file's suffix.
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    auto model = Model::make();
    const auto url = platform::URL::fileURL(picture.string());
    model->update({rowFor(picture)}, true);
    // The load may already be done on its own thread, but its result cannot be in the state before
    // the main thread handles its queue.
    EXPECT_FALSE(singleItem(*model)->dimensions);  // not yet
    ASSERT_TRUE(waitForLoad(*model, url));
    EXPECT_EQ(singleItem(*model)->dimensions, "640 \u00D7 480");
    // A file that is no picture yields no size, not an error or a zero size.
    EXPECT_EQ(Model::imagePixelSize(platform::URL::fileURL(folder_.write("notes.txt", "hello").string())), std::nullopt);

    // Tags need user attributes, which tmpfs refuses: the fixture lies in the build folder.
    TemporaryDirectory onDisk(buildDirectory());
    const auto tagged = onDisk.write("tagged.txt", "x");
    // The skip sits after the pixel size checks, so those have run even where tags cannot be
    // written.
    if (!writeTags(tagged, "Red,Project")) GTEST_SKIP() << "the build folder's file system refuses user attributes";
    const auto taggedURL = platform::URL::fileURL(tagged.string());
    model->update({rowFor(tagged)}, true);
    ASSERT_TRUE(waitForLoad(*model, taggedURL));
    // The attribute's "Red,Project" is split at the comma and keeps its order. "Red" carries a
    // colour and "Project" has none.
    const std::vector<Model::Tag> expected = {{"Red", Model::tagColor("Red")}, {"Project", std::nullopt}};
    EXPECT_EQ(singleItem(*model)->tags, expected);
}

TEST_F(InspectorViewModelTest, LateBackgroundResultsForAnotherItemAreDropped) {
    auto model = Model::make();
    const auto picture = folder_.path() / "photo.png";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    const auto text = folder_.write("notes.txt", "words");

    // Nothing reaches the main thread until it runs its queue, so both the
    // picture's load and its digests answer after the selection moved on.
    model->update({rowFor(picture)}, true);
    // Two background jobs are now under way for the picture: its load and its digests.
    model->computeHashes();
    // The state turns to computing within the call itself, before any event is handled.
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Computing{}));
    model->update({rowFor(text)}, true);
    // Changing the selection resets the digests at once, without waiting for the running job to
    // end.
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Idle{}));
    // The condition is never true, so this handles events for the full half second and gives both
    // late results time to arrive.
    runUiUntil([&] { return false; }, platform::Seconds(0.5));
    ASSERT_NE(singleItem(*model), nullptr);
    EXPECT_EQ(singleItem(*model)->name, "notes.txt");
    // A late result from the picture would show up here as 64 by 48 on a text file.
    EXPECT_FALSE(singleItem(*model)->dimensions);
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Idle{}));
}

TEST_F(InspectorViewModelTest, DigestsOnRequestStayForTheSameItem) {
    auto model = Model::make();
    // Written without content, so the file has zero bytes and its digests are fixed, known values.
    const auto empty = rowFor(folder_.write("empty"));
    const auto other = rowFor(folder_.write("other", "x"));

    model->update({}, true);
    // With no single item selected the request is ignored and the state stays idle.
    model->computeHashes();  // nothing to hash
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Idle{}));

    model->update({empty}, true);
    model->computeHashes();
    ASSERT_TRUE(runUiUntil([&] { return std::holds_alternative<Model::Done>(model->hashState()); }));
    // These are the digests of zero bytes of input, and the comparison also fixes the order and
    // labels of the three rows.
    const std::vector<Model::HashRow> expected = {
        {"MD5", "d41d8cd98f00b204e9800998ecf8427e"},
        {"SHA-1", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"SHA-256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}};
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Done{expected}));

    // An update for the item already shown must not throw away digests the user has waited for.
    model->update({empty}, true);  // the same item again
    EXPECT_TRUE(std::holds_alternative<Model::Done>(model->hashState()));
    // Going to another item and back does lose them: results are kept for the current selection,
    // not remembered per file.
    model->update({other}, true);
    model->update({empty}, true);
    EXPECT_EQ(model->hashState(), Model::HashState(Model::Idle{}));
}

TEST_F(InspectorViewModelTest, AFileThatVanishedFailsWithTheReason) {
    auto model = Model::make();
    const auto path = folder_.write("gone.txt", "soon gone");
    model->update({rowFor(path)}, true);
    // The file goes only after the row and the item exist, so it is the digest job that finds it
    // missing.
    std::filesystem::remove(path);
    model->computeHashes();
    ASSERT_TRUE(runUiUntil([&] { return std::holds_alternative<Model::Failed>(model->hashState()); }));
    // The message is the system's own text for a missing file, with nothing added around it.
    EXPECT_EQ(std::get<Model::Failed>(model->hashState()).message, std::strerror(ENOENT));
}

}  // namespace
}  // namespace corvix
