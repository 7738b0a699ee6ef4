// The helper of the content-search benchmark (see README.md):
//
//   contentsearch_bench corpus FOLDER [FILES] [SEED]
//       makes a reproducible corpus of plain-text files in folders of 50: each
//       holds 150 to 450 words drawn with Zipf frequencies from 50,000 made-up
//       words; prints the files made and a word that is in about 12% of them.
//   contentsearch_bench index FOLDER
//       builds a content index of FOLDER (document words on) through the real
//       text-extraction service, lists it in the settings of $XDG_CONFIG_HOME
//       and turns the use of indexes on, as adding a folder in the settings does;
//       prints the build time.
//   contentsearch_bench bigfile FILE MEGABYTES random|words [SEED]
//       writes one large file: random bytes from a seeded generator, or the
//       corpus's words (ASCII, Zipf frequencies) separated by blanks.
//   contentsearch_bench extract FOLDER THREADS
//       reads every file of FOLDER but plain text (.txt) with the extraction
//       engine in this process on THREADS threads, five times, printing each
//       time: the documents' cost with no service, requests or search.
//
// The searches themselves are run by quorvel-find, as a user's search runs.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "bench/MadeUpWords.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/textextraction/Wordsift.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kVocabulary = 50000;
constexpr int kFilesPerFolder = 50;
constexpr int kProbeRank = 400;  // a word of this rank is in about 12% of the files

// A made-up word for a rank: letters from the rank's digits in base 20, so each
// rank has its own word and none is a part of another of the same length.
std::string wordFor(int rank) { return bench::madeUpWord(rank, 'x'); }

int makeCorpus(const fs::path& folder, int files, unsigned seed) {
    std::mt19937_64 random(seed);
    bench::ZipfRanks ranks(kVocabulary);
    std::uniform_int_distribution<int> length(150, 450);
    for (int file = 0; file < files; ++file) {
        const fs::path directory = folder / ("folder" + std::to_string(file / kFilesPerFolder));
        fs::create_directories(directory);
        std::ofstream out(directory / ("document" + std::to_string(file) + ".txt"));
        const int words = length(random);
        for (int i = 0; i < words; ++i) {
            out << wordFor(ranks.draw(random)) << ((i + 1) % 12 == 0 ? ".\n" : " ");
        }
        out << '\n';
    }
    std::printf("%d files; probe word %s\n", files, wordFor(kProbeRank).c_str());
    return 0;
}

int buildIndex(const fs::path& folder) {
    using namespace corvix;
    Preferences::startup();
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("diskCatalogCaching", true);
    const auto target = platform::URL::fileURL(fs::absolute(folder).string(), true);
    auto& manager = ContentIndexManager::shared();
    const auto index = manager.newIndex(target, ContentIndexManager::newLocalIndex(target, false).path(), std::nullopt);
    index->changeMode(ContentIndexMode::textDocuments);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> built{false};
    ContentIndex::indexBuildQueue().addOperation([&] {
        index->build(index->targetFolders(), true, ContentIndexMode::textDocuments);
        built = true;
    });
    platform::MainRunLoop::shared().runUntil([&] { return built.load(); }, platform::Seconds(3600));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    platform::MainRunLoop::shared().runPending();
    manager.save();
    if (!defaults.synchronize()) {
        std::fprintf(stderr, "contentsearch_bench: the settings could not be written\n");
        return 1;
    }
    std::printf("index of %lld items built in %.2f s\n",
                static_cast<long long>(index->documentInfo().numberOfFSItems.value_or(0)), elapsed.count());
    return 0;
}

// One large file, written a megabyte at a time.
int makeBigFile(const fs::path& path, std::size_t megabytes, bool random, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 generator(seed);
    std::vector<double> cumulative(kVocabulary);
    double total = 0;
    for (int rank = 0; rank < kVocabulary; ++rank) cumulative[static_cast<std::size_t>(rank)] = total += 1.0 / (rank + 1);
    std::uniform_real_distribution<double> uniform(0, total);
    std::string block;
    for (std::size_t written = 0; written < megabytes << 20; written += block.size()) {
        block.clear();
        if (random) {
            block.resize(std::size_t(1) << 20);
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t bits = generator();
                std::memcpy(block.data() + i, &bits, 8);
            }
        } else {
            while (block.size() < (std::size_t(1) << 20)) {
                const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), uniform(generator));
                block += wordFor(static_cast<int>(at - cumulative.begin()));
                block += ' ';
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return out ? 0 : 1;
}

// The documents of FOLDER (every file but plain text) read by the engine in this
// process on THREADS threads: the floor of what the service costs a search.
int extractDocuments(const fs::path& folder, int threads) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".txt") files.push_back(entry.path());
    for (int round = 0; round < 5; ++round) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::uint64_t> bytes{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                corvix::Wordsift engine;
                for (std::size_t i; (i = next++) < files.size();) {
                    engine.importFileText(platform::URL::fileURL(files[i]), false, INT64_MAX, false, {}, {},
                                          [&](corvix::Wordsift::WordsiftResult part) {
                                              if (part.text)
                                                  for (const auto& page : *part.text) bytes += page.text.size();
                                              return true;
                                          });
                }
            });
        for (auto& worker : workers) worker.join();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu documents, %llu bytes of text, %.1f ms\n", files.size(),
                    static_cast<unsigned long long>(bytes.load()), ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "corpus") {
        const int files = arguments.size() > 2 ? std::atoi(arguments[2].c_str()) : 5000;
        const unsigned seed = arguments.size() > 3 ? static_cast<unsigned>(std::atoi(arguments[3].c_str())) : 18;
        return makeCorpus(arguments[1], files, seed);
    }
    if (arguments.size() == 3 && arguments[0] == "extract" && std::atoi(arguments[2].c_str()) > 0)
        return extractDocuments(arguments[1], std::atoi(arguments[2].c_str()));
    if (arguments.size() == 2 && arguments[0] == "index") return buildIndex(arguments[1]);
    if (arguments.size() >= 4 && arguments[0] == "bigfile" && (arguments[3] == "random" || arguments[3] == "words")) {
        const unsigned seed = arguments.size() > 4 ? static_cast<unsigned>(std::atoi(arguments[4].c_str())) : 29;
        return makeBigFile(arguments[1], std::strtoull(arguments[2].c_str(), nullptr, 10), arguments[3] == "random", seed);
    }
    std::fprintf(stderr,
                 "usage: contentsearch_bench corpus FOLDER [FILES] [SEED] | index FOLDER\n"
                 "       contentsearch_bench bigfile FILE MEGABYTES random|words [SEED]\n"
                 "       contentsearch_bench extract FOLDER THREADS\n");
    return 64;
}
