#include "Corvix/core/FileDigests.h"

#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace corvix {
namespace {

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
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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

    // Each digest has a thread of its own, and the next piece is read while they
    // digest the last one: the pass takes about as long as its slowest digest.
    // The threads and the reader meet at the barrier twice a piece: once when a
    // piece is ready, once when every digest has taken it.
    const std::array<std::unique_ptr<std::uint8_t[]>, 2> buffers = {std::make_unique<std::uint8_t[]>(kChunkBytes),
                                                                    std::make_unique<std::uint8_t[]>(kChunkBytes)};
    std::size_t current = 0;
    std::size_t currentLength = 0;
    bool stop = false;
    std::barrier meeting(std::ptrdiff_t(digests.size() + 1));
    std::vector<std::jthread> workers;
    workers.reserve(digests.size());
    // Digests whose thread could not be started are fed by the reader itself.
    std::vector<Digest*> fedByReader;
    for (auto& digest : digests) {
        try {
            workers.emplace_back([&meeting, &buffers, &current, &currentLength, &stop, digest = digest.get()] {
                for (;;) {
                    meeting.arrive_and_wait();
                    if (stop) return;
                    digest->update(buffers[current].get(), currentLength);
                    meeting.arrive_and_wait();
                }
            });
        } catch (const std::system_error&) {
            fedByReader.push_back(digest.get());
            meeting.arrive_and_drop();
        }
    }
    const auto endWorkers = [&] {
        stop = true;
        meeting.arrive_and_wait();
        workers.clear();  // joins
    };

    std::chrono::steady_clock::duration reading{};
    int readError = 0;
    const auto timedRead = [&](std::uint8_t* into) {
        for (;;) {
            const auto started = std::chrono::steady_clock::now();
            const ssize_t got = ::read(file.get(), into, kChunkBytes);
            reading += std::chrono::steady_clock::now() - started;
            if (got >= 0) return got;
            if (errno != EINTR) {
                readError = errno;
                return got;
            }
        }
    };
    std::uint64_t total = 0;
    std::size_t next = 0;
    ssize_t got = timedRead(buffers[next].get());
    for (;;) {
        if (got < 0) {
            outcome.error = errnoText(readError);
            endWorkers();
            return outcome;
        }
        if (got == 0) break;
        current = next;
        currentLength = std::size_t(got);
        meeting.arrive_and_wait();  // the piece is ready
        next = 1 - current;
        got = timedRead(buffers[next].get());
        for (auto* digest : fedByReader) digest->update(buffers[current].get(), currentLength);
        meeting.arrive_and_wait();  // every digest has taken it
        total += currentLength;
        if (afterChunk && !afterChunk(total)) {
            outcome.error = kCancelledText;
            endWorkers();
            return outcome;
        }
    }
    endWorkers();
    outcome.readSeconds = std::chrono::duration<double>(reading).count();
    outcome.digests.reserve(digests.size());
    for (auto& digest : digests) outcome.digests.push_back(hexString(digest->finish()));
    return outcome;
}

}  // namespace corvix
