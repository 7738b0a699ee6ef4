#pragma once
// The connections a listener holds at once, in all and per peer address, under
// the caps each entry names. A place is held from entry until its holder lets
// go of it, on whichever thread that happens. Any thread.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::net {

class AddressCounts : public std::enable_shared_from_this<AddressCounts> {
public:
    class Place {
    public:
        Place(std::shared_ptr<AddressCounts> counts, std::string address)
            : counts_(std::move(counts)), address_(std::move(address)) {}
        ~Place() { counts_->leave(address_); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        std::shared_ptr<AddressCounts> counts_;
        std::string address_;
    };

    static std::shared_ptr<AddressCounts> make() { return std::make_shared<AddressCounts>(); }

    // A place, unless `total` are held already or `perAddress` by `address`.
    std::unique_ptr<Place> enter(const std::string& address, std::size_t total, std::size_t perAddress);
    // Places held now.
    std::size_t open() const;

private:
    void leave(const std::string& address);

    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> byAddress_;  // only addresses that hold a place
};

}  // namespace platform::net
