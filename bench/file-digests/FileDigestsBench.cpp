// The seven digests of the advanced-information window, taken from one read of
// a 1 GiB file in 1 MiB pieces, beside `openssl dgst` run once per digest on the
// same file in the same run (seven reads). Every digest is checked against
// OpenSSL's. The file is made in a temporary folder inside the folder given as
// the first argument (the current folder by default) and removed afterwards.
//
//   bench_file_digests [folder] [size in MiB, default 1024]

#include "Corvix/core/FileDigests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

using namespace corvix;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<HashType> kAll = {HashType::md4,    HashType::md5,    HashType::sha1,  HashType::sha224,
                                    HashType::sha256, HashType::sha384, HashType::sha512};

const char* opensslName(HashType type) {
    switch (type) {
    case HashType::md4: return "-md4";
    case HashType::md5: return "-md5";
    case HashType::sha1: return "-sha1";
    case HashType::sha224: return "-sha224";
    case HashType::sha256: return "-sha256";
    case HashType::sha384: return "-sha384";
    case HashType::sha512: return "-sha512";
    }
    return "";
}

// Removes the folder however the run ends (a failed check included).
struct FolderRemover {
    std::filesystem::path path;
    ~FolderRemover() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// `openssl dgst -r <digest> <file>` with an argument vector; its digest (the
// first word of its output) and the seconds it took, or none when it failed.
std::optional<std::pair<std::string, double>> runOpenssl(HashType type, const std::string& file) {
    std::vector<std::string> arguments = {"openssl", "dgst", "-r", opensslName(type)};
    // MD4 lives in OpenSSL 3's legacy provider.
    if (type == HashType::md4) arguments.insert(arguments.end(), {"-provider", "legacy", "-provider", "default"});
    arguments.push_back(file);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const auto started = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::make_pair(text.substr(0, text.find(' ')), seconds);
}

void writeFile(const std::string& path, std::size_t mebibytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    std::vector<std::uint64_t> piece(FileDigests::kChunkBytes / sizeof(std::uint64_t));
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < mebibytes; ++i) {
        for (auto& word : piece) word = random();
        std::fwrite(piece.data(), 1, FileDigests::kChunkBytes, file);
    }
    std::fclose(file);
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::filesystem::path base = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
    const std::size_t mebibytes = argc > 2 ? std::size_t(std::strtoull(argv[2], nullptr, 10)) : 1024;
    std::string pattern = (base / "file-digests-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const FolderRemover remover{pattern};
    const std::string file = (std::filesystem::path(pattern) / "data.bin").string();
    writeFile(file, mebibytes);
    const double gib = double(mebibytes) / 1024.0;

    // A first pass brings the file into the page cache, so every figure below
    // is taken with the same (warm) cache.
    (void)FileDigests::compute(file, {HashType::md5});

    const auto started = Clock::now();
    const auto ours = FileDigests::compute(file, kAll);
    const double oursSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (ours.error) {
        std::cerr << "reading failed: " << *ours.error << "\n";
        return 1;
    }

    std::printf("%.2f GiB file, warm page cache; file GiB/s = file size / wall time\n", gib);
    std::printf("%-34s %10s %12s  %s\n", "", "time", "file GiB/s", "same digest");
    const auto line = [&](const std::string& what, double seconds, const char* note) {
        std::printf("%-34s %8.2f s %12.2f  %s\n", what.c_str(), seconds, gib / seconds, note);
    };
    double opensslTotal = 0;
    bool allSame = true;
    for (std::size_t i = 0; i < kAll.size(); ++i) {
        const auto reference = runOpenssl(kAll[i], file);
        if (!reference) {
            std::cerr << "openssl dgst " << opensslName(kAll[i]) << " failed\n";
            return 1;
        }
        const bool same = reference->first == ours.digests[i];
        allSame = allSame && same;
        opensslTotal += reference->second;
        line(std::string("openssl dgst ") + opensslName(kAll[i]), reference->second, same ? "yes" : "NO");
    }
    line("openssl dgst, all seven (7 reads)", opensslTotal, "");
    line("quorvel, all seven (1 read)", oursSeconds, "");
    std::printf("%-34s %8.2f s\n", "  of which read() (the shown figure)", ours.readSeconds);
    return allSame ? 0 : 1;
}
