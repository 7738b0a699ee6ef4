#pragma once
// The matches one call of a catalogue search hands back, with their paths. The
// batch owns the storage and keeps it between calls, so that reading a volume's
// matches batch by batch reuses the same memory.

#include "platform/catalog/DirectoryReader.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CatalogMatch {
    EntryType type = EntryType::unknown;  // every type but directory counts as a file
    // Size and times were read (the search asked for attributes, or its criterion
    // needed them); otherwise they are 0.
    bool hasAttributes = false;
    bool hasCreateTime = false;  // false where the file system keeps no birth time
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::uint64_t fileId = 0;  // the inode
    std::uint64_t size = 0;    // directories 0
    std::timespec createTime{0, 0};
    std::timespec modifyTime{0, 0};
    std::timespec accessTime{0, 0};

    bool isDirectory() const { return type == EntryType::directory; }

private:
    friend class CatalogBatch;
    std::uint32_t pathOffset_ = 0;
    std::uint32_t pathLength_ = 0;
};

class CatalogBatch {
public:
    std::size_t size() const { return matches_.size(); }
    bool empty() const { return matches_.empty(); }
    const CatalogMatch& operator[](std::size_t index) const { return matches_[index]; }
    auto begin() const { return matches_.begin(); }
    auto end() const { return matches_.end(); }

    // The full path of a match of this batch: the search's root as it was given,
    // then the names below it. Valid until the batch changes.
    std::string_view path(const CatalogMatch& match) const {
        return std::string_view(paths_).substr(match.pathOffset_, match.pathLength_);
    }

    // Empties the batch; the storage stays.
    void clear() {
        matches_.clear();
        paths_.clear();
    }
    void append(CatalogMatch match, std::string_view path) {
        match.pathOffset_ = static_cast<std::uint32_t>(paths_.size());
        match.pathLength_ = static_cast<std::uint32_t>(path.size());
        paths_.append(path);
        matches_.push_back(match);
    }
    // Appends the match `index` of another batch.
    void appendFrom(const CatalogBatch& other, std::size_t index) { append(other.matches_[index], other.path(other.matches_[index])); }

    void swap(CatalogBatch& other) noexcept {
        matches_.swap(other.matches_);
        paths_.swap(other.paths_);
    }

private:
    std::vector<CatalogMatch> matches_;
    std::string paths_;  // every path of the batch, one after the other
};

}  // namespace platform
