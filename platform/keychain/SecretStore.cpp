/*
 * Chooses one secret store for the process and implements both kinds. The keyring store turns each
 * call into libsecret queries built from a fixed schema and a small attribute table, and maps any
 * GError to a status. The file store caches no items: each operation takes the mutex, loads the
 * whole file into a local list, works on that and, if it changed something, saves the whole list
 * again. A failed load ends the operation before anything is written.
 */
#include "platform/keychain/SecretStore.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/SystemLog.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <vector>

namespace platform::keychain {

// --- the store of this run -------------------------------------------------------

namespace {

// A local static is built on first use and by one thread only, so shared() also works when called
// while other globals are still being set up.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SecretStore>& sharedSlot() {
    static std::shared_ptr<SecretStore> store;
    return store;
}

}  // namespace

// The lock is held through the whole choice, so threads that meet here on first use wait and get
// the same store. The choice then sticks: once the file store is picked, a keyring that starts
// later is not noticed until setShared(nullptr) empties the slot.
std::shared_ptr<SecretStore> SecretStore::shared() {
    std::lock_guard lock(sharedMutex());
    auto& store = sharedSlot();
    if (store) return store;
    if (auto service = SecretServiceStore::connect()) {
        store = service;
        return store;
    }
    auto file = std::make_shared<FileSecretStore>(FileSecretStore::defaultFile());
    systemLog("No keyring is running: paired-device tokens are kept in a file only this user can read (" +
              file->file().string() + ").");
    store = file;
    return store;
}

// Callers that already hold a pointer from shared() keep using the old store, which lives until
// the last of them lets go.
void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(store);
}

// --- the Secret Service ----------------------------------------------------------

namespace {

// Built once and kept for the whole run, since every query passes the same pointer. With
// SECRET_SCHEMA_NONE the schema name takes part in matching, so items stored under another schema
// are not found even if service and account agree.
const SecretSchema* schema() {
    static const SecretSchema* made = [] {
        // Zeroed, so the attribute slot after the two filled in below has a null name, which ends
        // the list for libsecret.
        static SecretSchema schema{};
        schema.name = "com.tavistrand.Quorvel.GenericPassword";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0].name = "service";
        schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        schema.attributes[1].name = "account";
        schema.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return &schema;
    }();
    return made;
}

// The attributes of one query; the table refers to the texts, which outlive it.
class Attributes {
public:
    // A null account leaves that key out, and the query then matches all items of the service.
    // removeAll() and hasAny() rely on this.
    Attributes(const std::string& service, const std::string* account)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        // GLib takes plain pointers, hence the casts. The table was made without free functions,
        // so it does not free these texts.
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        if (account != nullptr) {
            g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account->c_str()));
        }
    }
    ~Attributes() { g_hash_table_unref(table_); }
    // A copy would share the table and release the same reference twice.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

// Takes a GError: its message as a failure status, or success when none.
SecretStatus statusOf(GError* error) {
    if (error == nullptr) return SecretStatus::success();
    // The text is copied into the status before the error that owns it is freed.
    SecretStatus status = SecretStatus::failure(error->message != nullptr ? error->message : "Keyring failure.");
    g_error_free(error);
    return status;
}

}  // namespace

// Two steps decide: getting the service proxy, then a harmless search as a probe. Failure of
// either gives null, which sends shared() to the file store.
std::shared_ptr<SecretServiceStore> SecretServiceStore::connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    // Only the success mattered here; the password calls below take no service object, so this
    // reference is given back.
    g_object_unref(service);
    // The constructor is private, out of reach of std::make_shared.
    std::shared_ptr<SecretServiceStore> store(new SecretServiceStore());
    // A bus without a Secret Service answers the first real call with an error.
    if (store->hasAny("com.tavistrand.Quorvel.probe").code == SecretStatus::kIOError) return nullptr;
    // The probe finding no item is a good answer too; only kIOError turns the keyring down.
    return store;
}

// A null result without an error means no item matched. The caller's `secret` is written only on
// success, from a copy made before libsecret's own buffer is released.
SecretStatus SecretServiceStore::find(const std::string& service, const std::string& account, std::string& secret) {
    Attributes attributes(service, &account);
    GError* error = nullptr;
    gchar* found = secret_password_lookupv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return statusOf(error);
    if (found == nullptr) return SecretStatus::notFound();
    secret = found;
    secret_password_free(found);
    return SecretStatus::success();
}

// Storing in libsecret overwrites silently, so the duplicate check has to be a lookup beforehand,
// with the mutex held over both. find() and replace() do not take addMutex_, so calling them here
// cannot deadlock. Only kItemNotFound leads on to storing; a keyring error is passed back, since
// it does not show that the pair is free.
SecretStatus SecretServiceStore::add(const std::string& service, const std::string& account,
                                     const std::string& secret) {
    std::lock_guard lock(addMutex_);
    std::string existing;
    const auto status = find(service, account, existing);
    if (status.ok()) return SecretStatus::duplicate();
    if (status.code != SecretStatus::kItemNotFound) return status;
    return replace(service, account, secret);
}

SecretStatus SecretServiceStore::replace(const std::string& service, const std::string& account,
                                         const std::string& secret) {
    // The Secret Service updates an item whose attributes match in place.
    Attributes attributes(service, &account);
    GError* error = nullptr;
    // The service name doubles as the item's visible label; matching goes by the attributes, not
    // by the label.
    const gboolean stored = secret_password_storev_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                        service.c_str(), secret.c_str(), nullptr, &error);
    if (error != nullptr) return statusOf(error);
    return stored ? SecretStatus::success() : SecretStatus::failure("The keyring did not store the item.");
}

SecretStatus SecretServiceStore::remove(const std::string& service, const std::string& account) {
    Attributes attributes(service, &account);
    GError* error = nullptr;
    // False without an error means that nothing matched, which becomes kItemNotFound rather than a
    // failure.
    const gboolean removed = secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return statusOf(error);
    return removed ? SecretStatus::success() : SecretStatus::notFound();
}

SecretStatus SecretServiceStore::removeAll(const std::string& service) {
    Attributes attributes(service, nullptr);
    GError* error = nullptr;
    // With no account in the table, one call clears the items of all accounts of the service.
    const gboolean removed = secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return statusOf(error);
    return removed ? SecretStatus::success() : SecretStatus::notFound();
}

SecretStatus SecretServiceStore::hasAny(const std::string& service) {
    Attributes attributes(service, nullptr);
    GError* error = nullptr;
    // The flags ask for all matches but neither for unlocking nor for loading secrets, as only the
    // presence of an item counts.
    GList* items = secret_password_searchv_sync(schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error != nullptr) return statusOf(error);
    const bool any = items != nullptr;
    // A null list is GLib's empty list, so this also holds when nothing was found.
    g_list_free_full(items, g_object_unref);
    return any ? SecretStatus::success() : SecretStatus::notFound();
}

// --- the file store --------------------------------------------------------------

struct FileSecretStore::Items {
    struct Item {
        std::string service, account, secret;
    };
    std::vector<Item> list;

    // The pointer goes into the vector and is valid only until the list grows or shrinks.
    Item* find(const std::string& service, const std::string& account) {
        for (auto& item : list) {
            if (item.service == service && item.account == account) return &item;
        }
        return nullptr;
    }
};

FileSecretStore::FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileSecretStore::defaultFile() {
    return xdg::dataHome() / "com.tavistrand.Quorvel" / "Paired Devices.json";
}

// A file that does not exist counts as an empty list with success, which lets the first add()
// create it. An error while checking is a failure instead, so an unreachable file is not taken for
// an empty one.
SecretStatus FileSecretStore::load(Items& items) const {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return error ? SecretStatus::failure(error.message()) : SecretStatus{};
    std::string content;
    if (!readWholeFile(file_, content)) return SecretStatus::failure("The secrets file could not be read.");
    try {
        const Json json = parseJson(content, 8);
        // A missing key or a value of another type throws as well, so one bad item fails the whole
        // load. Items read before it stay in the list, but callers drop the list when the status
        // is not ok.
        for (const auto& item : json.at("items")) {
            items.list.push_back({item.at("service").get<std::string>(), item.at("account").get<std::string>(),
                                  item.at("secret").get<std::string>()});
        }
    } catch (const Json::exception&) {
        // Never written over: what it holds may still be wanted.
        return SecretStatus::failure("The secrets file is damaged.");
    }
    return SecretStatus::success();
}

// Writes the full list, not a change, in the shape load() expects: an object whose "items" is an
// array of objects with service, account and secret. Callers must hold the mutex and pass a list
// that was loaded successfully, or items would be lost.
SecretStatus FileSecretStore::save(const Items& items) const {
    Json list = Json::array();
    for (const auto& item : items.list) {
        list.push_back({{"service", item.service}, {"account", item.account}, {"secret", item.secret}});
    }
    std::error_code folderError;
    xdg::createDirectories(file_.parent_path(), 0700, folderError);
    std::string why;
    if (!writeFileAtomically(file_, Json{{"items", list}}.dump(), 0600, &why)) {
        return SecretStatus::failure("The secrets file could not be written: " + why);
    }
    return SecretStatus::success();
}

SecretStatus FileSecretStore::add(const std::string& service, const std::string& account, const std::string& secret) {
    // Held from load to save: otherwise two threads could start from the same list and the later
    // save would drop the other's item. load() and save() do not lock, as the mutex is not
    // recursive.
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    if (items.find(service, account) != nullptr) return SecretStatus::duplicate();
    items.list.push_back({service, account, secret});
    return save(items);
}

SecretStatus FileSecretStore::replace(const std::string& service, const std::string& account,
                                      const std::string& secret) {
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    // Changing the item where it stands keeps one item per pair; only an unknown pair is appended.
    if (auto* item = items.find(service, account)) {
        item->secret = secret;
    } else {
        items.list.push_back({service, account, secret});
    }
    return save(items);
}

SecretStatus FileSecretStore::find(const std::string& service, const std::string& account, std::string& secret) {
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    const auto* item = items.find(service, account);
    if (item == nullptr) return SecretStatus::notFound();
    secret = item->secret;
    return SecretStatus::success();
}

SecretStatus FileSecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    // Erases each match, so a file that holds a pair twice is left with none. When nothing
    // matched, the file is not rewritten.
    const auto removed = std::erase_if(
        items.list, [&](const Items::Item& item) { return item.service == service && item.account == account; });
    if (removed == 0) return SecretStatus::notFound();
    return save(items);
}

SecretStatus FileSecretStore::removeAll(const std::string& service) {
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    const auto removed = std::erase_if(items.list, [&](const Items::Item& item) { return item.service == service; });
    if (removed == 0) return SecretStatus::notFound();
    return save(items);
}

// An absent file answers kItemNotFound through the empty list, while an unreadable or damaged one
// answers kIOError.
SecretStatus FileSecretStore::hasAny(const std::string& service) {
    std::lock_guard lock(mutex_);
    Items items;
    if (auto status = load(items); !status.ok()) return status;
    for (const auto& item : items.list) {
        if (item.service == service) return SecretStatus::success();
    }
    return SecretStatus::notFound();
}

}  // namespace platform::keychain
