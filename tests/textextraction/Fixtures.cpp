#include "tests/textextraction/Fixtures.h"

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
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "textextraction";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

QFont largeFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    return font;
}

}  // namespace

void writePDF(const std::filesystem::path& path, const std::vector<PDFPage>& pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setResolution(72);  // painter units are points
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const auto pageSize = [](const PDFPage& page) {
        return QPageSize(QSizeF(page.widthPoints, page.heightPoints), QPageSize::Point);
    };
    if (!pages.empty()) writer.setPageSize(pageSize(pages.front()));
    QPainter painter(&writer);
    const QFont font = largeFont();
    painter.setFont(font);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pageSize(pages[i]));
            writer.newPage();
        }
        int y = 80;
        for (const std::string& line : pages[i].textLayer) {
            painter.drawText(40, y, QString::fromStdString(line));
            y += 70;
        }
        for (const std::string& line : pages[i].outlined) {
            QPainterPath outline;
            outline.addText(40, y, font, QString::fromStdString(line));
            painter.fillPath(outline, Qt::black);
            y += 70;
        }
    }
    painter.end();
}

void writeEmptyPagePDF(const std::filesystem::path& path, const std::string& mediaBox) {
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] >>"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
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
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

}  // namespace textextraction::testing
