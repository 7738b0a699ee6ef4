#include "platform/net/NetworkQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <thread>

namespace platform::net {

namespace {
thread_local bool onNetworkThread = false;
}

NetworkQueue& NetworkQueue::shared() {
    // Never destroyed: connections and their handlers may outlive every other
    // static object, and a thread joined during exit could wait on one of them.
    static NetworkQueue* queue = new NetworkQueue();
    return *queue;
}

NetworkQueue::NetworkQueue() {
    std::thread([this] {
        onNetworkThread = true;
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), "quorvel.network");
        auto guard = boost::asio::make_work_guard(context_);
        for (;;) {
            try {
                context_.run();
                return;
            } catch (...) {
                // A handler that throws must not end the only networking thread;
                // the handlers of this layer catch their own errors, so this is a
                // last line only.
            }
        }
    }).detach();
}

void NetworkQueue::post(std::function<void()> work) { boost::asio::post(context_, std::move(work)); }

bool NetworkQueue::isCurrent() const { return onNetworkThread; }

}  // namespace platform::net
