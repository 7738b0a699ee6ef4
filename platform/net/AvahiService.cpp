/*
 * Publishes one service, or browses for services, through an Avahi client on a poll thread of its
 * own. Client state changes drive both: advertise stores what is wanted, and publish acts at once
 * or when the client reaches the running state; the browser starts from that same state and
 * resolves a new service before reporting it. While the thread runs, Avahi's objects and the
 * wanted service are touched only in callbacks or under the poll lock; the published name has its
 * own mutex. The thread has to end before the state its callbacks use is destroyed.
 */
#include "platform/net/AvahiService.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <atomic>

namespace platform::net {

namespace {

// One line for the whole run, however many objects find no daemon.
void logNoDaemonOnce(int error) {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) return;
    systemLog(std::string("No Avahi daemon answers (") + avahi_strerror(error) +
              "): this computer is not advertised on the local network; serving goes on.");
}

// Holds Avahi's lock for a call from outside its poll thread.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

// One Avahi client on a poll thread of its own. Without a daemon the client
// waits for one instead of failing.
struct ClientOnPollThread {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;

    // False when the poll thread cannot be made. `changed` may run before this
    // returns (with the client it is given).
    bool start(AvahiClientCallback changed, void* context) {
        poll = avahi_threaded_poll_new();
        if (poll == nullptr) return false;
        int error = 0;
        // NO_FAIL lets the client be made with no daemon there and wait in the connecting state. A
        // callback run from inside this call comes before `client` is assigned, which is why the
        // callbacks store the client they are handed.
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, changed, context, &error);
        if (client == nullptr) logNoDaemonOnce(error);
        return avahi_threaded_poll_start(poll) >= 0;
    }

    // Ends the poll thread; its callbacks do not run after this. Harmless twice.
    void stop() {
        if (poll == nullptr) return;
        // The thread ends first, because freeing the client while a callback could still be using
        // it would pull it from under that callback. Not to be called from the poll thread, nor
        // with the poll lock held.
        avahi_threaded_poll_stop(poll);
        // Freeing the client frees its groups, browsers and resolvers, and
        // withdraws what it published.
        if (client != nullptr) avahi_client_free(client);
        avahi_threaded_poll_free(poll);
        poll = nullptr;
        client = nullptr;
    }
    ~ClientOnPollThread() { stop(); }
};

}  // namespace

// --- advertising -------------------------------------------------------------------

struct AvahiServiceAdvertiser::Impl {
    // Stopped before the fields its callbacks use go.
    ~Impl() { avahi.stop(); }

    ClientOnPollThread avahi;
    AvahiClient*& client = avahi.client;
    AvahiEntryGroup* group = nullptr;
    // Under the poll lock.
    bool wanted = false;
    std::string name, type;
    std::uint16_t port = 0;
    // Separate from the poll lock, so publishedName() does not wait for Avahi's work. It is taken
    // while the poll lock is held, so the poll lock must not be taken while holding it.
    mutable std::mutex publishedMutex;
    std::optional<std::string> published;

    void setPublished(std::optional<std::string> value) {
        std::lock_guard lock(publishedMutex);
        published = std::move(value);
    }

    // Poll thread, or with the poll lock held.
    void publish() {
        // The wanted service stays stored, so when the client is not running yet, clientChanged
        // publishes it later.
        if (!wanted || client == nullptr || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return;
        if (group == nullptr) {
            group = avahi_entry_group_new(client, &Impl::groupChanged, this);
            if (group == nullptr) {
                systemLog(std::string("The service could not be advertised: ") +
                          avahi_strerror(avahi_client_errno(client)));
                return;
            }
        }
        // Empties the group, so that a changed name, type or port replaces the old entry instead
        // of joining it. The published name goes too, until the daemon has established the new
        // one.
        avahi_entry_group_reset(group);
        setPublished(std::nullopt);
        // A name already taken on this computer shows up here, at the add; one taken elsewhere on
        // the network shows up later, in groupChanged. Both rename and try again, here at most 16
        // times in one run.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int added = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                            AvahiPublishFlags(0), name.c_str(), type.c_str(), nullptr,
                                                            nullptr, port, nullptr);
            if (added == AVAHI_ERR_COLLISION) {
                renameAfterCollision();
                continue;
            }
            // A commit that succeeds has only been accepted; the name counts as published when
            // groupChanged hears that it is established.
            if (added < 0 || avahi_entry_group_commit(group) < 0) {
                systemLog(std::string("The service could not be advertised: ") +
                          avahi_strerror(avahi_client_errno(client)));
            }
            return;
        }
    }

    void renameAfterCollision() {
        // "Printer" becomes "Printer #2", and that in turn "Printer #3". The string returned is
        // the caller's to release with avahi_free; on null the old name stays.
        char* alternative = avahi_alternative_service_name(name.c_str());
        if (alternative != nullptr) {
            name = alternative;
            avahi_free(alternative);
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto* self = static_cast<Impl*>(context);
        switch (state) {
            // The name may have changed through collisions since advertise(), so the current one
            // is what publishedName() gets.
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                self->setPublished(self->name);
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                self->renameAfterCollision();
                self->group = group;
                self->publish();
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                systemLog(std::string("Advertising the service failed: ") +
                          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
                break;
            default:
                break;
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<Impl*>(context);
        self->client = client;
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->publish();
                break;
            // The host name is in conflict or still being registered, and the service's records
            // depend on it. They are withdrawn here, and publish() adds them again once the client
            // is running.
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                if (self->group != nullptr) avahi_entry_group_reset(self->group);
                self->setPublished(std::nullopt);
                break;
            case AVAHI_CLIENT_CONNECTING:
                logNoDaemonOnce(AVAHI_ERR_NO_DAEMON);
                break;
            case AVAHI_CLIENT_FAILURE:
                logNoDaemonOnce(avahi_client_errno(client));
                self->setPublished(std::nullopt);
                break;
        }
    }
};

std::shared_ptr<AvahiServiceAdvertiser> AvahiServiceAdvertiser::make() {
    std::shared_ptr<AvahiServiceAdvertiser> advertiser(new AvahiServiceAdvertiser());
    // The callbacks reach the Impl through its raw address, so it is made before the start and
    // stays in place for the advertiser's life. After a failed start its destructor frees the
    // poll.
    advertiser->impl_ = std::make_unique<Impl>();
    if (!advertiser->impl_->avahi.start(&Impl::clientChanged, advertiser->impl_.get())) return nullptr;
    return advertiser;
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() = default;

void AvahiServiceAdvertiser::advertise(const std::string& name, const std::string& type, std::uint16_t port) {
    // Keeps a callback from publishing a half-changed mix of old and new name, type and port.
    PollLock lock(impl_->avahi.poll);
    impl_->wanted = true;
    impl_->name = name;
    impl_->type = type;
    impl_->port = port;
    impl_->publish();
}

void AvahiServiceAdvertiser::withdraw() {
    PollLock lock(impl_->avahi.poll);
    // Cleared so that a later running state does not publish the service again. The group is
    // emptied but kept for the next advertise().
    impl_->wanted = false;
    if (impl_->group != nullptr) avahi_entry_group_reset(impl_->group);
    impl_->setPublished(std::nullopt);
}

std::optional<std::string> AvahiServiceAdvertiser::publishedName() const {
    std::lock_guard lock(impl_->publishedMutex);
    return impl_->published;
}

// --- browsing ----------------------------------------------------------------------

struct AvahiServiceBrowser::Impl {
    // The type and the handlers are declared after `avahi` and would be destroyed before it, so
    // the thread has to end here first.
    ~Impl() { avahi.stop(); }

    ClientOnPollThread avahi;
    AvahiClient*& client = avahi.client;
    ::AvahiServiceBrowser* avahiBrowser = nullptr;
    std::string type;
    FoundHandler found;
    RemovedHandler removed;

    void startBrowsing() {
        // The running state can be reported more than once; a second browser would report the same
        // services again.
        if (avahiBrowser != nullptr || client == nullptr) return;
        avahiBrowser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), nullptr,
                                                 AvahiLookupFlags(0), &Impl::browsed, this);
        if (avahiBrowser == nullptr) {
            systemLog(std::string("Browsing for services failed: ") + avahi_strerror(avahi_client_errno(client)));
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<Impl*>(context);
        self->client = client;
        if (state == AVAHI_CLIENT_S_RUNNING) self->startBrowsing();
        if (state == AVAHI_CLIENT_CONNECTING) logNoDaemonOnce(AVAHI_ERR_NO_DAEMON);
        if (state == AVAHI_CLIENT_FAILURE) logNoDaemonOnce(avahi_client_errno(client));
    }

    static void browsed(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<Impl*>(context);
        // A new service arrives as a name without an address or port; the resolver supplies both.
        if (event == AVAHI_BROWSER_NEW) {
            // The resolver frees itself in its callback.
            if (avahi_service_resolver_new(self->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                           AvahiLookupFlags(0), &Impl::resolved, self) == nullptr) {
                systemLog(std::string("Resolving a service failed: ") +
                          avahi_strerror(avahi_client_errno(self->client)));
            }
        } else if (event == AVAHI_BROWSER_REMOVE && self->removed) {
            // The block holds copies of the handler and the name: Avahi's string is not kept after
            // this callback returns, and the block may run after the Impl is gone.
            DispatchQueue::main().async([handler = self->removed, removedName = std::string(name)] { handler(removedName); });
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char*,
                         const AvahiAddress* address, uint16_t port, AvahiStringList*, AvahiLookupResultFlags,
                         void* context) {
        auto* self = static_cast<Impl*>(context);
        // A failed resolve reports nothing to the handler; the resolver is freed either way.
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr && self->found) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            Found found{name, type, domain, text, port};
            DispatchQueue::main().async([handler = self->found, found] { handler(found); });
        }
        avahi_service_resolver_free(resolver);
    }
};

std::shared_ptr<AvahiServiceBrowser> AvahiServiceBrowser::make(std::string type, FoundHandler found,
                                                               RemovedHandler removed) {
    std::shared_ptr<AvahiServiceBrowser> browser(new AvahiServiceBrowser());
    browser->impl_ = std::make_unique<Impl>();
    Impl& impl = *browser->impl_;
    // Set before start(), whose callbacks can begin browsing at once and read these fields without
    // a lock.
    impl.type = std::move(type);
    impl.found = std::move(found);
    impl.removed = std::move(removed);
    if (!impl.avahi.start(&Impl::clientChanged, &impl)) return nullptr;
    return browser;
}

AvahiServiceBrowser::~AvahiServiceBrowser() = default;

}  // namespace platform::net
