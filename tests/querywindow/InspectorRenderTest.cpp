// Renders a search window with its inspector beside the results to a PNG beside
// the test binary, for a person to look at, on a real X server (Xvfb).

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/inspector/views/InspectorView.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <sys/xattr.h>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

// Names the file through which two runs of the same test meet. The outer run deletes it, starts
// the picture run on a display and then loads the file to check it. The picture run builds a
// folder, opens the window, waits for each part of the inspector to be ready and saves the grabbed
// window here.
std::filesystem::path picturePath() { return buildDirectory() / "QueryWindow-inspector.png"; }

class InspectorRender : public QueryWindowFixture {};

TEST_F(InspectorRender, WindowWithInspectorToPNG) {
    if (!isPictureRun()) {
        // Without this, a picture left by an earlier run could pass the checks below.
        std::filesystem::remove(picturePath());
        if (!startPictureRun("InspectorRender.WindowWithInspectorToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        // Failures recorded while the picture run was started are reported already; a missing
        // picture would only add another.
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        // The picture run asks for a width of 1200, so the lower bound leaves room for a display
        // that grants less.
        EXPECT_GE(picture.width(), 900);
        std::cout << "inspector picture: " << picturePath().string() << "\n";
        return;
    }

    // The picture run: a folder with a picture, shown as a list, the picture selected.
    TemporaryDirectory shown(buildDirectory());
    QImage image(1280, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 800);
    gradient.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    gradient.setColorAt(1, QColor(0xf6, 0xad, 0x55));
    painter.fillRect(image.rect(), gradient);
    // Ends the painting before the image is saved, while the painter is still in scope.
    painter.end();
    const auto picture = shown.path() / "Harbour at dusk.png";
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    // Two tags in one attribute, separated by a comma; the size passed on leaves out the ending
    // null.
    const std::string tags = "Blue,Holiday";
    ::setxattr(picture.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0);  // shown where the disk keeps them
    shown.write("Packing list.txt", "passport\ncharger\n");
    shown.write("Itinerary.md", "# Day 1\n");

    // Has to be set before the window opens, as a new window takes its inspector flag from here.
    corvix::Preferences::defaults().set("inspectorShouldShow", true);
    openWindow();
    content().viewAsListAction();
    content().showContentsOfDirectory(platform::URL::fileURL(shown.path().string(), true));
    // The picture and the two text files written above.
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 3; }));
    window->window()->resize(1200, 700);
    // The result is not checked: after five seconds the run goes on either way.
    runUiUntil([&] { return window->window()->isVisible(); }, platform::Seconds(5));
    selectRows({"Harbour at dusk.png"});
    pump();
    auto& model = *content().inspectorViewModel();
    // The item can be shown before its dimensions are known, so the wait asks for both.
    ASSERT_TRUE(runUiUntil([&] {
        const auto* item = std::get_if<corvix::InspectorViewModel::Item>(&model.state());
        return item && item->dimensions;
    }));
    // The hashes are asked for explicitly here, and only once the item is in place.
    model.computeHashes();
    ASSERT_TRUE(runUiUntil([&] { return std::holds_alternative<corvix::InspectorViewModel::Done>(model.hashState()); }));
    // A grab holds only what is drawn at that moment, so the preview has to be loaded first.
    ASSERT_TRUE(runUiUntil([&] { return content().view()->inspector()->isPreviewLoaded(); }));
    pump();
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picturePath().string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
