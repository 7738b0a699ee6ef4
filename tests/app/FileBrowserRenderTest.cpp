// Pictures of a folder window with an expanded folder and of the
// image-categories window, saved beside the test binary for a person to look
// at. They are taken on a real X server (Xvfb): each test starts itself again
// under xvfb-run.

#include "Corvix/app/FileBrowserWC.h"
#include "Corvix/app/ImageCategoriesWindow.h"
#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using quorvel::testing::runUiUntil;

namespace {

// The picture run saves to this path and the outer run loads from it, so both processes have to
// arrive at the same place.
std::filesystem::path picturePath(const char* name) { return quorvel::testing::buildDirectory() / name; }

// Tells the test body how to go on: draw the picture itself, return because the outer run has done
// its checks, or skip because the picture run could not be started.
enum class PictureStep { draw, checked, noXServer };

// Inside the picture run: draw. Outside it: starts the picture run of `test`
// and checks the picture it left.
PictureStep takePicture(const char* test, const char* picture) {
    // This check comes first because the picture run enters the same test again; without it each
    // run would start another one.
    if (quorvel::testing::isPictureRun()) return PictureStep::draw;
    // A picture left by an earlier run would otherwise pass the checks even if the new run drew
    // nothing.
    std::filesystem::remove(picturePath(picture));
    if (!quorvel::testing::startPictureRun(test)) return PictureStep::noXServer;
    // A missing or unreadable file gives a null image with width and height 0, so a picture run
    // that failed before saving is noticed here.
    QImage image(QString::fromStdString(picturePath(picture).string()));
    EXPECT_FALSE(image.isNull()) << picturePath(picture);
    EXPECT_GE(image.width(), 400);
    EXPECT_GE(image.height(), 400);
    std::cout << "window picture: " << picturePath(picture).string() << "\n";
    // Returned even when an expectation above failed, since gtest has already marked the test as
    // failed by then.
    return PictureStep::checked;
}

// A macro because the skip and the return have to leave the test body itself; inside a function
// they would leave just that function. It belongs at the top of a test, before anything is created
// that the outer run does not need.
#define TAKE_PICTURE(test, picture)                                                                              \
    switch (takePicture(test, picture)) {                                                                        \
    case PictureStep::noXServer:                                                                                 \
        GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the window picture is not made"; \
    case PictureStep::checked: return;                                                                           \
    case PictureStep::draw: break;                                                                               \
    }

// Supplies a fixed set of labels, so the categories window shows the same content on each machine
// without a real model. No image is classified here, hence the empty result.
class LabelList final : public corvix::ImageClassifier {
public:
    std::map<std::string, float> classify(const std::filesystem::path&, std::string*) const override { return {}; }
    std::vector<std::string> supportedIdentifiers(std::string*) const override {
        return {"golden_retriever", "apple_pie", "ant", "aircraft", "bicycle", "beach", "bridge", "cat", "castle",
                "cliff", "dog", "desert", "forest", "fireworks", "harbour", "mountain", "orange", "penguin",
                "pizza", "rainbow", "sailboat", "snow", "sunset", "tiger", "tulip", "waterfall", "zebra"};
    }
};

}  // namespace

TEST(FileBrowserRender, FolderWindowWithAnExpandedFolderToPNG) {
    constexpr const char* kPicture = "FileBrowser-expanded-folder.png";
    // The text has to match the suite and test name exactly, since the picture run is started by
    // it; rename both together.
    TAKE_PICTURE("FileBrowserRender.FolderWindowWithAnExpandedFolderToPNG", kPicture);

    quorvel::testing::uiApplication();
    // The columns the settings show by default.
    corvix::Preferences::startup();
    // The files have different sizes and kinds, so the columns have something to show. Their
    // contents are just filler of the wanted length.
    quorvel::testing::TemporaryDirectory folders;
    const auto root = folders.makeFolder("Projects");
    folders.write("Projects/Budget 2026.ods", std::string(18000, 'b'));
    folders.write("Projects/notes.txt", "Call the printer on Monday.\n");
    folders.write("Projects/Garden/plan.pdf", std::string(240000, 'p'));
    folders.write("Projects/Garden/seeds.csv", "tomato,basil\n");
    folders.write("Projects/Garden/photos/bed-1.jpg", std::string(90000, 'j'));
    folders.write("Projects/Kitchen/quote.pdf", std::string(52000, 'q'));
    folders.write("Projects/README.md", "# Projects\n");
    auto window = corvix::FileBrowserWC::open(platform::URL::fileURL(root.string(), true));
    // Opening goes on after open returns, so the window's state has to be restored before it is
    // resized and its rows are searched.
    ASSERT_TRUE(runUiUntil([&] { return window->stateRestored(); }));
    window->window()->resize(900, 440);
    auto* view = window->resultsOutlineViewVC()->resultsOutlineView();
    auto& rows = window->resultsOutlineViewVC()->itemModel();
    QModelIndex garden;
    // Steps through the visible rows from the top. The walk relies on the rows already being
    // there, and the assertion after it catches a folder that was not found.
    for (QModelIndex index = rows.index(0, 0); index.isValid(); index = view->indexBelow(index)) {
        if (corvix::ResultsItemModel::nodeAt(index)->fileURL().lastPathComponent() == "Garden") garden = index;
    }
    ASSERT_TRUE(garden.isValid());
    view->expand(garden);
    // Expanding asks for the folder's children, which arrive later. They are awaited because the
    // next step selects the second row inside Garden.
    ASSERT_TRUE(runUiUntil([&] { return rows.rowCount(rows.indexOf(*corvix::ResultsItemModel::nodeAt(garden))) > 0; }));
    view->selectionModel()->setCurrentIndex(rows.index(1, 0, garden),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Let the rows' details (kinds, sizes) load.
    runUiUntil([] { return false; }, platform::Seconds(1.5));
    // The assertion matters in the picture run; the outer run judges the saved file by itself.
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picturePath(kPicture).string()), "PNG"));
    corvix::FileBrowserWC::releaseAllWindows();
}

TEST(FileBrowserRender, ImageCategoriesWindowToPNG) {
    constexpr const char* kPicture = "ImageCategoriesWindow.png";
    TAKE_PICTURE("FileBrowserRender.ImageCategoriesWindowToPNG", kPicture);

    quorvel::testing::uiApplication();
    // Installed before the window opens, so that the window finds these labels when it asks for
    // the identifiers.
    corvix::installImageClassifier(std::make_shared<LabelList>());
    corvix::ImageCategoriesWindow::show();
    auto* window = corvix::ImageCategoriesWindow::windowController();
    ASSERT_TRUE(window);
    // Sets a filter so that the picture shows the window with a filter in use.
    window->filterField()->setText("a");
    // The condition never holds, so this simply runs the UI for half a second to let the filtered
    // list be drawn; the result is ignored on purpose.
    runUiUntil([] { return false; }, platform::Seconds(0.5));
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picturePath(kPicture).string()), "PNG"));
    window->close();
    // The classifier is installed for the whole process, so it is taken out again once the window
    // is closed.
    corvix::installImageClassifier(nullptr);
}
