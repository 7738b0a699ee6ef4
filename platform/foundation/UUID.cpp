#include "platform/foundation/UUID.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

// Random bytes are taken from the system's source a page at a time per thread:
// the search engine makes an identifier for every item it finds, and one call
// into the source per identifier cost more than the rest of making the item.
// A forked child must not hand out its parent's remaining bytes again, so a
// fork makes every thread's buffer stale. The kernel's generator is asked
// directly: OpenSSL's would first load its configuration and providers, some
// milliseconds that every short search would pay for its first identifier.
std::atomic<unsigned> forkGeneration{0};

void fillRandom(std::uint8_t* bytes, std::size_t count) {
    static const bool forkHandlerInstalled = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); });
        return true;
    }();
    (void)forkHandlerInstalled;

    thread_local struct {
        std::uint8_t bytes[4096];
        std::size_t used = sizeof(bytes);
        unsigned generation = 0;
    } buffer;
    const unsigned generation = forkGeneration.load();
    if (buffer.generation != generation) {
        buffer.used = sizeof(buffer.bytes);
        buffer.generation = generation;
    }
    if (sizeof(buffer.bytes) - buffer.used < count) {
        std::size_t filled = 0;
        while (filled < sizeof(buffer.bytes)) {
            // Before the generator is seeded (early at boot) this blocks until it is.
            const ssize_t got = ::getrandom(buffer.bytes + filled, sizeof(buffer.bytes) - filled, 0);
            if (got < 0 && errno == EINTR) continue;
            // The system's random source failing is not recoverable for identifiers.
            if (got <= 0) throw std::runtime_error("getrandom failed");
            filled += static_cast<std::size_t>(got);
        }
        buffer.used = 0;
    }
    std::memcpy(bytes, buffer.bytes + buffer.used, count);
    // Bytes handed out are not kept.
    std::memset(buffer.bytes + buffer.used, 0, count);
    buffer.used += count;
}

}  // namespace

UUID::UUID() {
    fillRandom(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byteIndex = 0;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = nibble(text[i]);
        int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes_[i] >> 4]);
        text.push_back(kHex[bytes_[i] & 0x0F]);
    }
    return text;
}

}  // namespace platform
