#pragma once
// Named notifications shared between the application and the services it
// starts, each name with a 64-bit state: the role of the platform's
// notification service (register, check, post, set and read the state, cancel).
//
// The names live in a small table of shared memory (a sealed memfd) made by the
// application and handed to each service it starts; the services adopt it at
// launch. Nothing has a name in the file system, so only the application and its
// own services see the table. A post wakes every listening process (a futex in
// the table); each process has one watcher thread that hands the deliveries to
// the registered queues. Posts that follow each other quickly may be delivered
// once, as with the platform's service; a state always holds its last value.
//
// Whatever the other process writes into the table can make states wrong, never
// make this process read outside the table.

#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace platform {

enum class NotifyStatus : std::uint32_t {
    ok = 0,
    invalidName = 1,   // empty, or longer than kMaxNameLength
    invalidToken = 2,  // never handed out by this center, or cancelled
    tableFull = 3,     // every slot names another notification
    failed = 4,        // no table (the shared memory could not be made)
};

class NotifyCenter {
public:
    using Token = std::int32_t;  // never 0
    using Handler = std::function<void(Token)>;
    static constexpr std::size_t kMaxNameLength = 255;

    // The process's center: over the table adopted by adoptInherited(), else over
    // a new table, made on first use. Any thread.
    static NotifyCenter& shared();

    // In a service: takes over the table the application passed as `descriptor`,
    // for shared(). Must be called before the first shared(); false (and the
    // descriptor closed) when that already happened or it holds no table of ours.
    static bool adoptInherited(int descriptor);

    // A center over a new table, or over the table of `descriptor` (duplicated),
    // as a second process would see it. For tests; the program uses shared().
    static std::unique_ptr<NotifyCenter> makeTable();
    static std::unique_ptr<NotifyCenter> attach(int descriptor);

    ~NotifyCenter();
    NotifyCenter(const NotifyCenter&) = delete;
    NotifyCenter& operator=(const NotifyCenter&) = delete;

    // The table's descriptor, to hand to a service process; -1 without a table.
    // Owned by the center.
    int descriptor() const { return descriptor_; }

    // A token for reading and setting the state of `name` (the name is entered
    // in the table if new). `token` stays as it was on failure.
    NotifyStatus registerCheck(std::string_view name, Token& token);
    // A token whose `handler` is called on `queue` after posts of `name` (in any
    // process of the table) made from now on.
    NotifyStatus registerDispatch(std::string_view name, Token& token, std::shared_ptr<DispatchQueue> queue,
                                  Handler handler);
    // Ends a token: after the call no further delivery of it is queued.
    NotifyStatus cancel(Token token);
    NotifyStatus post(std::string_view name);
    NotifyStatus setState(Token token, std::uint64_t state);
    // Stores `desired` only while the state is `expected` (atomically, across
    // the table's processes); `replaced` says whether it did.
    NotifyStatus replaceState(Token token, std::uint64_t expected, std::uint64_t desired, bool& replaced);
    // `state` is left as it was on failure.
    NotifyStatus getState(Token token, std::uint64_t& state);

private:
    struct Table;
    struct Registration {
        std::uint32_t slot;
        std::shared_ptr<DispatchQueue> queue;  // none for a check token
        Handler handler;
        std::uint64_t lastSeenPosts = 0;
    };

    NotifyCenter(int descriptor, Table* table);
    static std::unique_ptr<NotifyCenter> overDescriptor(int descriptor);
    NotifyStatus slotFor(std::string_view name, std::uint32_t& slot);
    NotifyStatus addRegistration(std::string_view name, Token& token, std::shared_ptr<DispatchQueue> queue,
                                 Handler handler);
    void startWatcherLocked();
    void watch();
    void deliverLocked();

    const int descriptor_;
    Table* const table_;

    std::mutex mutex_;
    std::map<Token, Registration> registrations_;
    Token nextToken_ = 1;
    std::thread watcher_;
    std::atomic<bool> stopping_{false};
};

}  // namespace platform
