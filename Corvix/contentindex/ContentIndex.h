#pragma once
// One content index: the words and file names of one folder or disk, kept so
// that it can be searched while that disk is not connected. Indexes are one and
// the same when their ids are equal.

#include "Corvix/contentindex/CacheVC_IndexInterface.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <string>
#include <vector>

namespace corvix {

class ContentIndex : public CacheVC_IndexInterface {
public:
    // Requires: `diskKey` is the key of the disk the target folders lie on.
    ContentIndex(platform::UUID id, std::string displayName, std::vector<platform::URL> targetFolders, std::string diskKey)
        : id_(id), displayName_(std::move(displayName)), targetFolders_(std::move(targetFolders)),
          diskKey_(std::move(diskKey)) {}

    const platform::UUID& id() const override { return id_; }
    std::string displayName() const override { return displayName_; }
    // The folders the index covers.
    const std::vector<platform::URL>& targetFolders() const { return targetFolders_; }
    // The disk key of the disk that holds the folders, kept with the index.
    const std::string& diskKey() const { return diskKey_; }

private:
    platform::UUID id_;
    std::string displayName_;
    std::vector<platform::URL> targetFolders_;
    std::string diskKey_;
};

}  // namespace corvix
