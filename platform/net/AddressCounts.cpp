/*
 * Admits connections under a total cap and a cap per address, keeping both counts under one mutex.
 * Each Place handed out calls leave from its destructor, which gives its share of both counts
 * back.
 */
#include "platform/net/AddressCounts.h"

namespace platform::net {

std::unique_ptr<AddressCounts::Place> AddressCounts::enter(const std::string& address, std::size_t total,
                                                           std::size_t perAddress) {
    std::lock_guard lock(mutex_);
    auto& fromAddress = byAddress_[address];
    if (open_ >= total || fromAddress >= perAddress) {
        // The lookup above has inserted a zero entry for a new address; a refusal must not leave
        // it behind.
        if (fromAddress == 0) byAddress_.erase(address);
        return nullptr;
    }
    ++open_;
    ++fromAddress;
    return std::make_unique<Place>(shared_from_this(), address);
}

std::size_t AddressCounts::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void AddressCounts::leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (const auto found = byAddress_.find(address); found != byAddress_.end() && --found->second == 0) {
        byAddress_.erase(found);
    }
}

}  // namespace platform::net
