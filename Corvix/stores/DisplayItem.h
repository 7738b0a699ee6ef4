#pragma once
// One row of a group's contents view: a member folder or a content index. The
// groups make the rows (GroupModel::displayItems), so the type lives with them,
// above the content index it may hold.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/stores/URLID.h"

#include <memory>
#include <variant>

namespace corvix {

class DisplayItem {
public:
    static DisplayItem url(URLID member) { return DisplayItem(Storage(std::move(member))); }
    // Requires: index is not null.
    static DisplayItem cache(std::shared_ptr<ContentIndex> index) { return DisplayItem(Storage(std::move(index))); }

    // The member of a folder row, else nullptr.
    const URLID* member() const { return std::get_if<URLID>(&storage_); }
    // The index of an index row, else null.
    std::shared_ptr<ContentIndex> index() const {
        const auto* held = std::get_if<std::shared_ptr<ContentIndex>>(&storage_);
        return held ? *held : nullptr;
    }

private:
    using Storage = std::variant<URLID, std::shared_ptr<ContentIndex>>;
    explicit DisplayItem(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

}  // namespace corvix
