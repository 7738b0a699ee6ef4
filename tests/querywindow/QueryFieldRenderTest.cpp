// Renders the query row with a coloured query, a completion and a red word, and
// the examples view, to PNGs beside the test binary, for a person to look at.
// The pictures are taken on a real X server (Xvfb): the test starts itself
// again under xvfb-run.

#include "Corvix/querywindow/ExamplesView.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/stores/History.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

std::filesystem::path fieldPicture() { return buildDirectory() / "QueryField-coloured.png"; }
std::filesystem::path examplesPicture() { return buildDirectory() / "QueryField-examples.png"; }

class QueryFieldRender : public QueryWindowFixture {};

TEST_F(QueryFieldRender, ColouredQueryAndExamplesToPNG) {
    if (!isPictureRun()) {
        std::filesystem::remove(fieldPicture());
        std::filesystem::remove(examplesPicture());
        if (!startPictureRun("QueryFieldRender.ColouredQueryAndExamplesToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        if (HasFailure()) return;
        for (const auto& path : {fieldPicture(), examplesPicture()}) {
            QImage picture(QString::fromStdString(path.string()));
            ASSERT_FALSE(picture.isNull()) << path;
            EXPECT_GE(picture.width(), 600);
            std::cout << "picture: " << path.string() << "\n";
        }
        return;
    }

    window = openWindow();
    window->window()->resize(1000, 600);
    runUiUntil([&] { return window->window()->isVisible(); }, platform::Seconds(5));

    // The examples view: the first entry comes after 15 s and fades in over a second.
    advance(15.1);
    auto* examples = dynamic_cast<corvix::ExamplesView*>(window->window()->findChild<QWidget*>("examplesView"));
    ASSERT_TRUE(examples);
    runUiUntil([&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(examples->shownLabel()->graphicsEffect());
        return effect && effect->opacity() >= 0.999;
    }, platform::Seconds(5));
    pump();
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(examplesPicture().string()), "PNG"));

    // A query with a recognised command, an operator, a word no phrase knows
    // (red after the pause) and a completion drawn after the typed text.
    corvix::HistoryController::shared().addQuery("report : modified this month AND bigger than 5mb");
    advance(6);
    window->window()->resize(1400, 600);
    pump();
    typeQuery("report : zzqx OR is pdf modified th");
    advance(3.2);
    pump();
    ASSERT_TRUE(queryField().showsErrorColours());
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(fieldPicture().string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
