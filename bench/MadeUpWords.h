#pragma once
// The vocabulary of the benchmarks' generated corpora: made-up words, one per
// rank, drawn with Zipf frequencies (rank r about 1/(r+1) as often as rank 0),
// so a corpus of a size and seed is the same on every run.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

// The word of a rank: syllables from the rank's digits in base 20, then
// `ending`, so each rank has its own word and none is a part of another of the
// same length.
inline std::string madeUpWord(int rank, char ending) {
    static const char* syllables[] = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "ze",
                                      "ba", "de", "fo", "gi", "ha", "jo", "ku", "le", "mo", "ny"};
    std::string word;
    int value = rank + 20;
    while (value > 0) {
        word += syllables[value % 20];
        value /= 20;
    }
    return word + ending;
}

class ZipfRanks {
public:
    explicit ZipfRanks(int vocabulary) : cumulative_(static_cast<std::size_t>(vocabulary)) {
        double total = 0;
        for (int rank = 0; rank < vocabulary; ++rank) cumulative_[static_cast<std::size_t>(rank)] = total += 1.0 / (rank + 1);
        uniform_ = std::uniform_real_distribution<double>(0, total);
    }
    int draw(std::mt19937_64& random) {
        const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform_(random));
        return static_cast<int>(at - cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
    std::uniform_real_distribution<double> uniform_;
};

}  // namespace bench
