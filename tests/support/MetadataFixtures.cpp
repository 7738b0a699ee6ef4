/*
 * Builds PDF, PNG and JPEG files in memory as byte strings and writes each out in one go. The PDF
 * path escapes the texts, places them in a fixed list of objects, and lets pdfWithObjects() note
 * where each object lands for the cross-reference table. The PNG and JPEG paths append big-endian
 * fields one after another, so the order of the calls is the file layout. Lengths and offsets
 * written early must agree with what is appended later.
 */
#include "tests/support/MetadataFixtures.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace quorvel::testing {
namespace {

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // A bare file name has no parent, and create_directories() would be given an empty path.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write fixture " + path.string());
}

// Escapes by putting a backslash before each special character: a(b becomes (a\(b).
std::string pdfString(const std::string& text) {
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + ")";
}

// Writes the highest byte first: 13 in 4 bytes shifts by 24, 16, 8 and 0 and gives 00 00 00 0D.
// Bits above the requested width are dropped.
void putBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}

}  // namespace

std::string pdfWithObjects(const std::vector<std::string>& objects, const std::string& trailerEntries) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // The offset is taken before the object is appended, so it points at the first digit of "N
        // 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the head of the free list that the format demands, so the table and /Size count
    // one more than the objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char line[32];
        // A table entry must be exactly 20 bytes, since readers find entry N by multiplying: 10
        // digits, 5 digits, the letter, three spaces and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerEntries +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void writePdf(const std::filesystem::path& path, const PdfInfo& info) {
    const std::string content = "BT /F1 24 Tf 72 700 Td " + pdfString(info.pageText) + " Tj ET";
    // The position in this list is the object number, and the references rely on it: the page (3)
    // names its content as 5 and its font as 6, and the trailer names 4 as the information. Moving
    // an entry means changing those numbers.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Title " + pdfString(info.title) + " /Author " + pdfString(info.author) + " /Subject " +
            pdfString(info.subject) + " /Keywords " + pdfString(info.keywords) +
            " /Creator (Quorvel tests) /Producer (Quorvel fixture writer) >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    writeBytes(path, pdfWithObjects(objects, "/Info 4 0 R"));
}

void writePngHeader(const std::filesystem::path& path, unsigned width, unsigned height, bool alpha) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // The chunk length counts the data only: 4 + 4 for the size, then 5 single bytes.
    putBigEndian(png, 13, 4);
    png += "IHDR";
    putBigEndian(png, width, 4);
    putBigEndian(png, height, 4);
    png.push_back(char(8));                // bit depth
    png.push_back(char(alpha ? 6 : 2));    // colour type: RGBA or RGB
    png.append(3, '\0');                   // compression, filter, interlace
    png.append(4, '\0');                   // CRC (readers of the header do not check it)
    writeBytes(path, png);
}

void writeJpeg(const std::filesystem::path& path, unsigned width, unsigned height, const std::string& make,
               const std::string& model) {
    // TIFF block, big-endian: header, IFD0 with Make and Model, strings after it.
    std::string tiff = "MM";
    putBigEndian(tiff, 42, 2);
    putBigEndian(tiff, 8, 4);
    const std::uint32_t entries = 2;
    // Offsets count from the "MM": 8 header bytes, 2 for the entry count, 2 entries of 12 and 4
    // for the next-IFD link put the strings at 38. A make of "Camera" takes 7 bytes with its NUL,
    // so the model starts at 45.
    const std::uint32_t stringsStart = 8 + 2 + entries * 12 + 4;
    const std::string makeText = make + '\0';
    const std::string modelText = model + '\0';
    putBigEndian(tiff, entries, 2);
    auto entry = [&](std::uint32_t tag, const std::string& text, std::uint32_t offset) {
        putBigEndian(tiff, tag, 2);
        putBigEndian(tiff, 2, 2);  // ASCII
        putBigEndian(tiff, std::uint32_t(text.size()), 4);
        putBigEndian(tiff, offset, 4);
    };
    entry(0x010F, makeText, stringsStart);
    entry(0x0110, modelText, stringsStart + std::uint32_t(makeText.size()));
    putBigEndian(tiff, 0, 4);  // no next IFD
    tiff += makeText + modelText;

    std::string jpeg = "\xFF\xD8";
    jpeg += "\xFF\xE1";
    // The segment length includes its own 2 bytes and the 6 of the Exif mark, but not the FF E1
    // marker.
    putBigEndian(jpeg, std::uint32_t(2 + 6 + tiff.size()), 2);
    // The explicit length keeps the two NULs, at which a plain literal would end.
    jpeg += std::string("Exif\0\0", 6) + tiff;
    jpeg += "\xFF\xC0";
    // 17 is 2 for the length itself, 1 for the precision, 2 + 2 for the size, 1 for the component
    // count and 3 components of 3 bytes.
    putBigEndian(jpeg, 17, 2);
    jpeg.push_back(char(8));
    // The frame header puts height before width, the reverse of the PNG header.
    putBigEndian(jpeg, height, 2);
    putBigEndian(jpeg, width, 2);
    jpeg.push_back(char(3));
    for (int component = 1; component <= 3; ++component) {
        jpeg.push_back(char(component));
        jpeg.push_back(char(0x11));
        jpeg.push_back(char(0));
    }
    jpeg += "\xFF\xD9";
    writeBytes(path, jpeg);
}

}  // namespace quorvel::testing
