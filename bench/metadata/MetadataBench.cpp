// Times metadata queries over a tree it makes in a temporary folder, beside
// find(1) answering the same question on the same tree in the same run.
//   metadata_bench [folders, default 2000] [files per folder, default 100] [PDFs, default 300]

#include "platform/metadata/MetadataQuery.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the work three times and keeps the shortest time in seconds. A callback that reports a
// count must therefore assign it, as those in main do; adding would count every hit three times.
double bestOfThree(const std::function<void()>& run) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Returns the number of items that match under root. A text that does not parse ends the whole
// program, as no figure could be given for it.
std::size_t runQuery(const std::string& text, const fs::path& root) {
    auto predicate = platform::MetadataPredicate::parse(text);
    if (!predicate) {
        std::fprintf(stderr, "bad predicate: %s\n", text.c_str());
        std::exit(1);
    }
    // Declared before the query, so it is destroyed after it: the callback holds a reference to
    // this count. Being atomic, it can take batches from several threads.
    std::atomic<std::size_t> found = 0;
    platform::MetadataQuery query(std::move(*predicate), {root.string()});
    query.start([&](std::vector<platform::MetadataItem>&& items) { found += items.size(); }, [] {});
    // The count is final only after this wait, which also puts the whole search inside the
    // caller's timing.
    query.waitUntilDone();
    return found;
}

// Runs find with the arguments, its output to /dev/null.
void runFind(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    // execvp looks the program up on PATH by the first argument. Should that fail, the child
    // leaves through _exit, so it never runs on into the parent's benchmark code.
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        // The pointers borrow the strings in `arguments`, and the null pointer added at the end is
        // how execvp finds the end of the list.
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Waiting here makes the measured time cover starting the process as well as its search.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Writes a small PDF of four objects with a title and an author. One in ten is by Joe Smith, so
// the default 300 files give 30 matches for the author query.
void writePdf(const fs::path& path, int index) {
    const std::string author = index % 10 == 0 ? "Joe Smith" : "Ann Other";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Title (Report " + std::to_string(index) + ") /Author (" + author + ") >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t object = 0; object < 4; ++object) {
        // The cross-reference table needs the byte position at which each object starts; the first
        // is 9, just after the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(object + 1) + " 0 obj\n" + objects[object] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Five entries for four objects, because entry 0 is the head of the free list.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, the space before the newline included, since
        // readers find entries by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // Root and Info name objects by their place in `objects`: 1 is the catalog, 4 the title and
    // author. Reordering that array means changing these numbers and the references inside it.
    pdf += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int filesPerFolder = argc > 2 ? std::atoi(argv[2]) : 100;
    const int pdfs = argc > 3 ? std::atoi(argv[3]) : 300;

    const fs::path root = fs::temp_directory_path() / ("metadata-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (int folder = 0; folder < folders; ++folder) {
        // Fifty folders share a parent: folder 120 becomes d2/f120.
        const fs::path dir = root / ("d" + std::to_string(folder / 50)) / ("f" + std::to_string(folder));
        fs::create_directories(dir);
        // Names and sizes follow from the file number, so the hits can be foretold. With 100 files
        // per folder, numbers 0 and 97 are invoices, ten end in .md, and 87 to 99 are larger than
        // 2000 bytes (87 * 23 = 2001).
        for (int file = 0; file < filesPerFolder; ++file) {
            const std::string name =
                (file % 97 == 0 ? "Invoice-" : "note-") + std::to_string(file) + (file % 10 == 0 ? ".md" : ".txt");
            std::ofstream(dir / name) << std::string(static_cast<std::size_t>(file * 23 % 4000), 'x');
        }
    }
    fs::create_directories(root / "pdfs");
    for (int index = 0; index < pdfs; ++index) writePdf(root / "pdfs" / ("r" + std::to_string(index) + ".pdf"), index);
    // Counts the plain files only, neither folders nor PDFs; the rates below are based on it.
    const double entries = double(folders) * filesPerFolder;
    // Goes over the tree once before anything is timed; its count is dropped.
    runQuery(R"(kMDItemFSName == "warm")", root);

    std::size_t nameHits = 0;
    const double name = bestOfThree([&] { nameHits = runQuery(R"(kMDItemFSName like[cd] "*invoice*")", root); });
    // -iname ignores letter case as like[cd] does, so both find the names that begin with
    // "Invoice-".
    const double findName = bestOfThree([&] { runFind({"find", root.string(), "-iname", "*invoice*"}); });
    std::size_t sizeHits = 0;
    const double size = bestOfThree([&] { sizeHits = runQuery("kMDItemFSSize > 2000", root); });
    const double findSize = bestOfThree([&] { runFind({"find", root.string(), "-size", "+2000c"}); });
    std::size_t typeHits = 0;
    const double type = bestOfThree([&] { typeHits = runQuery("kMDItemContentType == 'text/markdown'", root); });
    std::size_t authorHits = 0;
    // Searches the PDF folder alone, so the rate printed for it is in PDFs, not in entries of the
    // whole tree.
    const double author = bestOfThree([&] { authorHits = runQuery(R"(kMDItemAuthors like[cd] "*smith*")", root / "pdfs"); });

    std::printf("tree: %d folders, %.0f files, %d PDFs in %s\n", folders, entries, pdfs, root.c_str());
    // Seconds become milliseconds, and the rate is in millions: 200,000 entries in 0.1 s print as
    // 100.0 ms and 2.0 M entries/s.
    std::printf("name  like[cd] \"*invoice*\": %7.1f ms (%zu hits, %.1f M entries/s)   find -iname: %7.1f ms\n",
                name * 1e3, nameHits, entries / name / 1e6, findName * 1e3);
    std::printf("size  > 2000:               %7.1f ms (%zu hits, %.1f M entries/s)   find -size:  %7.1f ms\n",
                size * 1e3, sizeHits, entries / size / 1e6, findSize * 1e3);
    std::printf("type  == 'text/markdown':   %7.1f ms (%zu hits, %.1f M entries/s)\n", type * 1e3, typeHits,
                entries / type / 1e6);
    std::printf("PDF authors like \"*smith*\": %7.1f ms (%zu hits, %.0f PDFs/s)\n", author * 1e3, authorHits,
                pdfs / author);
    fs::remove_all(root);
    return 0;
}
