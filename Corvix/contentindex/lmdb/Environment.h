#pragma once
// One LMDB environment (a data file, or a folder holding one), open from a
// successful open() until the object is released. Databases keep their
// environment alive, so it closes only after the last of them is gone.
//
// The layer takes no locks and caches nothing: callers that share an
// environment between threads serialise their calls themselves.

#include "Corvix/contentindex/lmdb/OptionSet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

typedef struct MDB_env MDB_env;

namespace corvix::lmdb {

class Database;
struct DatabaseFlags;

// Each member is the LMDB flag of the same meaning.
struct EnvironmentFlags : OptionSet<EnvironmentFlags> {
    using OptionSet::OptionSet;
    constexpr EnvironmentFlags(OptionSet other) : OptionSet(other) {}
    static const EnvironmentFlags fixedMap, noSubDir, noSync, readOnly, noMetaSync, writeMap, mapAsync, noTLS,
        noLock, noReadahead, noMemoryInit;
};
inline constexpr EnvironmentFlags EnvironmentFlags::fixedMap{0x1};
inline constexpr EnvironmentFlags EnvironmentFlags::noSubDir{0x4000};
inline constexpr EnvironmentFlags EnvironmentFlags::noSync{0x10000};
inline constexpr EnvironmentFlags EnvironmentFlags::readOnly{0x20000};
inline constexpr EnvironmentFlags EnvironmentFlags::noMetaSync{0x40000};
inline constexpr EnvironmentFlags EnvironmentFlags::writeMap{0x80000};
inline constexpr EnvironmentFlags EnvironmentFlags::mapAsync{0x100000};
inline constexpr EnvironmentFlags EnvironmentFlags::noTLS{0x200000};
inline constexpr EnvironmentFlags EnvironmentFlags::noLock{0x400000};
inline constexpr EnvironmentFlags EnvironmentFlags::noReadahead{0x800000};
inline constexpr EnvironmentFlags EnvironmentFlags::noMemoryInit{0x1000000};

class Environment : public std::enable_shared_from_this<Environment> {
public:
    using Flags = EnvironmentFlags;

    // Owner read and write only: the files hold the names and words of the user's
    // documents.
    static constexpr mode_t kDefaultFileMode = 0600;

    // Creates and opens an environment at `path` (the data file itself with
    // noSubDir, else an existing folder). Absent optionals leave LMDB's defaults.
    // Files this call creates get exactly `mode`, whatever the umask.
    // Throws LMDBError; nothing stays open then.
    static std::shared_ptr<Environment> open(const std::string& path, Flags flags,
                                             std::optional<std::uint32_t> maxDBs = std::nullopt,
                                             std::optional<std::uint32_t> maxReaders = std::nullopt,
                                             std::optional<std::int64_t> mapSize = std::nullopt,
                                             mode_t mode = kDefaultFileMode);

    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Opens (with DatabaseFlags::create, creates) a named database, or LMDB's
    // unnamed main database for no name. Throws LMDBError.
    std::shared_ptr<Database> openDatabase(const std::optional<std::string>& name, DatabaseFlags flags);

    // Whether each commit waits until its pages are on the disk (LMDB's default).
    // Without, a long run of commits is made durable together by sync(). Throws
    // LMDBError.
    void setSyncsEachCommit(bool syncs);
    // Writes the pages of every commit so far to the disk. Throws LMDBError.
    void sync();

    MDB_env* handle() const { return handle_; }
    Flags flags() const { return flags_; }
    bool isReadOnly() const { return flags_.contains(Flags::readOnly); }

private:
    explicit Environment(Flags flags) : flags_(flags) {}

    MDB_env* handle_ = nullptr;
    Flags flags_;
};

}  // namespace corvix::lmdb
