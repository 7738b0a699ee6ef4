#pragma once
// The rows a result model shows, in their order: an immutable snapshot, made
// whole where the order is kept (off the main thread) and swapped in on the
// main thread, which never copies or moves a row list.
//
// It holds a plain pointer per row, in order, and keeps its rows alive by
// holding the lists that own them (shared with the snapshots before and after
// it). Copying, moving apart or freeing a list of a million counted pointers
// touches a million rows apart in memory (their reference counts); a list of
// plain pointers is copied and freed at the speed of memory.

#include "Corvix/results/UINode.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace corvix {

class DisplayRows {
public:
    // Lists that own rows; a snapshot holds each list one of its rows is in
    // (and may hold rows it does not show).
    using Owner = std::shared_ptr<const std::vector<UINodePtr>>;
    using Owners = std::vector<Owner>;

    DisplayRows() = default;
    // The rows of a list, which the snapshot owns.
    explicit DisplayRows(std::vector<UINodePtr> rows);
    // Requires: every row of `order` is in one of `owners`' lists.
    DisplayRows(std::vector<UINode*> order, std::shared_ptr<const Owners> owners);

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    // Requires: index < size().
    UINode* row(std::size_t index) const { return order_[index]; }
    UINodePtr operator[](std::size_t index) const { return order_[index]->shared_from_this(); }
    UINodePtr front() const { return (*this)[0]; }
    UINodePtr back() const { return (*this)[size() - 1]; }
    const std::vector<UINode*>& order() const { return order_; }
    const std::shared_ptr<const Owners>& owners() const { return owners_; }
    std::vector<UINodePtr> toVector() const;
    // The place of `node`; none when it is not shown. Reads the pointers only.
    std::optional<std::size_t> indexOf(const UINode* node) const;

    // Yields each row as a counted pointer.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = UINodePtr;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = UINodePtr;
        const_iterator() = default;
        explicit const_iterator(std::vector<UINode*>::const_iterator at) : at_(at) {}
        UINodePtr operator*() const { return (*at_)->shared_from_this(); }
        UINodePtr operator[](difference_type offset) const { return at_[offset]->shared_from_this(); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto was = *this; ++at_; return was; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto was = *this; --at_; return was; }
        const_iterator& operator+=(difference_type offset) { at_ += offset; return *this; }
        const_iterator& operator-=(difference_type offset) { at_ -= offset; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        std::vector<UINode*>::const_iterator at_{};
    };
    const_iterator begin() const { return const_iterator(order_.begin()); }
    const_iterator end() const { return const_iterator(order_.end()); }

private:
    std::vector<UINode*> order_;
    std::shared_ptr<const Owners> owners_;
};

}  // namespace corvix
