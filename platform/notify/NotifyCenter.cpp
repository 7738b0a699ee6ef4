#include "platform/notify/NotifyCenter.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

// The shared memory, as both processes map it. Every field is read and written
// through std::atomic_ref only; a name is known by a 64-bit hash of its bytes.
struct NotifyCenter::Table {
    static constexpr std::uint32_t kMagic = 0x544E5651;  // "QVNT"
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kSlotCount = 256;

    struct Slot {
        std::uint64_t key;    // hash of the name; 0 = free. Set once, never cleared.
        std::uint64_t state;  // the name's 64-bit state
        std::uint64_t posts;  // how often the name was posted
    };

    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slotCount;
    std::uint32_t postSequence;  // bumped after every post; the futex word listeners sleep on
    Slot slots[kSlotCount];
};

namespace {

constexpr std::size_t kTableBytes = 8192;

std::uint64_t nameKey(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const unsigned char byte : name) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash == 0 ? 1 : hash;
}

template <class T>
std::atomic_ref<T> atomic(T& field) {
    return std::atomic_ref<T>(field);
}

// Not the private futex operations: the word is shared with other processes.
void futexWait(std::uint32_t* word, std::uint32_t expected) {
    ::syscall(SYS_futex, word, FUTEX_WAIT, expected, nullptr, nullptr, 0);
}
void futexWakeAll(std::uint32_t* word) { ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
int& adoptedDescriptor() {
    static int descriptor = -1;
    return descriptor;
}
bool& sharedMade() {
    static bool made = false;
    return made;
}

}  // namespace

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

NotifyCenter::NotifyCenter(int descriptor, Table* table) : descriptor_(descriptor), table_(table) {
    static_assert(sizeof(Table) <= kTableBytes);
}

NotifyCenter::~NotifyCenter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (watcher_.joinable()) {
        // Bumping the word first makes a watcher that is just about to sleep
        // return at once instead of missing the wake-up.
        atomic(table_->postSequence).fetch_add(1, std::memory_order_acq_rel);
        futexWakeAll(&table_->postSequence);
        watcher_.join();
    }
    if (table_) ::munmap(table_, kTableBytes);
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<NotifyCenter> NotifyCenter::makeTable() {
    const int descriptor = ::memfd_create("quorvel-notify", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0) return std::unique_ptr<NotifyCenter>(new NotifyCenter(-1, nullptr));
    void* memory = MAP_FAILED;
    if (::ftruncate(descriptor, kTableBytes) == 0)
        memory = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) {
        ::close(descriptor);
        return std::unique_ptr<NotifyCenter>(new NotifyCenter(-1, nullptr));
    }
    auto* table = static_cast<Table*>(memory);
    table->version = Table::kVersion;
    table->slotCount = Table::kSlotCount;
    atomic(table->magic).store(Table::kMagic, std::memory_order_release);
    // A service may neither shrink the table under us (our reads would fault)
    // nor change the seals.
    ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    return std::unique_ptr<NotifyCenter>(new NotifyCenter(descriptor, table));
}

std::unique_ptr<NotifyCenter> NotifyCenter::overDescriptor(int descriptor) {
    struct stat info{};
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (::fstat(descriptor, &info) != 0 || info.st_size != static_cast<off_t>(kTableBytes) || seals < 0 ||
        (seals & F_SEAL_SHRINK) == 0) {
        return nullptr;
    }
    void* memory = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* table = static_cast<Table*>(memory);
    if (atomic(table->magic).load(std::memory_order_acquire) != Table::kMagic || table->version != Table::kVersion ||
        table->slotCount != Table::kSlotCount) {
        ::munmap(memory, kTableBytes);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<NotifyCenter>(new NotifyCenter(descriptor, table));
}

std::unique_ptr<NotifyCenter> NotifyCenter::attach(int descriptor) {
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    auto center = overDescriptor(copy);
    if (!center) ::close(copy);
    return center;
}

bool NotifyCenter::adoptInherited(int descriptor) {
    std::lock_guard lock(sharedMutex());
    if (sharedMade() || adoptedDescriptor() >= 0) {
        ::close(descriptor);
        return false;
    }
    // Checked now, so that a bad descriptor is reported here and not at first use.
    auto probe = attach(descriptor);
    if (!probe) {
        ::close(descriptor);
        return false;
    }
    probe.reset();
    adoptedDescriptor() = descriptor;
    return true;
}

NotifyCenter& NotifyCenter::shared() {
    static NotifyCenter* const center = [] {
        std::lock_guard lock(sharedMutex());
        sharedMade() = true;
        std::unique_ptr<NotifyCenter> made;
        if (adoptedDescriptor() >= 0) made = overDescriptor(adoptedDescriptor());
        if (!made) made = makeTable();
        // Alive until exit: services may post from exit paths.
        static std::unique_ptr<NotifyCenter> keeper;
        keeper = std::move(made);
        return keeper.get();
    }();
    return *center;
}

NotifyStatus NotifyCenter::slotFor(std::string_view name, std::uint32_t& slot) {
    if (name.empty() || name.size() > kMaxNameLength) return NotifyStatus::invalidName;
    if (!table_) return NotifyStatus::failed;
    const std::uint64_t key = nameKey(name);
    std::uint32_t index = static_cast<std::uint32_t>(key % Table::kSlotCount);
    for (std::uint32_t probe = 0; probe < Table::kSlotCount; ++probe) {
        auto slotKey = atomic(table_->slots[index].key);
        std::uint64_t found = slotKey.load(std::memory_order_acquire);
        if (found == 0) {
            // Another process may claim the slot at the same moment, for this
            // name or another one.
            if (slotKey.compare_exchange_strong(found, key, std::memory_order_acq_rel)) found = key;
        }
        if (found == key) {
            slot = index;
            return NotifyStatus::ok;
        }
        index = (index + 1) % Table::kSlotCount;
    }
    return NotifyStatus::tableFull;
}

NotifyStatus NotifyCenter::addRegistration(std::string_view name, Token& token, std::shared_ptr<DispatchQueue> queue,
                                           Handler handler) {
    std::uint32_t slot = 0;
    if (const auto status = slotFor(name, slot); status != NotifyStatus::ok) return status;
    std::lock_guard lock(mutex_);
    Registration registration{slot, std::move(queue), std::move(handler),
                              atomic(table_->slots[slot].posts).load(std::memory_order_acquire)};
    const bool dispatches = registration.queue != nullptr;
    const Token made = nextToken_++;
    registrations_.emplace(made, std::move(registration));
    if (dispatches) startWatcherLocked();
    token = made;
    return NotifyStatus::ok;
}

NotifyStatus NotifyCenter::registerCheck(std::string_view name, Token& token) {
    return addRegistration(name, token, nullptr, nullptr);
}

NotifyStatus NotifyCenter::registerDispatch(std::string_view name, Token& token, std::shared_ptr<DispatchQueue> queue,
                                            Handler handler) {
    if (!queue || !handler) return NotifyStatus::failed;
    return addRegistration(name, token, std::move(queue), std::move(handler));
}

NotifyStatus NotifyCenter::cancel(Token token) {
    std::lock_guard lock(mutex_);
    return registrations_.erase(token) == 1 ? NotifyStatus::ok : NotifyStatus::invalidToken;
}

NotifyStatus NotifyCenter::post(std::string_view name) {
    std::uint32_t slot = 0;
    if (const auto status = slotFor(name, slot); status != NotifyStatus::ok) return status;
    atomic(table_->slots[slot].posts).fetch_add(1, std::memory_order_acq_rel);
    atomic(table_->postSequence).fetch_add(1, std::memory_order_acq_rel);
    futexWakeAll(&table_->postSequence);
    return NotifyStatus::ok;
}

NotifyStatus NotifyCenter::setState(Token token, std::uint64_t state) {
    std::lock_guard lock(mutex_);
    const auto found = registrations_.find(token);
    if (found == registrations_.end()) return NotifyStatus::invalidToken;
    atomic(table_->slots[found->second.slot].state).store(state, std::memory_order_release);
    return NotifyStatus::ok;
}

NotifyStatus NotifyCenter::replaceState(Token token, std::uint64_t expected, std::uint64_t desired, bool& replaced) {
    std::lock_guard lock(mutex_);
    replaced = false;
    const auto found = registrations_.find(token);
    if (found == registrations_.end()) return NotifyStatus::invalidToken;
    replaced = atomic(table_->slots[found->second.slot].state)
                   .compare_exchange_strong(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    return NotifyStatus::ok;
}

NotifyStatus NotifyCenter::getState(Token token, std::uint64_t& state) {
    std::lock_guard lock(mutex_);
    const auto found = registrations_.find(token);
    if (found == registrations_.end()) return NotifyStatus::invalidToken;
    state = atomic(table_->slots[found->second.slot].state).load(std::memory_order_acquire);
    return NotifyStatus::ok;
}

void NotifyCenter::startWatcherLocked() {
    if (watcher_.joinable()) return;
    watcher_ = std::thread([this] { watch(); });
}

void NotifyCenter::deliverLocked() {
    // The deliveries of one round that go to the same queue travel as one block:
    // a name that many clients listen for on a shared queue costs one wake-up of
    // that queue per post, not one per client. Within a block the handlers run in
    // token order, as separate blocks on a serial queue would.
    struct Delivery {
        std::shared_ptr<DispatchQueue> queue;
        std::vector<std::pair<Handler, Token>> handlers;
    };
    std::vector<Delivery> deliveries;
    for (auto& [token, registration] : registrations_) {
        if (!registration.queue) continue;
        const std::uint64_t posts = atomic(table_->slots[registration.slot].posts).load(std::memory_order_acquire);
        if (posts == registration.lastSeenPosts) continue;
        registration.lastSeenPosts = posts;
        auto delivery = std::find_if(deliveries.begin(), deliveries.end(),
                                     [&](const Delivery& made) { return made.queue == registration.queue; });
        if (delivery == deliveries.end()) delivery = deliveries.insert(deliveries.end(), Delivery{registration.queue, {}});
        delivery->handlers.emplace_back(registration.handler, token);
    }
    for (auto& delivery : deliveries) {
        delivery.queue->async([handlers = std::move(delivery.handlers)] {
            for (const auto& [handler, token] : handlers) handler(token);
        });
    }
}

void NotifyCenter::watch() {
    while (true) {
        const std::uint32_t sequence = atomic(table_->postSequence).load(std::memory_order_acquire);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            deliverLocked();
        }
        // Returns at once when a post came after the load above.
        futexWait(&table_->postSequence, sequence);
    }
}

}  // namespace platform
