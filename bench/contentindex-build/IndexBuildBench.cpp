// Builds (or, when the index file exists, refreshes) a content index of a folder
// with the words of its documents, as the program's refresh does: one build on
// the index build queue, every document read by the real text-extraction service.
// Prints the time, the files per second, the peak memory of this process and of
// the service, the size of the index file and how many documents hold one word.
//
//   contentindex_build_bench INDEX_FILE FOLDER [WORD]

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexBuildReaders.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/MainRunLoop.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

long peakKiB(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INDEX_FILE FOLDER [WORD]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    using corvix::ContentIndex;
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    corvix::Preferences::startup();
    const fs::path indexFile = argv[1];
    const auto target = platform::URL::fileURL(fs::absolute(argv[2]).string(), true);
    const std::string word = argc > 3 ? argv[3] : "baba";

    const bool refreshing = fs::exists(indexFile);
    std::shared_ptr<ContentIndex> index;
    if (refreshing) {
        index = std::make_shared<ContentIndex>(indexFile, target, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    } else {
        index = ContentIndex::newIndex(target, indexFile, std::nullopt);
        index->changeMode(corvix::ContentIndexMode::textDocuments);
    }

    const auto readBefore = corvix::ContentIndexBuildReaders::documentsReadInProcess();
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    ContentIndex::indexBuildQueue().addOperation([&] {
        index->build(index->targetFolders(), false, corvix::ContentIndexMode::textDocuments);
        done = true;
    });
    platform::MainRunLoop::shared().runUntil([&] { return done.load(); }, platform::Seconds(24 * 3600));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto documentsRead = corvix::ContentIndexBuildReaders::documentsReadInProcess() - readBefore;

    // The service's peak memory is known once it has ended and been reaped.
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        corvix::WordsiftXPC::shared().shutdown();
        stopped = true;
    });
    platform::MainRunLoop::shared().runUntil([&] { return stopped.load(); }, platform::Seconds(60));
    stopping.join();

    std::size_t holding = 0;
    {
        ContentIndex::Opened opened(*index);
        holding = index->findDocumentsForWord(word).size();
    }
    std::error_code error;
    const auto fileSize = fs::file_size(indexFile, error);
    const auto files = index->documentInfo().numberOfFSItems.value_or(0);
    std::printf("%s: %lld files, %llu documents read, %.2f s, %.0f files/s, peak RSS %ld KiB (service %ld KiB), "
                "index %.1f MB, %zu documents hold \"%s\"\n",
                refreshing ? "refresh" : "build", static_cast<long long>(files),
                static_cast<unsigned long long>(documentsRead), seconds, seconds > 0 ? files / seconds : 0.0,
                peakKiB(RUSAGE_SELF), peakKiB(RUSAGE_CHILDREN), error ? 0.0 : fileSize / 1e6, holding, word.c_str());
    return 0;
}
