// Makes a reproducible corpus of documents for the index build benchmark: plain
// text, HTML and one-page PDFs (written by hand, text in Helvetica), in folders of
// 50 files. Each document holds 150 to 450 words drawn with Zipf frequencies from
// a vocabulary of 50,000 made-up words, so a few words are in nearly every
// document and most in a handful, as in real text. The same size and seed always
// give the same corpus.
//
//   contentindex_build_corpus FOLDER [FILES] [SEED]
//
// Of every ten files, five are plain text, three HTML and two PDF.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kVocabulary = 50000;
constexpr int kFilesPerFolder = 50;

// The standard fixes mt19937_64's numbers for a seed: the same corpus everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    int between(int low, int high) { return low + static_cast<int>(engine_() % static_cast<std::uint64_t>(high - low + 1)); }

private:
    std::mt19937_64 engine_;
};

// Word i of the vocabulary: syllables spelling i in base 60, at least two.
std::string vocabularyWord(int i) {
    static const char* const consonants[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t"};
    static const char* const vowels[] = {"a", "e", "i", "o", "u"};
    std::string word;
    int rest = i;
    int syllables = 0;
    do {
        const int syllable = rest % 60;
        rest /= 60;
        word += consonants[syllable / 5];
        word += vowels[syllable % 5];
        ++syllables;
    } while (rest > 0 || syllables < 2);
    return word;
}

class Zipf {
public:
    explicit Zipf(int size) : cumulative_(static_cast<std::size_t>(size)) {
        double sum = 0;
        for (int rank = 0; rank < size; ++rank) {
            sum += 1.0 / (rank + 1);
            cumulative_[static_cast<std::size_t>(rank)] = sum;
        }
        for (double& value : cumulative_) value /= sum;
    }
    int draw(Random& random) const {
        const auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), random.unit());
        return static_cast<int>(std::min<std::ptrdiff_t>(found - cumulative_.begin(), std::ssize(cumulative_) - 1));
    }

private:
    std::vector<double> cumulative_;
};

std::vector<std::string> lines(const std::vector<std::string>& vocabulary, const Zipf& zipf, Random& random) {
    const int words = random.between(150, 450);
    std::vector<std::string> result;
    std::string line;
    for (int w = 0; w < words; ++w) {
        if (!line.empty()) line += ' ';
        line += vocabulary[static_cast<std::size_t>(zipf.draw(random))];
        if ((w + 1) % 12 == 0) {
            result.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) result.push_back(std::move(line));
    return result;
}

void writeText(const fs::path& path, const std::vector<std::string>& text) {
    std::ofstream out(path);
    for (const auto& line : text) out << line << '\n';
}

void writeHTML(const fs::path& path, const std::vector<std::string>& text) {
    std::ofstream out(path);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << text.front().substr(0, 20)
        << "</title></head>\n<body>\n";
    for (std::size_t i = 0; i < text.size(); ++i) {
        out << (i % 4 == 0 ? "<h2>" : "<p>") << text[i] << (i % 4 == 0 ? "</h2>\n" : "</p>\n");
    }
    out << "</body></html>\n";
}

// A one-page PDF with the lines as text, its cross-reference table counted out.
void writePDF(const fs::path& path, const std::vector<std::string>& text) {
    std::string content = "BT /F1 10 Tf 14 TL 50 760 Td\n";
    for (const auto& line : text) content += "(" + line + ") Tj T*\n";  // the words hold no parentheses
    content += "ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [FILES] [SEED]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 5000;
    Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 17);

    std::vector<std::string> vocabulary;
    vocabulary.reserve(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) vocabulary.push_back(vocabularyWord(i));
    const Zipf zipf(kVocabulary);

    for (int n = 0; n < files; ++n) {
        const fs::path subfolder = folder / ("folder" + std::to_string(n / kFilesPerFolder));
        fs::create_directories(subfolder);
        const auto text = lines(vocabulary, zipf, random);
        const std::string name = "document" + std::to_string(n);
        switch (n % 10) {
        case 0: case 1: case 2: case 3: case 4: writeText(subfolder / (name + ".txt"), text); break;
        case 5: case 6: case 7: writeHTML(subfolder / (name + ".html"), text); break;
        default: writePDF(subfolder / (name + ".pdf"), text); break;
        }
    }
    std::printf("%d documents in %s\n", files, folder.c_str());
    return 0;
}
