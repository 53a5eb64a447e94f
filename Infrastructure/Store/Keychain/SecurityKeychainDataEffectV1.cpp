#include "Infrastructure/Store/Keychain/SecurityKeychainDataEffectV1.h"

#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace LQBatchRename {

namespace {

[[noreturn]] void securityKeychainDataEffectFail() { throw KeychainVaultErrorV1(KeychainVaultErrorV1::Case::effectFailure); }

const SecretSchema* vaultSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "LQBatchRename.CredentialVault";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

struct ErrorSlot {
    GError* error = nullptr;
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { g_clear_error(&error); }
};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The cancellation handed to one call's libsecret requests.
class CallDeadline {
public:
    explicit CallDeadline(GCancellable* cancellable) : m_cancellable(cancellable) {}
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
};

// What a call's worker and its caller share; the worker keeps it alive past an abandoned call.
struct CallState {
    std::unique_ptr<GCancellable, ObjectUnref> cancellable{g_cancellable_new()};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
};

// Workers whose caller stopped waiting and that are still inside libsecret.
std::mutex g_abandonedMutex;
int g_abandoned = 0;

// The process lives on when the session bus goes away: GLib's shared bus connection would
// otherwise end the process when the bus closes it. The shared connection lasts only while it is
// referenced, so the call holds it (the libsecret objects then use this one) and a later call,
// which may get a new one, sets it again.
std::unique_ptr<GDBusConnection, ObjectUnref> keepProcessWhenTheBusCloses(GCancellable* cancellable) {
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr));
    if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

// Runs `body` on a worker of its own and waits for it at most `timeout`. libsecret's synchronous
// calls do not all give up when cancelled (an unlock prompt waits for the service's answer to its
// dismissal), so the caller stops waiting at the deadline: the call fails with `timedOut`, its
// request is cancelled, and the worker finishes alone and is forgotten. While
// `SecurityKeychainDataEffectV1::maximumAbandonedCalls` such workers are still running, a call
// fails with `timedOut` at once, without starting another.
void runBounded(std::chrono::milliseconds timeout, std::function<void(const CallDeadline&)> body) {
    {
        std::scoped_lock lock(g_abandonedMutex);
        if (g_abandoned >= SecurityKeychainDataEffectV1::maximumAbandonedCalls) {
            throw KeychainVaultErrorV1(KeychainVaultErrorV1::Case::timedOut);
        }
    }
    auto state = std::make_shared<CallState>();
    try {
        std::thread([state, body = std::move(body)] {
            std::exception_ptr error;
            try {
                CallDeadline deadline(state->cancellable.get());
                const auto bus = keepProcessWhenTheBusCloses(deadline.cancellable());
                body(deadline);
            } catch (...) {
                error = std::current_exception();
            }
            bool abandoned = false;
            {
                std::scoped_lock lock(state->mutex);
                state->error = error;
                state->done = true;
                abandoned = state->abandoned;
            }
            state->finished.notify_all();
            if (abandoned) {
                std::scoped_lock lock(g_abandonedMutex);
                --g_abandoned;
            }
        }).detach();
    } catch (const std::system_error&) {
        securityKeychainDataEffectFail();
    }
    std::unique_lock lock(state->mutex);
    if (!state->finished.wait_for(lock, timeout, [&] { return state->done; })) {
        state->abandoned = true;
        lock.unlock();
        {
            std::scoped_lock count(g_abandonedMutex);
            ++g_abandoned;
        }
        g_cancellable_cancel(state->cancellable.get());
        throw KeychainVaultErrorV1(KeychainVaultErrorV1::Case::timedOut);
    }
    if (state->error) std::rethrow_exception(state->error);
}

std::unique_ptr<GHashTable, HashTableUnref> itemAttributes(const std::string& service, const std::string& account) {
    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // The table borrows the texts; it lives no longer than the call that reads it.
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// A service object of this call's own, never the library's shared one: that one keeps the session
// it opened with a service process that may since have restarted, and would fail from then on.
std::unique_ptr<SecretService, ObjectUnref> connect(const CallDeadline& deadline) {
    ErrorSlot slot;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      deadline.cancellable(), &slot.error);
    if (service == nullptr || slot.error != nullptr) {
        if (service != nullptr) g_object_unref(service);
        securityKeychainDataEffectFail();
    }
    return std::unique_ptr<SecretService, ObjectUnref>(service);
}

// The vault's items with the service and account. An unlock is asked for first (a prompt on a
// desktop). A locked store keeps its attributes hashed and matches no schema name, so the search
// asks by service and account alone and keeps the unlocked items of the vault's schema; an item
// that stays locked may be the vault's, so the store cannot answer: that is a failure, never
// "nothing there".
ItemList vaultItems(SecretService* service, const std::string& serviceName, const std::string& account,
                    SecretSearchFlags extra, const CallDeadline& deadline) {
    auto attributes = itemAttributes(serviceName, account);
    ErrorSlot slot;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    ItemList found(
        secret_service_search_sync(service, nullptr, attributes.get(), flags, deadline.cancellable(), &slot.error));
    if (slot.error != nullptr) securityKeychainDataEffectFail();
    GList* kept = nullptr;
    bool locked = false;
    for (GList* node = found.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        gchar* schema = secret_item_get_schema_name(item);
        const bool ours = schema != nullptr && std::strcmp(schema, vaultSchema()->name) == 0;
        g_free(schema);
        if (ours) kept = g_list_append(kept, g_object_ref(item));
    }
    ItemList items(kept);
    if (locked) securityKeychainDataEffectFail();
    return items;
}

} // namespace

SecurityKeychainDataEffectV1::SecurityKeychainDataEffectV1(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

// The operations capture their arguments by value: an abandoned worker outlives its caller.
std::optional<KeychainDataEffectV1::Bytes> SecurityKeychainDataEffectV1::read(const std::string& service,
                                                                              const std::string& account) {
    auto found = std::make_shared<std::optional<Bytes>>();
    runBounded(m_timeout, [found, service, account](const CallDeadline& deadline) {
        auto secrets = connect(deadline);
        ItemList items = vaultItems(secrets.get(), service, account, SECRET_SEARCH_LOAD_SECRETS, deadline);
        if (!items) return;
        auto* item = static_cast<SecretItem*>(items->data);
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) securityKeychainDataEffectFail();
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        if (data == nullptr && length != 0) securityKeychainDataEffectFail();
        const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
        *found = Bytes(begin, begin + length);
    });
    return std::move(*found);
}

void SecurityKeychainDataEffectV1::write(const Bytes& data, const std::string& service, const std::string& account) {
    // The value copies the bytes into the library's non-swappable memory and wipes them on release.
    std::shared_ptr<SecretValue> value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                                        static_cast<gssize>(data.size()), "application/octet-stream"),
                                       ValueUnref{});
    runBounded(m_timeout, [value, service, account](const CallDeadline& deadline) {
        auto secrets = connect(deadline);
        auto attributes = itemAttributes(service, account);
        ErrorSlot slot;
        // Storing replaces the item with the same attributes, so the item holds exactly `data` afterwards.
        const gboolean stored = secret_service_store_sync(secrets.get(), vaultSchema(), attributes.get(),
                                                          SECRET_COLLECTION_DEFAULT, "LQBatchRename credential",
                                                          value.get(), deadline.cancellable(), &slot.error);
            if (!stored || slot.error != nullptr) securityKeychainDataEffectFail();
    });
}

void SecurityKeychainDataEffectV1::remove(const std::string& service, const std::string& account) {
    runBounded(m_timeout, [service, account](const CallDeadline& deadline) {
        auto secrets = connect(deadline);
        ItemList items = vaultItems(secrets.get(), service, account, SECRET_SEARCH_NONE, deadline);
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            ErrorSlot slot;
            const gboolean deleted = secret_item_delete_sync(static_cast<SecretItem*>(node->data),
                                                             deadline.cancellable(), &slot.error);
            if (!deleted || slot.error != nullptr) securityKeychainDataEffectFail();
        }
    });
}

} // namespace LQBatchRename
