/*
 * Builds row snapshots, either from a list it takes over or from a ready order with its owners,
 * and finds rows by address.
 */
#include "Corvix/results/DisplayRows.h"

#include <algorithm>

namespace corvix {

DisplayRows::DisplayRows(std::vector<UINodePtr> rows) {
    order_.reserve(rows.size());
    // Must run before the list is moved from below; the pointers stay good because the move leaves
    // the nodes where they are.
    for (const auto& row : rows) order_.push_back(row.get());
    auto owners = std::make_shared<Owners>();
    // An empty list adds no owner, but owners_ is still non-null.
    if (!rows.empty()) owners->push_back(std::make_shared<const std::vector<UINodePtr>>(std::move(rows)));
    owners_ = std::move(owners);
}

DisplayRows::DisplayRows(std::vector<UINode*> order, std::shared_ptr<const Owners> owners)
    : order_(std::move(order)), owners_(std::move(owners)) {}

std::vector<UINodePtr> DisplayRows::toVector() const { return {begin(), end()}; }

std::optional<std::size_t> DisplayRows::indexOf(const UINode* node) const {
    const auto found = std::find(order_.begin(), order_.end(), node);
    if (found == order_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - order_.begin());
}

}  // namespace corvix
