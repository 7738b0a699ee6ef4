// The image operations on real pixels, on threads other than the GUI thread.

#include "platform/image/ImageOperations.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <thread>

namespace imageops = platform::imageops;

namespace {

// The fill is needed as well as the colour's sake: a new QImage has uninitialized pixels.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Compares size and pixels with the template image, which resize and clip answer for an empty
// source.
bool isTemplate(const QImage& image) { return image == imageops::iconViewTemplate(); }

// Every case runs on a thread of its own: the operations keep no state and use
// nothing of the GUI thread.
template <class F>
void onAnotherThread(F&& check) {
    // Joining before the return keeps anything the check refers to alive while it runs. An ASSERT
    // inside the check leaves just that check.
    std::thread thread(std::forward<F>(check));
    thread.join();
}

// The smaller of the two ratios sets the scale: 300x200 into 60x30 gives 0.2 and 0.15, so the
// result is 45x30. A ratio above 1 leaves the size alone, and force fills the target whatever the
// proportions.
TEST(ImageOperations, ResizeShrinksInProportionAndNeverEnlarges) {
    onAnotherThread([] {
        const struct {
            QSize source;
            QSizeF target;
            bool force;
            QSize expected;
        } cases[] = {
            {{100, 50}, {40, 40}, false, {40, 20}}, {{20, 10}, {40, 40}, false, {20, 10}},
            {{100, 50}, {40, 40}, true, {40, 40}},  {{50, 100}, {40, 40}, false, {20, 40}},
            {{300, 200}, {60, 30}, false, {45, 30}},
        };
        for (const auto& [source, target, force, expected] : cases) {
            const QImage result = imageops::resize(filled(source.width(), source.height(), Qt::red), target, false, force);
            EXPECT_EQ(result.size(), expected) << source.width() << "x" << source.height();
            EXPECT_EQ(result.pixelColor(result.width() / 2, result.height() / 2), QColor(Qt::red));
        }
        EXPECT_TRUE(isTemplate(imageops::resize(QImage(), {40, 40}, false, false)));
        // A width of 0 counts as empty too, even when the size is forced.
        EXPECT_TRUE(isTemplate(imageops::resize(QImage(0, 10, QImage::Format_ARGB32), {40, 40}, false, true)));
    });
}

TEST(ImageOperations, FlippedResizeIsUpsideDown) {
    onAnotherThread([] {
        QImage source = filled(10, 10, Qt::blue);
        for (int x = 0; x < 10; ++x) source.setPixelColor(x, 0, Qt::red);  // the top row
        // Source and target have the same size, so no scaling blends the red row, and row 0 must
        // land on row 9.
        const QImage result = imageops::resize(source, {10, 10}, true, true);
        EXPECT_EQ(result.pixelColor(5, 9), QColor(Qt::red));
        EXPECT_EQ(result.pixelColor(5, 0), QColor(Qt::blue));
    });
}

TEST(ImageOperations, FrameClipAndVignette) {
    onAnotherThread([] {
        const QImage source = filled(40, 40, Qt::white);
        const QImage framed = imageops::addPrettyFrame(source);
        ASSERT_EQ(framed.size(), source.size());
        EXPECT_EQ(framed.pixelColor(0, 0).alpha(), 0);    // outside the outline
        EXPECT_EQ(framed.pixelColor(2, 20), QColor(142, 142, 147));  // the outline
        EXPECT_EQ(framed.pixelColor(4, 20).alpha(), 0);   // between outline and picture
        EXPECT_EQ(framed.pixelColor(20, 20), QColor(Qt::white));

        // A quarter of 40 columns is 10: column 5 lies inside and column 30 outside. The canvas
        // keeps its size and the rest turns transparent.
        const QImage clipped = imageops::clip(source, 0.25);
        ASSERT_EQ(clipped.size(), source.size());
        EXPECT_EQ(clipped.pixelColor(5, 20), QColor(Qt::white));
        EXPECT_EQ(clipped.pixelColor(30, 20).alpha(), 0);
        EXPECT_TRUE(isTemplate(imageops::clip(QImage(), 0.5)));

        QImage partly = source;
        // One transparent corner shows that the darkening does not paint where the picture has no
        // pixels.
        partly.setPixelColor(0, 0, Qt::transparent);
        const QImage vignetted = imageops::applyVignette(partly);
        ASSERT_EQ(vignetted.size(), source.size());
        EXPECT_EQ(vignetted.pixelColor(20, 20), QColor(Qt::white));
        EXPECT_LT(vignetted.pixelColor(1, 1).lightness(), 128);
        EXPECT_EQ(vignetted.pixelColor(0, 0).alpha(), 0);
        // A null image stays null here, unlike in resize and clip, which answer the template.
        EXPECT_TRUE(imageops::applyVignette(QImage()).isNull());
    });
}

}  // namespace
