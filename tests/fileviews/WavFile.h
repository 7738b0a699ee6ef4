#pragma once
// Short WAV files for the audio player's tests, written by the test itself.

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace quorvel::testing {

// A mono 16-bit PCM WAV of `seconds` at 8 kHz: a quiet tone.
inline void writeWav(const std::filesystem::path& path, double seconds) {
    const std::uint32_t rate = 8000;
    const auto samples = std::uint32_t(seconds * rate);
    const std::uint32_t dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    auto put16 = [&](std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (std::uint32_t index = 0; index < samples; ++index) put16(std::uint16_t((index % 40 < 20) ? 800 : -800));
}

}  // namespace quorvel::testing
