#pragma once
// The statistics of one database, field for field from LMDB's record.

#include <cstdint>

typedef struct MDB_stat MDB_stat;

namespace corvix::lmdb {

struct Stats {
    std::uint32_t pageSize = 0;
    std::uint32_t depth = 0;  // of the B-tree
    std::int64_t branchPageCount = 0;
    std::int64_t leafPageCount = 0;
    std::int64_t overflowPageCount = 0;
    std::int64_t entries = 0;

    static Stats fromStat(const MDB_stat& stat);
};

}  // namespace corvix::lmdb
