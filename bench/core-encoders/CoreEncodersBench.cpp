// Throughput of the encoders on the content index's and the search engine's hot
// paths: the CRC-64 key of every found path, and packing and unpacking of long
// identifier lists. Each is measured beside a reference from the same run: the
// CRC beside its bit-by-bit definition, the packed lists beside a plain copy of
// the numbers (the speed limit of touching every byte once).

#include "Corvix/core/Hashes.h"
#include "Corvix/core/NumberBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace corvix;

namespace {

// Paths shaped like a home folder's: 3 to 9 components of 3 to 16 letters.
const std::vector<std::string>& samplePaths() {
    static const std::vector<std::string> paths = [] {
        std::mt19937 random(1);
        std::vector<std::string> result;
        for (int i = 0; i < 10000; ++i) {
            std::string path = "/home/user";
            const int components = 3 + static_cast<int>(random() % 7);
            for (int c = 0; c < components; ++c) {
                path += '/';
                const int letters = 3 + static_cast<int>(random() % 14);
                for (int l = 0; l < letters; ++l) path += static_cast<char>('a' + random() % 26);
            }
            path += ".txt";
            result.push_back(std::move(path));
        }
        return result;
    }();
    return paths;
}

std::int64_t bitwiseCrc64(const std::string& text) {
    std::uint64_t crc = 0;
    for (unsigned char byte : text) {
        crc ^= static_cast<std::uint64_t>(byte) << 56;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return static_cast<std::int64_t>(crc);
}

template <class Crc>
void runCrc(benchmark::State& state, Crc crc) {
    const auto& paths = samplePaths();
    std::size_t bytes = 0;
    for (const auto& path : paths) bytes += path.size();
    for (auto _ : state) {
        for (const auto& path : paths) benchmark::DoNotOptimize(crc(path));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Crc64OfPaths(benchmark::State& state) {
    runCrc(state, [](const std::string& path) { return crc64(path); });
}
void BM_Crc64OfPathsBitwiseReference(benchmark::State& state) { runCrc(state, bitwiseCrc64); }

// Identifier lists: arg 0 delta-coded ascending postings (small gaps, mostly one
// byte a number), arg 1 random 32-bit numbers (four bytes a number).
std::vector<std::uint32_t> sampleList(std::int64_t kind, std::size_t count) {
    std::mt19937 random(2);
    std::vector<std::uint32_t> numbers(count);
    if (kind == 0) {
        std::uint32_t id = 1000;
        for (auto& number : numbers) number = id += 1 + random() % 200;
        return differential(std::move(numbers));
    }
    for (auto& number : numbers) number = static_cast<std::uint32_t>(random());
    return numbers;
}

constexpr std::size_t kListLength = 1'000'000;

void BM_StorePacked(benchmark::State& state) {
    const auto numbers = sampleList(state.range(0), kListLength);
    for (auto _ : state) benchmark::DoNotOptimize(storePacked(numbers));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

void BM_UnpackStored(benchmark::State& state) {
    const auto packed = storePacked(sampleList(state.range(0), kListLength));
    std::vector<std::uint32_t> numbers;
    for (auto _ : state) {
        unpackStoredInto(packed, numbers);
        benchmark::DoNotOptimize(numbers.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kListLength));
    state.counters["packed bytes/number"] = static_cast<double>(packed.size()) / kListLength;
}

void BM_DeltaCodeAndPack(benchmark::State& state) {
    std::vector<std::uint32_t> ids(kListLength);
    std::uint32_t id = 1000;
    std::mt19937 random(3);
    for (auto& number : ids) number = id += 1 + random() % 200;
    for (auto _ : state) benchmark::DoNotOptimize(storePacked(differential(ids)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kListLength));
}

void BM_UnpackAndDeltaDecode(benchmark::State& state) {
    const auto packed = storePacked(sampleList(0, kListLength));
    for (auto _ : state) benchmark::DoNotOptimize(inverseDifferential(unpackStored(packed)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kListLength));
}

void BM_CopyNumbersReference(benchmark::State& state) {
    const auto numbers = sampleList(1, kListLength);
    std::vector<std::uint32_t> copy;
    for (auto _ : state) {
        copy.resize(numbers.size());
        std::memcpy(copy.data(), numbers.data(), numbers.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}
}  // namespace

BENCHMARK(BM_Crc64OfPaths);
BENCHMARK(BM_Crc64OfPathsBitwiseReference);
BENCHMARK(BM_StorePacked)->Arg(0)->Arg(1);
BENCHMARK(BM_UnpackStored)->Arg(0)->Arg(1);
BENCHMARK(BM_DeltaCodeAndPack);
BENCHMARK(BM_UnpackAndDeltaDecode);
BENCHMARK(BM_CopyNumbersReference);

BENCHMARK_MAIN();
