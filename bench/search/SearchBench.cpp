// Finds the items whose names contain a word below a folder, the two ways the
// file-system search has: our catalogue search of the whole file system, and the
// directory walk over the directory iterator (breadth first in rounds of at most
// 256 folders on an operation queue, as the search engine walks a folder
// location). Prints the paths (with --print), then one line of figures to
// standard error: matches, seconds, peak resident memory.
//
//   search_bench catalog|walk [--word WORD] [--everything] [--batch N] [--workers N] [--print] FOLDER

#include "Corvix/search/DirectoryIterator.h"
#include "platform/catalog/CatalogSearch.h"
#include "platform/catalog/NameMatcher.h"
#include "platform/foundation/OperationQueue.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Arguments {
    std::string mode;
    std::string word = "invoice";
    bool everything = false;
    std::size_t batch = 10'000;
    unsigned workers = 0;
    bool print = false;
    std::string folder;
};

// Paths are written in large blocks: printing must not be what is measured.
class Output {
public:
    explicit Output(bool enabled) : enabled_(enabled) {}
    ~Output() { flush(); }
    void line(std::string_view path) {
        if (!enabled_) return;
        buffer_.append(path);
        buffer_.push_back('\n');
        if (buffer_.size() > (1 << 20)) flush();
    }
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

private:
    bool enabled_;
    std::string buffer_;
};

std::size_t runCatalog(const Arguments& arguments, Output& output) {
    platform::CatalogSearchParameters parameters;
    parameters.root = arguments.folder;
    parameters.criterion = arguments.everything ? platform::CatalogCriterion::everything()
                                                : platform::CatalogCriterion::nameContaining(arguments.word);
    parameters.maxMatches = arguments.batch;
    parameters.workerCount = arguments.workers;
    platform::CatalogSearch search(parameters);
    platform::CatalogBatch batch;
    std::size_t matches = 0;
    int result = search.search(batch, platform::CatalogSearch::Mode::start);
    for (;;) {
        if (result != 0 && result != EAGAIN) {
            std::fprintf(stderr, "catalogue search failed: %s\n", std::strerror(result));
            std::exit(1);
        }
        matches += batch.size();
        for (const auto& match : batch) output.line(batch.path(match));
        if (result == 0) break;
        result = search.search(batch, platform::CatalogSearch::Mode::resume);
    }
    return matches;
}

std::size_t runWalk(const Arguments& arguments, Output& output) {
    const platform::NameMatcher matcher(arguments.everything ? std::string() : arguments.word);
    const unsigned workers = arguments.workers != 0 ? arguments.workers : std::max(1u, std::thread::hardware_concurrency());
    platform::OperationQueue queue("walk", static_cast<int>(workers));
    std::mutex mutex;  // guards pending and the output
    std::vector<std::string> pending{arguments.folder};
    std::size_t matches = 0;
    std::optional<corvix::FileSystemID> rootFileSystem;
    {
        corvix::DirectoryIterator probe;
        rootFileSystem = probe.filteredContentsOfDirectoryAtPath(arguments.folder, [](std::string_view, bool) {
                                  return corvix::DirectoryIterator::Need::skip;
                              }).fileSystem;
    }
    while (!pending.empty()) {
        const std::size_t take = std::min<std::size_t>(pending.size(), 256);
        std::vector<std::string> round(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.begin() + static_cast<long>(take)));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(take));
        for (auto& folder : round) {
            queue.addOperation([&, folder = std::move(folder)] {
                // One iterator per thread: its buffer is reused by every folder the thread lists.
                thread_local corvix::DirectoryIterator iterator;
                const auto listing = iterator.filteredContentsOfDirectoryAtPath(
                    folder,
                    [&](std::string_view name, bool isDirectory) {
                        if (matcher.matches(name)) return corvix::DirectoryIterator::Need::attributes;
                        return isDirectory ? corvix::DirectoryIterator::Need::name : corvix::DirectoryIterator::Need::skip;
                    },
                    folder.size() == arguments.folder.size());
                // Another file system mounted below: not walked.
                if (listing.fileSystem && rootFileSystem && !(*listing.fileSystem == *rootFileSystem)) return;
                std::lock_guard lock(mutex);
                for (const auto& item : listing.items) {
                    if (item.isDirectory) pending.push_back(item.fullPath);
                    if (arguments.everything || matcher.matches(item.name)) {
                        ++matches;
                        output.line(item.fullPath);
                    }
                }
            });
        }
        queue.waitUntilAllOperationsAreFinished();
    }
    return matches;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) std::exit(2);
            return std::string(argv[++i]);
        };
        if (argument == "--word") arguments.word = value();
        else if (argument == "--everything") arguments.everything = true;
        else if (argument == "--batch") arguments.batch = std::stoul(value());
        else if (argument == "--workers") arguments.workers = static_cast<unsigned>(std::stoul(value()));
        else if (argument == "--print") arguments.print = true;
        else if (arguments.mode.empty()) arguments.mode = argument;
        else arguments.folder = argument;
    }
    if ((arguments.mode != "catalog" && arguments.mode != "walk") || arguments.folder.empty()) {
        std::fprintf(stderr, "usage: search_bench catalog|walk [--word WORD] [--everything] [--batch N] [--workers N] [--print] FOLDER\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    std::size_t matches = 0;
    {
        Output output(arguments.print);
        matches = arguments.mode == "catalog" ? runCatalog(arguments, output) : runWalk(arguments, output);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "matches %zu seconds %.3f peak_rss_kb %ld\n", matches, elapsed.count(), usage.ru_maxrss);
    return 0;
}
