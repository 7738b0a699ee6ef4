/*
 * Writes the PDF and image files that text extraction tests read, mostly by drawing lines of text
 * with Qt's painter in one shared font. Being linked in is enough to register a GUI application
 * with gtest; it exists only while the tests run, so the drawing functions have to be called from
 * inside a test.
 */
#include "tests/textextraction/Fixtures.h"

#include "tests/support/MetadataFixtures.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace textextraction::testing {
namespace {

// The painter needs a GUI application for its fonts; the offscreen platform
// serves without a display.
class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    // Ends the application while main() is still running, not during static destruction.
    void TearDown() override { application_.reset(); }

private:
    // QGuiApplication keeps references to these, so they are members, declared before it in order
    // to outlive it.
    int argc_ = 1;
    char name_[16] = "textextraction";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

// gtest takes ownership of the environment; the variable exists only so that its initializer runs
// before main().
[[maybe_unused]] ::testing::Environment* const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

QFont largeFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    return font;
}

}  // namespace

// Lines of textLayer are stored as text; outlined lines only look like text on the page.
void writePDF(const std::filesystem::path& path, const std::vector<PDFPage>& pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setResolution(72);  // painter units are points
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const auto pageSize = [](const PDFPage& page) {
        return QPageSize(QSizeF(page.widthPoints, page.heightPoints), QPageSize::Point);
    };
    // The painter opens the first page, so its size must be set before; later sizes take effect
    // with newPage().
    if (!pages.empty()) writer.setPageSize(pageSize(pages.front()));
    QPainter painter(&writer);
    const QFont font = largeFont();
    painter.setFont(font);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pageSize(pages[i]));
            writer.newPage();
        }
        // Both loops share y: with two text lines at 80 and 150, the first outlined line lands at
        // 220.
        int y = 80;
        for (const std::string& line : pages[i].textLayer) {
            painter.drawText(40, y, QString::fromStdString(line));
            y += 70;
        }
        for (const std::string& line : pages[i].outlined) {
            // A filled path leaves only shapes in the file, with no characters to extract.
            QPainterPath outline;
            outline.addText(40, y, font, QString::fromStdString(line));
            painter.fillPath(outline, Qt::black);
            y += 70;
        }
    }
    painter.end();
}

void writeEmptyPagePDF(const std::filesystem::path& path, const std::string& mediaBox) {
    // References such as "2 0 R" count places in this list from 1, so the order matters.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] >>"};
    std::ofstream(path, std::ios::binary) << quorvel::testing::pdfWithObjects(objects);
}

void writeImage(const std::filesystem::path& path, const std::vector<std::string>& lines, ImageOptions options) {
    QImage image(options.width, options.height, QImage::Format_ARGB32);
    image.fill(options.transparentBackground ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(largeFont());
    int y = 70;
    for (const std::string& line : lines) {
        painter.drawText(30, y, QString::fromStdString(line));
        y += 70;
    }
    painter.end();
    // A fatal assertion returns from this function only; the calling test goes on, marked as
    // failed.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

}  // namespace textextraction::testing
