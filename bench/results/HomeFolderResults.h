#pragma once
// The rows the result benchmarks sort and show: search results with the names
// of a real home folder (words, numbers, accents, a few extensions, one in ten
// a folder) and dates spread over ten years, the same for every run.

#include "Corvix/search/SearchResult.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace benchmarks {

// The same results in hand-overs, as a search delivers them: take(n) gives the
// next n of the sequence homeFolderResults() gives at once.
class HomeFolderResultStream {
public:
    std::vector<corvix::SearchResult> take(int rows) {
        static const std::array<const char*, 16> words = {"report", "IMG", "Invoice", "notes", "budget", "Scan",
                                                          "draft", "photo", "résumé", "Meeting", "backup", "song",
                                                          "Übersicht", "data", "chapter", "screenshot"};
        static const std::array<const char*, 8> extensions = {"pdf", "jpg", "txt", "docx", "png", "mp3", "csv", ""};
        std::vector<corvix::SearchResult> results;
        results.reserve(static_cast<std::size_t>(rows));
        for (const int end = next_ + rows; next_ < end; ++next_) {
            const int i = next_;
            char name[128];
            const char* extension = extensions[random_() % extensions.size()];
            std::snprintf(name, sizeof name, "%s %u-%d%s%s", words[random_() % words.size()],
                          static_cast<unsigned>(random_() % 5000), i, *extension ? "." : "", extension);
            corvix::SearchResult result;
            const bool folder = random_() % 10 == 0;
            result.url = platform::URL::fileURL("/home/user/folder" + std::to_string(i % 400) + "/" + name, folder);
            result.isDirectory = folder;
            result.size = folder ? 0 : random_() % 10'000'000;
            result.modDate = 1'400'000'000 + static_cast<std::int64_t>(random_() % 315'000'000);
            result.creationDate = result.modDate;
            results.push_back(std::move(result));
        }
        return results;
    }

private:
    std::mt19937 random_{2024};
    int next_ = 0;
};

inline std::vector<corvix::SearchResult> homeFolderResults(int rows) { return HomeFolderResultStream().take(rows); }

// The reference both result benchmarks print beside their sorts: the names
// alone, sorted by byte order.
inline void sortNamesByByteOrder(benchmark::State& state, const std::vector<std::string>& names) {
    for (auto _ : state) {
        auto copy = names;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace benchmarks
