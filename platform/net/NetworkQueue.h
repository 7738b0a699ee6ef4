#pragma once
// The one networking thread of the peer transport: an Asio io_context run by a
// single thread labelled "com.quorvel.networking". Every listener and connection
// callback runs there, one at a time, so a connection's fields need no lock when
// only this thread touches them.

#include <boost/asio/io_context.hpp>

#include <functional>

namespace platform::net {

class NetworkQueue {
public:
    static constexpr const char* kLabel = "com.quorvel.networking";

    // Made on first use and kept for the life of the process. Thread-safe.
    static NetworkQueue& shared();

    boost::asio::io_context& context() { return context_; }

    // Runs `work` on the networking thread after what was posted before it.
    // Any thread; never runs inline.
    void post(std::function<void()> work);

    // True on the networking thread.
    bool isCurrent() const;

    NetworkQueue(const NetworkQueue&) = delete;
    NetworkQueue& operator=(const NetworkQueue&) = delete;

private:
    NetworkQueue();
    boost::asio::io_context context_{1};
};

}  // namespace platform::net
