#pragma once
// One row of a group's contents view: a member folder or a content index. The
// groups make the rows (GroupModel::displayItems), so the type lives with them,
// above the content index it may hold.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/stores/URLID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    // The row's identity: the member's id, or the index's.
    platform::UUID id() const {
        if (const URLID* held = member()) return held->id;
        const ContentIndex* held = heldIndex();
        return held ? held->id() : platform::UUID(std::array<std::uint8_t, 16>{});
    }
    // The member's path, or the index's name.
    std::string displayPath() const {
        if (const URLID* held = member()) return held->displayPath();
        const ContentIndex* held = heldIndex();
        return held ? held->displayName() : std::string();
    }

    // Folder rows are equal when their members agree in id, URL and disk key;
    // index rows when the indexes have the same id; rows of two kinds never.
    friend bool operator==(const DisplayItem& left, const DisplayItem& right) {
        if (left.storage_.index() != right.storage_.index()) return false;
        const URLID* leftMember = left.member();
        const URLID* rightMember = right.member();
        if (leftMember && rightMember) return *leftMember == *rightMember;
        return left.id() == right.id();
    }

    // The kind (0 folder, 1 index) and then the compared fields.
    std::size_t hash() const {
        const std::hash<std::string> text;
        std::size_t value = storage_.index();
        const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ull + (value << 6) + (value >> 2); };
        if (const auto* held = member()) {
            mix(text(held->id.uuidString()));
            mix(text(held->url.absoluteString()));
            mix(held->diskKey ? text(*held->diskKey) : 0);
        } else {
            mix(text(id().uuidString()));
        }
        return value;
    }

private:
    // The index of an index row (never null for one made by cache()), else null.
    const ContentIndex* heldIndex() const {
        const auto* held = std::get_if<std::shared_ptr<ContentIndex>>(&storage_);
        return held ? held->get() : nullptr;
    }

    using Storage = std::variant<URLID, std::shared_ptr<ContentIndex>>;
    explicit DisplayItem(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

}  // namespace corvix

template <>
struct std::hash<corvix::DisplayItem> {
    std::size_t operator()(const corvix::DisplayItem& item) const { return item.hash(); }
};
