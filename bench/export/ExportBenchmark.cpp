// How fast a window's 100,000 results are exported: the rows of the results
// topic (names of a home folder, sizes, dates over ten years), each with a size
// and a kind text as the model holds them after their details were loaded,
// written by ResultsExporter::exportResults() as CSV and as Text. One iteration
// formats every line, writes it to a new file beside the destination in blocks
// of 64 KiB, flushes it to disk (fsync), closes and renames it over the old one.
//
// The references in the same run write the very bytes of the CSV export,
// formatted beforehand, through stdio (fwrite into its buffer, fclose): once as
// they stand, and once with fflush and fsync before the close, so that the
// exporter's own cost (formatting, escaping, ISO dates) shows apart from the
// disk's.
//
// The files go to $QUORVEL_BENCH_DIR when set, else to a new folder in the
// system's temporary folder.

#include "bench/results/HomeFolderResults.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/views/ResultsExporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr int kRows = 100'000;

const std::vector<UINodePtr>& rows() {
    static const std::vector<UINodePtr> made = [] {
        static const char* kinds[] = {"PDF document", "JPEG image", "Plain text document", "Folder", "CSV document"};
        std::vector<UINodePtr> nodes;
        int i = 0;
        for (auto& result : benchmarks::homeFolderResults(kRows)) {
            const auto size = result.size;
            auto node = UINode::make(std::move(result), nullptr);
            auto details = *node->dynamic();
            details.totalSize = size;
            details.displayKind = kinds[i++ % 5];
            node->changed(std::move(details));
            nodes.push_back(std::move(node));
        }
        return nodes;
    }();
    return made;
}

const std::filesystem::path& outputFolder() {
    static const std::filesystem::path folder = [] {
        if (const char* chosen = std::getenv("QUORVEL_BENCH_DIR")) return std::filesystem::path(chosen);
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-export-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::size_t exportedBytes(ResultsExporter::Format format) {
    std::error_code error;
    return static_cast<std::size_t>(
        std::filesystem::file_size(outputFolder() / (std::string("Results.") + std::string(ResultsExporter::fextension(format))), error));
}

void exportAs(benchmark::State& state, ResultsExporter::Format format) {
    const auto& nodes = rows();
    const auto output = outputFolder() / (std::string("Results.") + std::string(ResultsExporter::fextension(format)));
    for (auto _ : state) {
        if (const auto failure = ResultsExporter::exportResults(format, nodes, output)) {
            state.SkipWithError(failure->fullDescription().c_str());
            return;
        }
    }
    state.counters["rows"] = kRows;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * exportedBytes(format)));
}

void exportCSV(benchmark::State& state) { exportAs(state, ResultsExporter::Format::csv); }
BENCHMARK(exportCSV)->Unit(benchmark::kMillisecond)->UseRealTime();

void exportText(benchmark::State& state) { exportAs(state, ResultsExporter::Format::text); }
BENCHMARK(exportText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CSV export's bytes, made once.
const std::string& csvBytes() {
    static const std::string bytes = [] {
        std::string out;
        ResultsExporter::appendHeader(ResultsExporter::Format::csv, out);
        for (const auto& node : rows()) ResultsExporter::appendRow(ResultsExporter::Format::csv, *node, out);
        return out;
    }();
    return bytes;
}

void plainWrite(benchmark::State& state, bool toDisk) {
    const auto& bytes = csvBytes();
    const auto output = outputFolder() / "Plain.csv";
    for (auto _ : state) {
        std::FILE* file = std::fopen(output.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot open the reference file");
            return;
        }
        // Line by line, as a simple exporter would hand them to stdio.
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t end = bytes.find('\n', start) + 1;
            std::fwrite(bytes.data() + start, 1, end - start, file);
            start = end;
        }
        if (toDisk) {
            std::fflush(file);
            ::fsync(fileno(file));
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void referencePlainBufferedWrite(benchmark::State& state) { plainWrite(state, false); }
BENCHMARK(referencePlainBufferedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void referencePlainBufferedWriteWithFsync(benchmark::State& state) { plainWrite(state, true); }
BENCHMARK(referencePlainBufferedWriteWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    rows();  // made before the timing starts
    std::printf("writing to %s\n", outputFolder().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!std::getenv("QUORVEL_BENCH_DIR")) std::filesystem::remove_all(outputFolder());
    return 0;
}
