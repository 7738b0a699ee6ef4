/*
 * Makes test input on disk, all of it repeatable: one part spoils a file that already exists, by
 * overwriting a stretch or halving it, and the other fills a folder with text to index. Each call
 * seeds its own generator, so no state passes between calls.
 */
#include "tests/support/DamagedFiles.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace quorvel::testing {

void overwriteWithSeededBytes(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                              std::uint32_t seed) {
    if (offset + length > std::filesystem::file_size(file)) {
        throw std::runtime_error("the damage would reach past the end of " + file.string());
    }
    std::mt19937 generator(seed);
    std::vector<char> bytes(length);
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    // Opening for both reading and writing keeps the bytes outside the stretch; opening for output
    // alone would empty the file first.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a failed open, seek or write, which the stream has only noted until
    // now.
    if (!stream.flush()) throw std::runtime_error("cannot write into " + file.string());
}

void truncateToHalf(const std::filesystem::path& file) {
    // An odd size rounds down: 7 bytes become 3.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

void writeWordyFiles(const std::filesystem::path& folder, int files, int wordsPerFile, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::unordered_set<std::string> used;
    std::filesystem::create_directories(folder);
    for (int file = 0; file < files; ++file) {
        std::string text;
        for (int count = 0; count < wordsPerFile;) {
            std::string word(10, 'a');
            for (auto& character : word) character = static_cast<char>(letter(generator));
            // A repeated word is drawn again without advancing `count`, so the file still gets its
            // full number.
            if (!used.insert(word).second) continue;
            text += word;
            text += (++count % 12 == 0) ? '\n' : ' ';
        }
        std::ofstream stream(folder / ("bulk-" + std::to_string(file) + ".txt"), std::ios::binary);
        if (!(stream << text)) throw std::runtime_error("cannot write into " + folder.string());
    }
}

}  // namespace quorvel::testing
