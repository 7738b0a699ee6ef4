// Reads of a content index of 100,000 documents: exact word lookups (read and
// decode the postings) and whole-group prefix scans, each through our layer and
// as plain LMDB reads of the same keys in the same file.
//
// The index: 1,000 folders of 100 files, each file holding 50 distinct words
// drawn from a vocabulary of 100,000 with Zipf frequencies, so a few words are
// in almost every document and most are in a handful.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/PackedIDList.h"
#include "bench/contentindex/HundredThousandDocuments.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using corvix::ContentIndex;
using corvix::SimpleLMDB;
using corvix::WordContainer;

struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::vector<std::string> vocabulary;  // by frequency rank
    std::vector<std::string> randomWords;
    std::unique_ptr<ContentIndex> index;
    MDB_env* plainEnvironment = nullptr;
    MDB_dbi plainDatabase = 0;
};
Fixture* fixture = nullptr;

using namespace benchindex;

void buildIndex(Fixture& f) { benchindex::buildIndex(*f.index, f.vocabulary, f.randomWords); }

void openPlain(Fixture& f) {
    check(mdb_env_create(&f.plainEnvironment), "mdb_env_create");
    check(mdb_env_set_maxdbs(f.plainEnvironment, 32), "mdb_env_set_maxdbs");
    check(mdb_env_set_mapsize(f.plainEnvironment, 0x1FFFFFFFE), "mdb_env_set_mapsize");
    check(mdb_env_open(f.plainEnvironment, f.file.c_str(), MDB_NOSUBDIR | MDB_NOLOCK | MDB_RDONLY, 0600), "mdb_env_open");
    MDB_txn* transaction;
    check(mdb_txn_begin(f.plainEnvironment, nullptr, MDB_RDONLY, &transaction), "mdb_txn_begin");
    check(mdb_dbi_open(transaction, "SimpleLMDB", 0, &f.plainDatabase), "mdb_dbi_open");
    mdb_txn_commit(transaction);
}

const std::string& nextWord(std::size_t& next) { return fixture->randomWords[next++ % fixture->randomWords.size()]; }

// One lookup as the index makes it: its own read transaction under the store's
// lock, a copy of the value, the decoded postings.
void BM_IndexFindExact(benchmark::State& state) {
    std::size_t next = 0;
    std::size_t postings = 0;
    for (auto _ : state) {
        auto container = fixture->index->findExact(nextWord(next));
        postings += container->documentsAndUsage().size();
        benchmark::DoNotOptimize(container);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["postings/lookup"] = static_cast<double>(postings) / static_cast<double>(state.iterations());
}

// The same read through the store without decoding: the layer's own cost.
void BM_IndexGetValue(benchmark::State& state) {
    std::size_t next = 0;
    auto store = fixture->index->store();
    for (auto _ : state) benchmark::DoNotOptimize(store->get<platform::Data>("W", nextWord(next)));
    state.SetItemsProcessed(state.iterations());
}

// The same keys with plain LMDB: one read transaction per key, the value copied out.
void BM_PlainLMDBGet(benchmark::State& state) {
    std::size_t next = 0;
    std::string key;
    for (auto _ : state) {
        key.assign("W").append(nextWord(next));
        MDB_txn* transaction;
        check(mdb_txn_begin(fixture->plainEnvironment, nullptr, MDB_RDONLY, &transaction), "mdb_txn_begin");
        MDB_val k{key.size(), key.data()};
        MDB_val v;
        check(mdb_get(transaction, fixture->plainDatabase, &k, &v), "mdb_get");
        const auto* bytes = static_cast<const std::uint8_t*>(v.mv_data);
        std::vector<std::uint8_t> copy(bytes, bytes + v.mv_size);
        mdb_txn_abort(transaction);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

// A whole group in batches of 2500 as the listings read it; with decode set, each
// value is decoded as an item record (the "F" group) too.
void indexScan(benchmark::State& state, const char* group, bool decode) {
    auto store = fixture->index->store();
    std::size_t records = 0;
    for (auto _ : state) {
        std::size_t names = 0;
        store->keyValuesWith(group, ContentIndex::kScanBatchSize,
                             [&](const std::string&, const platform::Data& value) {
                                 ++records;
                                 if (decode) names += ContentIndex::FSItem::fromData(value).has_value();
                             });
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(records));
}

// The same keys with one plain cursor in one read transaction, keys and values copied out.
void plainScan(benchmark::State& state, const char* group) {
    std::size_t records = 0;
    for (auto _ : state) {
        MDB_txn* transaction;
        check(mdb_txn_begin(fixture->plainEnvironment, nullptr, MDB_RDONLY, &transaction), "mdb_txn_begin");
        MDB_cursor* cursor;
        check(mdb_cursor_open(transaction, fixture->plainDatabase, &cursor), "mdb_cursor_open");
        MDB_val k{1, const_cast<char*>(group)};
        MDB_val v;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> copies;
        for (int result = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
             result == 0 && k.mv_size > 0 && *static_cast<const char*>(k.mv_data) == group[0];
             result = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
            const auto* bytes = static_cast<const std::uint8_t*>(v.mv_data);
            copies.emplace_back(std::string(static_cast<const char*>(k.mv_data), k.mv_size),
                                std::vector<std::uint8_t>(bytes, bytes + v.mv_size));
            if (copies.size() == 2500) {
                records += copies.size();
                copies.clear();
            }
        }
        records += copies.size();
        mdb_cursor_close(cursor);
        mdb_txn_abort(transaction);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(records));
}

void BM_IndexScanItemNames(benchmark::State& state) { indexScan(state, "F", true); }
void BM_IndexScanItems(benchmark::State& state) { indexScan(state, "F", false); }
void BM_PlainLMDBScanItems(benchmark::State& state) { plainScan(state, "F"); }
void BM_IndexScanWords(benchmark::State& state) { indexScan(state, "W", false); }
void BM_PlainLMDBScanWords(benchmark::State& state) { plainScan(state, "W"); }

BENCHMARK(BM_IndexFindExact);
BENCHMARK(BM_IndexGetValue);
BENCHMARK(BM_PlainLMDBGet);
BENCHMARK(BM_IndexScanItemNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexScanItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLMDBScanItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexScanWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLMDBScanWords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Fixture f;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    f.folder = pattern;
    f.file = f.folder / "Bench.qvcache";
    for (int rank = 0; rank < kVocabulary; ++rank) f.vocabulary.push_back(wordForRank(rank));
    f.index = std::make_unique<ContentIndex>(f.file, platform::URL::fileURL("/bench", true), "Bench");
    fixture = &f;
    int status = 0;
    try {
        buildIndex(f);
        openPlain(f);
        std::fprintf(stderr, "index of %d documents: %ju bytes\n", kFolders * kFilesPerFolder,
                     static_cast<std::uintmax_t>(std::filesystem::file_size(f.file)));
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    benchmark::Shutdown();
    if (f.plainEnvironment) mdb_env_close(f.plainEnvironment);
    f.index->close();
    f.index.reset();
    std::error_code ignored;
    std::filesystem::remove_all(f.folder, ignored);
    return status;
}
