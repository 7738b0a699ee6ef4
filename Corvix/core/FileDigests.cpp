#include "Corvix/core/FileDigests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace corvix {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

const char* hashTypeLabel(HashType type) {
    switch (type) {
    case HashType::md4: return "MD4";
    case HashType::md5: return "MD5";
    case HashType::sha1: return "SHA-1";
    case HashType::sha224: return "SHA-224";
    case HashType::sha256: return "SHA-256";
    case HashType::sha384: return "SHA-384";
    case HashType::sha512: return "SHA-512";
    }
    return "";  // not reached: every case is listed
}

FileDigestsOutcome FileDigests::compute(const std::string& path, const std::vector<HashType>& types,
                                        const std::function<bool(std::uint64_t bytesRead)>& afterChunk) {
    FileDigestsOutcome outcome;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        outcome.error = errnoText(errno);
        return outcome;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        outcome.error = errnoText(errno);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        outcome.error = S_ISDIR(info.st_mode) ? errnoText(EISDIR) : std::string(kNotRegularFileText);
        return outcome;
    }

    std::vector<std::unique_ptr<Digest>> digests;
    digests.reserve(types.size());
    for (const HashType type : types) digests.push_back(std::make_unique<Digest>(type));

    const auto buffer = std::make_unique<std::uint8_t[]>(kChunkBytes);
    std::chrono::steady_clock::duration reading{};
    std::uint64_t total = 0;
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        const ssize_t got = ::read(file.get(), buffer.get(), kChunkBytes);
        reading += std::chrono::steady_clock::now() - started;
        if (got < 0) {
            if (errno == EINTR) continue;
            outcome.error = errnoText(errno);
            return outcome;
        }
        if (got == 0) break;
        for (auto& digest : digests) digest->update(buffer.get(), std::size_t(got));
        total += std::uint64_t(got);
        if (afterChunk && !afterChunk(total)) {
            outcome.error = kCancelledText;
            return outcome;
        }
    }
    outcome.readSeconds = std::chrono::duration<double>(reading).count();
    outcome.digests.reserve(digests.size());
    for (auto& digest : digests) outcome.digests.push_back(hexString(digest->finish()));
    return outcome;
}

}  // namespace corvix
