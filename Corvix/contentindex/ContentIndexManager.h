#pragma once
// The program's list of content indexes. Any thread.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/Locks.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ContentIndexManager {
public:
    // The single manager, created (with an empty list) on first use.
    static ContentIndexManager& shared();

    // The indexes in list order.
    std::vector<std::shared_ptr<ContentIndex>> indexes() const;
    // Appends an index; one with the same id is replaced in place.
    void add(std::shared_ptr<ContentIndex> index);
    // Removes the index with that id, if listed.
    void remove(const platform::UUID& id);

    // The first index with that id, or none.
    std::shared_ptr<ContentIndex> cacheWithID(const platform::UUID& id) const;

    // Every index, in list order, with a target folder that holds `url` (compared
    // by whole path components after resolving links, so "/data/a" does not
    // cover "/data/ab") on the same disk as `url`. The disk is `knownDiskKey` when
    // given (the key recorded when the folder was added, which still names it
    // while the disk is not connected), else the key of the volume that holds the
    // URL now. Empty disk keys never match.
    std::vector<std::shared_ptr<ContentIndex>> cachesForItem(const platform::URL& url,
                                                             const std::optional<std::string>& knownDiskKey = std::nullopt) const;

private:
    ContentIndexManager() = default;
    Locked<std::vector<std::shared_ptr<ContentIndex>>> indexes_;
};

}  // namespace corvix
