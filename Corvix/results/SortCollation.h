#pragma once
// The orders of result names and texts: the user's locale with runs of digits
// compared by value ("file2" before "file10") and letter case ignored (the
// standard order of file names), the same without numeric runs (the
// case-insensitive order of tag lists), and the plain order (code points of the
// canonically composed text, case-sensitive: "Zeta" before "alpha").
//
// Sorting compares keys made once per text: two texts compare under an order as
// their keys compare byte by byte (std::string's <). Any thread.
//
// The C and POSIX locales collate ASCII by code point, which would undo the
// case-insensitive orders; with those locales the root collation is used.

#include <unicode/locid.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace corvix {

// A sort key kept by many holders: its bytes, a stamp the maker gives it (a row
// stamps its details version) and a reference count in one block, behind one
// pointer. A window keeps a key per row in the row and in its model's order,
// where a std::string behind a shared_ptr costs two blocks and 16 bytes a holder.
// Immutable; copies share the block; any thread. Orders and compares as its bytes do.
class SharedSortKey {
public:
    SharedSortKey() = default;
    SharedSortKey(std::string_view bytes, std::uint64_t stamp);
    SharedSortKey(const SharedSortKey& other) noexcept;
    SharedSortKey(SharedSortKey&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    SharedSortKey& operator=(SharedSortKey other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedSortKey();

    // Empty for a key made by the default constructor.
    std::string_view bytes() const {
        return block_ ? std::string_view(reinterpret_cast<const char*>(block_ + 1), block_->size) : std::string_view();
    }
    std::uint64_t stamp() const { return block_ ? block_->stamp : 0; }
    explicit operator bool() const { return block_ != nullptr; }
    // Whether both share one block (so their bytes are equal without reading them).
    bool sharesBlockWith(const SharedSortKey& other) const { return block_ == other.block_; }

    friend bool operator==(const SharedSortKey& a, const SharedSortKey& b) {
        return a.block_ == b.block_ || a.bytes() == b.bytes();
    }
    friend bool operator<(const SharedSortKey& a, const SharedSortKey& b) { return a.bytes() < b.bytes(); }

private:
    // The bytes follow the header in the same block.
    struct Block {
        std::atomic<std::uint32_t> references;
        std::uint32_t size;
        std::uint64_t stamp;
    };
    Block* block_ = nullptr;
};

std::string standardSortKey(std::string_view text);
// The same key made straight into a shared one.
SharedSortKey standardSharedSortKey(std::string_view text, std::uint64_t stamp);
std::string caseInsensitiveSortKey(std::string_view text);
std::string plainOrderKey(std::string_view text);

// The locale whose collation the orders use: the default one, else the root.
icu::Locale collationLocale();

}  // namespace corvix
