// Extraction throughput: plain text and HTML in MB/s (text and word counts),
// PDF in pages/s beside pdftotext on the same file, and OCR in pages/s. Makes
// its files in a temporary folder, reads each once to warm the cache, then
// reports the best of three runs.
//   textextraction_bench [megabytes of text, default 64] [PDF pages, default 200]

#include "Corvix/textextraction/Wordsift.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Generates its own input files, hands them to one shared engine, and turns the best time of each
// measure into a throughput figure. The writers draw from generators with fixed seeds, so the
// workload does not vary from run to run. Files must exist before the first measurement and stay
// until the table is printed, because the rates read their sizes again. The environment declared
// here is passed on to the external tool that serves as the PDF reference.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kVocabulary{
    "invoice", "total", "amount", "report", "quarterly", "harbour", "office", "meeting", "agenda", "budget",
    "café", "naïve", "Straße", "résumé", "delivery", "schedule", "customer", "contract", "payment", "the",
    "and", "of", "to", "in", "for", "with", "on", "at", "by", "from"};

// Advances the caller's generator, so the text depends on all draws made before it. The
// distribution includes both ends, hence the size minus one.
std::string sentence(std::mt19937& random, int words) {
    std::uniform_int_distribution<std::size_t> pick(0, kVocabulary.size() - 1);
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += kVocabulary[pick(random)];
    }
    return text + ".";
}

// Stops after the first line that reaches the target, so the body overshoots by less than one
// line. The HTML head and closing tags are not counted.
void writeText(const fs::path& path, std::size_t bytes, bool html) {
    std::mt19937 random(42);
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    if (html) out << "<!DOCTYPE html><html><head><title>Bench</title><style>p{margin:0}</style></head><body>\n";
    while (written < bytes) {
        std::string line = sentence(random, 12);
        // The bold word comes from the byte count, not the generator: at 0 written bytes it is
        // "invoice". The sentences therefore follow the same sequence as in the plain text file.
        if (html) line = "<div><p>" + line + " <b>" + kVocabulary[written % kVocabulary.size()] + "</b></p></div>";
        line += '\n';
        out << line;
        written += line.size();
    }
    if (html) out << "</body></html>\n";
}

// With outlined set, glyphs are drawn as filled shapes and the page holds no text to extract, so
// only OCR can read its words.
void writePDF(const fs::path& path, int pages, bool outlined) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    // At 72 dots per inch one painter unit is one point, so the coordinates below fit the 612 by
    // 792 page directly.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
    // Declared after the writer and so destroyed before it, which completes the PDF before the
    // caller measures or reads it.
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(outlined ? 28 : 11);
    painter.setFont(font);
    std::mt19937 random(7);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        const int lines = outlined ? 20 : 55;
        for (int line = 0; line < lines; ++line) {
            const QString text = QString::fromStdString(sentence(random, outlined ? 5 : 12));
            // The last baseline stays on the page: 40 + 54 * 13 = 742 for text, 40 + 19 * 36 = 724
            // for outlines.
            const int y = 40 + line * (outlined ? 36 : 13);
            if (outlined) {
                QPainterPath outline;
                outline.addText(30, y, font, text);
                painter.fillPath(outline, Qt::black);
            } else {
                painter.drawText(30, y, text);
            }
        }
    }
}

// Calls run once more than repeats, so anything it accumulates is added four times by default.
double bestSeconds(const std::function<void()>& run, int repeats = 3) {
    run();  // warm the page cache and the engine's tables
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Needs at least the program name, which is looked up in PATH. False covers a failed start, a
// death by signal and a non-zero exit code.
bool runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow the strings in arguments, which outlive the spawn call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting here makes a timed call cover the child's whole run.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

platform::URL url(const fs::path& path) { return platform::URL::fileURL(path.string(), false); }

// Decimal megabytes, while main sizes its files in binary ones: 64 << 20 is 67,108,864 bytes,
// shown as about 67.1 MB.
double megabytes(const fs::path& path) { return static_cast<double>(fs::file_size(path)) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform on construction. A value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    // Read after Qt has removed the options it recognises from argv.
    const std::size_t textMegabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int pdfPages = argc > 2 ? std::atoi(argv[2]) : 200;
    const int ocrPages = 4;

    const fs::path folder = fs::temp_directory_path() / ("textextraction-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path text = folder / "words.txt";
    const fs::path html = folder / "page.html";
    const fs::path pdf = folder / "document.pdf";
    const fs::path scanned = folder / "scanned.pdf";
    writeText(text, textMegabytes << 20, false);
    // A quarter of the text size: 16 for the default 64.
    writeText(html, (textMegabytes / 4) << 20, true);
    writePDF(pdf, pdfPages, false);
    writePDF(scanned, ocrPages, true);
    std::printf("files: %.1f MB text, %.1f MB HTML, %d-page PDF (%.1f MB), %d pages for OCR; warm cache, best of 3\n",
                megabytes(text), megabytes(html), pdfPages, megabytes(pdf), ocrPages);

    corvix::Wordsift engine;
    // Collects every result's size and is printed at the end, so the extraction work has a visible
    // use.
    std::size_t sink = 0;

    const double textSeconds = bestSeconds([&] {
        const auto result = engine.importFileText(url(text), false, INT64_MAX, false, {}, {});
        sink += result ? result->text->size() : 0;
    });
    const double textCountSeconds = bestSeconds([&] { sink += engine.wordsInFile(url(text), false, {}, {}).size(); });
    const double htmlSeconds = bestSeconds([&] {
        const auto result = engine.importFileText(url(html), false, INT64_MAX, false, {}, {});
        sink += result ? result->text->size() : 0;
    });
    const double htmlCountSeconds = bestSeconds([&] { sink += engine.wordsInFile(url(html), false, {}, {}).size(); });

    // The PDF importer writes a progress line per page; keep them out of the table.
    std::fflush(stdout);
    // Output buffered earlier had to be flushed first, or it would follow the descriptor to
    // /dev/null.
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    const double pdfSeconds = bestSeconds([&] {
        const auto result = engine.importFileText(url(pdf), false, INT64_MAX, false, {}, {});
        sink += result ? result->text->size() : 0;
    });
    const double pdfCountSeconds = bestSeconds([&] { sink += engine.wordsInFile(url(pdf), false, {}, {}).size(); });
    // One warm-up and one timed run, so the scanned pages are recognised twice.
    const double ocrSeconds = bestSeconds(
        [&] { sink += engine.wordsInFile(url(scanned), true, {}, {}).size(); }, 1);
    // Progress lines still in the buffer must leave before stdout is restored, or they would
    // appear in the table.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(devNull);
    close(savedStdout);

    const std::string pdftotextOut = (folder / "pdftotext.txt").string();
    // An untimed probe, so a missing tool skips the measurement.
    bool havePdftotext = runTool({"pdftotext", pdf.string(), pdftotextOut});
    // These times include starting a process, which the engine's do not. The 0 is never a divisor,
    // since the row is printed only if the tool succeeded.
    const double pdftotextSeconds =
        havePdftotext ? bestSeconds([&] { havePdftotext = runTool({"pdftotext", pdf.string(), pdftotextOut}); }) : 0;

    std::printf("%-34s %12s\n", "measure", "figure");
    std::printf("%-34s %9.1f MB/s\n", "plain text, text", megabytes(text) / textSeconds);
    std::printf("%-34s %9.1f MB/s\n", "plain text, word counts", megabytes(text) / textCountSeconds);
    std::printf("%-34s %9.1f MB/s\n", "HTML, text", megabytes(html) / htmlSeconds);
    std::printf("%-34s %9.1f MB/s\n", "HTML, word counts", megabytes(html) / htmlCountSeconds);
    std::printf("%-34s %9.1f pages/s\n", "PDF, text", pdfPages / pdfSeconds);
    std::printf("%-34s %9.1f pages/s\n", "PDF, word counts", pdfPages / pdfCountSeconds);
    if (havePdftotext) std::printf("%-34s %9.1f pages/s\n", "pdftotext (same PDF)", pdfPages / pdftotextSeconds);
    else std::printf("%-34s %12s\n", "pdftotext (same PDF)", "not installed");
    std::printf("%-34s %9.2f pages/s\n", "PDF with OCR, word counts (1 run)", ocrPages / ocrSeconds);
    std::printf("(checksum %zu)\n", sink);
    fs::remove_all(folder);
    return 0;
}
