/*
 * Drives the libsecret-backed credential effect against real, stalled and absent Secret Services
 * and compares what it did as plain text. Each scenario runs through runScenario, builds its own
 * effect in the child and turns every call into one word or hex dump by way of attempt(); the
 * parent keeps the daemons and compares the returned lines. SecretServiceEffect uses a real
 * gnome-keyring-daemon, StalledUnlock a service whose prompt never completes, and
 * SecretServiceMissing a bus without the service or no bus. Daemons must be up before the child
 * starts, because the child takes its environment from them.
 */
#include "Infrastructure/Store/Keychain/SecurityKeychainDataEffectV1.h"

#include "Infrastructure/Store/Keychain/KeychainAuthCredentialVaultV1.h"
#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"
#include "PrivateSecretService.h"
#include "StalledSecretService.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;
using KeychainTesting::PrivateSecretService;
using KeychainTesting::runScenario;
using KeychainTesting::StalledSecretService;
using Bytes = KeychainDataEffectV1::Bytes;

// Ceiling for a whole child, not for one call. The timeouts passed to the effect below run from
// 300 ms to 5 s, and AbandonedCallsAreBounded waits about a second for each call that starts, so
// this must stay well above their sum.
constexpr auto kLimit = std::chrono::seconds(60);

// A literal converts to string_view up to its first NUL, so data with embedded zeros has to be
// given as Bytes{...} instead.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Two lower-case digits per byte keep zeros and unprintable bytes comparable as text: {0x00, 0xFF,
// '/', 0x00} becomes "00ff2f00".
std::string hex(const Bytes& data) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// One step of a transcript: its answer, or the vault error's case name.
std::string attempt(const std::function<std::string()>& step) {
    // Only the vault's own error becomes a transcript line. Anything else thrown leaves the
    // scenario and comes back as one of runScenario's "<...>" texts, so it can't be mistaken for
    // an expected answer.
    try {
        return step();
    } catch (const KeychainVaultErrorV1& error) {
        return error.what();
    }
}

// An empty result reads "absent", while an item holding no bytes would read "data " with nothing
// after it, so the two stay apart.
std::string readStep(KeychainDataEffectV1& effect, const std::string& account = "acct") {
    return attempt([&] {
        const auto data = effect.read("svc", account);
        return data ? "data " + hex(*data) : std::string("absent");
    });
}
std::string writeStep(KeychainDataEffectV1& effect, const Bytes& data) {
    return attempt([&] {
        effect.write(data, "svc", "acct");
        return std::string("written");
    });
}
// "removed" says only that the call did not throw; it is also the answer when there was nothing to
// remove.
std::string removeStep(KeychainDataEffectV1& effect) {
    return attempt([&] {
        effect.remove("svc", "acct");
        return std::string("removed");
    });
}

// What the store holds for service "svc", account "acct", looked up past the effect: the number of
// items and the schema each was stored under.
std::string storedItems() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return "no service";
    }
    // The table has no free functions because its keys and values are string literals; the casts
    // only satisfy the signature and nothing writes through them.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("svc"));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("acct"));
    // No schema is passed, so items match on their attributes alone, whoever stored them.
    // SECRET_SEARCH_ALL asks for every match rather than the first, which is what lets a duplicate
    // left by a write show up.
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    std::string text = "items";
    for (GList* node = items; node != nullptr; node = node->next) {
        GHashTable* found = secret_item_get_attributes(static_cast<SecretItem*>(node->data));
        // libsecret records the schema's name under this attribute. The pointer belongs to the
        // table, so the text is copied before the table is released.
        const auto* schema = static_cast<const char*>(g_hash_table_lookup(found, "xdg:schema"));
        text += std::string(" ") + (schema != nullptr ? schema : "<no schema>");
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    g_clear_error(&error);
    g_object_unref(service);
    return text;
}

// Callers pass their steps as a braced list, whose elements are evaluated left to right. That
// order is what makes the calls run as written; ordinary function arguments would not promise it.
std::string lines(std::initializer_list<std::string> steps) {
    std::string text;
    for (const auto& step : steps) text += step + "\n";
    return text;
}

// Only the bus starts in SetUp. Each test starts the keyring itself, since some need it unlocked,
// locked or started more than once.
class SecretServiceEffect : public ::testing::Test {
protected:
    void SetUp() override {
        LQ_REQUIRE_TOOL("dbus-daemon");
        LQ_REQUIRE_TOOL("dbus-send");
        LQ_REQUIRE_TOOL("gnome-keyring-daemon");
        service = std::make_unique<PrivateSecretService>(folder.path());
        ASSERT_TRUE(service->startBus()) << service->failure();
    }
    // A failed ASSERT here returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startKeyring(std::optional<std::string> password) {
        ASSERT_TRUE(service->startKeyring(std::move(password))) << service->failure();
    }
    // Every call is a new child process, so two runs in one test share only what the keyring
    // stored.
    std::string run(const std::function<std::string()>& scenario) {
        return runScenario(service->clientEnvironment(), scenario, kLimit);
    }

    // Declared before the service so that it is destroyed after it: the daemons are stopped while
    // their folder still exists.
    TestSupport::TemporaryFolder folder;
    std::unique_ptr<PrivateSecretService> service;
};

TEST_F(SecretServiceEffect, ReadsWritesInPlaceAndRemovesOneItem) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    const std::string transcript = run([] {
        SecurityKeychainDataEffectV1 effect;
        // The second write must replace the first, which storedItems() confirms by listing a
        // single schema name. Its bytes begin and end with zero, so a value handled as a C string
        // would come back cut. The last step removes an item that is already gone.
        return lines({readStep(effect), writeStep(effect, bytes("one")), readStep(effect),
                      writeStep(effect, Bytes{0x00, 0xFF, '/', 0x00}), readStep(effect), storedItems(),
                      readStep(effect, "other"), removeStep(effect), readStep(effect), storedItems(),
                      removeStep(effect)});
    });
    EXPECT_EQ(transcript, lines({"absent", "written", "data 6f6e65", "written", "data 00ff2f00",
                                 "items LQBatchRename.CredentialVault", "absent", "removed", "absent", "items",
                                 "removed"}));
}

TEST_F(SecretServiceEffect, LeavesAnotherSchemasItemAlone) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    const std::string transcript = run([] {
        // Another program's item with the same service and account under its own schema.
        SecretSchema other{};
        // Only the schema name sets this item apart from the effect's own; service and account are
        // the same.
        other.name = "org.example.Other";
        // The rest of the attribute array was zeroed by the braces above, and the first entry
        // without a name ends the schema.
        other.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        other.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        GError* error = nullptr;
        // The attribute pairs are variadic and end at a null pointer, which needs the cast so that
        // it is passed as a pointer.
        const gboolean stored = secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "other", "theirs",
                                                           nullptr, &error, "service", "svc", "account", "acct",
                                                           static_cast<char*>(nullptr));
        g_clear_error(&error);
        SecurityKeychainDataEffectV1 effect;
        // The first read must miss the foreign item, the write must add a second item rather than
        // replace it, and the remove must take only our own. Just the other schema is then left.
        return lines({stored ? "stored" : "not stored", readStep(effect), writeStep(effect, bytes("ours")),
                      readStep(effect), removeStep(effect), storedItems()});
    });
    EXPECT_EQ(transcript, lines({"stored", "absent", "written", "data " + hex(bytes("ours")), "removed",
                                 "items org.example.Other"}));
}

TEST_F(SecretServiceEffect, CarriesTheVaultsEnvelope) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    const std::string transcript = run([] {
        auto effect = std::make_shared<SecurityKeychainDataEffectV1>();
        // The vault and the test share one effect, so the raw read below sees the very bytes the
        // vault stored.
        KeychainAuthCredentialVaultV1 vault(KeychainVaultConfigurationV1("svc", "acct"), effect);
        const UUID generation = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        // These two bytes reach both special base64 characters: FB FF splits into 62, 63 and 60,
        // giving "+/8=". The slash then appears escaped in the stored JSON as "+\/8=".
        vault.commit(AuthCredentialVaultEntryV1(generation, AuthCredentialV1(std::string_view("\xFB\xFF"))));
        const auto raw = effect->read("svc", "acct");
        std::ostringstream out;
        out << (raw ? std::string(raw->begin(), raw->end()) : "absent") << "\n";
        out << (vault.load() == AuthCredentialVaultEntryV1(generation, AuthCredentialV1(std::string_view("\xFB\xFF")))
                    ? "loaded equal"
                    : "loaded other")
            << "\n";
        // A remove naming another generation must leave the entry in place; only the matching one
        // below deletes it.
        vault.remove(UUID::random());
        out << (vault.load() ? "kept" : "gone") << "\n";
        vault.remove(generation);
        out << (vault.load() ? "kept" : "gone") << "\n";
        return out.str();
    });
    // The envelope is compared as exact text, so a change in key order, escaping or UUID letter
    // case fails here even if load() still understands it.
    EXPECT_EQ(transcript,
              lines({R"({"schemaVersion":1,"generation":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","credentialBytes":"+\/8="})",
                     "loaded equal", "kept", "gone"}));
}

TEST_F(SecretServiceEffect, ALockedKeyringRefusesAndKeepsItsItem) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    // The item is stored by a child of its own, so the later runs can know it only from the
    // keyring on disk.
    ASSERT_EQ(run([] {
                  SecurityKeychainDataEffectV1 effect;
                  return writeStep(effect, bytes("kept"));
              }),
              "written");
    service->stopKeyring();
    // Started again without the password, the login keyring stays locked (no prompt can answer).
    ASSERT_NO_FATAL_FAILURE(startKeyring(std::nullopt));
    // All three operations have to fail. A read answering "absent" here would make a locked
    // credential look like a missing one.
    EXPECT_EQ(run([] {
                  SecurityKeychainDataEffectV1 effect;
                  return lines({readStep(effect), writeStep(effect, bytes("new")), removeStep(effect)});
              }),
              lines({"effectFailure", "effectFailure", "effectFailure"}));
    service->stopKeyring();
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    // Unlocking again shows that the refused write and remove changed nothing: the first value is
    // still there.
    EXPECT_EQ(run([] {
                  SecurityKeychainDataEffectV1 effect;
                  return readStep(effect);
              }),
              "data " + hex(bytes("kept")));
}

TEST_F(SecretServiceEffect, KeepsWorkingWhenTheServiceRestarts) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    // One process (as the application is) across a restart of the keyring daemon: nothing it
    // learnt from the first daemon may stand in the way of the second.
    const std::string transcript = runScenario(
        service->clientEnvironment(),
        [](const std::function<void()>& pause) {
            // The same effect object is used on both sides of the restart, so any session or proxy
            // it holds from the first daemon is put to the test.
            SecurityKeychainDataEffectV1 effect;
            const std::string before = writeStep(effect, bytes("kept"));
            pause();
            return lines({before, readStep(effect), writeStep(effect, bytes("new")), readStep(effect),
                          removeStep(effect)});
        },
        [&] {
            // Runs in the parent while the child is blocked in pause(), so no call is under way
            // when the daemon goes.
            service->stopKeyring();
            EXPECT_TRUE(service->startKeyring("test password")) << service->failure();
        },
        kLimit);
    EXPECT_EQ(transcript,
              lines({"written", "data " + hex(bytes("kept")), "written", "data " + hex(bytes("new")), "removed"}));
}

TEST_F(SecretServiceEffect, AnUnansweredCallIsCancelledAtItsTimeout) {
    ASSERT_NO_FATAL_FAILURE(startKeyring("test password"));
    // Paused only after it owns its name: calls are still delivered to it and simply get no
    // answer, where a stopped daemon would make them fail instead.
    service->pauseKeyring();
    // The bus's own reply timeout is 25 s; well before it the effect gives up by itself.
    const std::string transcript = runScenario(
        service->clientEnvironment(),
        [] {
            // Three calls of 300 ms take about a second. The child's limit is 15 s, so a call that
            // waited for the bus timeout would be reported as a hung child.
            SecurityKeychainDataEffectV1 effect(std::chrono::milliseconds(300));
            return lines({readStep(effect), writeStep(effect, bytes("x")), removeStep(effect)});
        },
        std::chrono::seconds(15));
    // A stopped process does not act on SIGTERM until it is continued, so it is resumed before the
    // fixture ends it.
    service->resumeKeyring();
    EXPECT_EQ(transcript, lines({"timedOut", "timedOut", "timedOut"}));
}

// A service that takes the unlock request and never completes its prompt: libsecret does not give
// up on its own (its dismissal is never answered either), so the caller must.
class StalledUnlock : public ::testing::Test {
protected:
    void SetUp() override {
        LQ_REQUIRE_TOOL("dbus-daemon");
        bus = std::make_unique<PrivateSecretService>(folder.path());
        // The bus comes first because the stalled service connects to its address.
        ASSERT_TRUE(bus->startBus()) << bus->failure();
        ASSERT_TRUE(stalled.start(bus->busAddress())) << stalled.failure();
    }

    // Destroyed in reverse order: the stalled service, then the bus it is connected to, then the
    // folder.
    TestSupport::TemporaryFolder folder;
    std::unique_ptr<PrivateSecretService> bus;
    StalledSecretService stalled;
};

TEST_F(StalledUnlock, EveryCallEndsInATimeOut) {
    const std::string transcript = runScenario(
        bus->clientEnvironment(),
        [] {
            SecurityKeychainDataEffectV1 effect(std::chrono::milliseconds(500));
            return lines({readStep(effect), writeStep(effect, bytes("x")), removeStep(effect)});
        },
        kLimit);
    EXPECT_EQ(transcript, lines({"timedOut", "timedOut", "timedOut"}));
}

TEST_F(StalledUnlock, AbandonedCallsAreBounded) {
    // Two more than the bound, so that at least one call is refused after the limit has already
    // been hit once.
    constexpr int kCalls = SecurityKeychainDataEffectV1::maximumAbandonedCalls + 2;
    // Each call that started reaches the service's unlock and stays there; the ones past the bound
    // are refused without reaching the service.
    const std::string transcript = runScenario(
        bus->clientEnvironment(),
        [] {
            SecurityKeychainDataEffectV1 effect(std::chrono::seconds(1));
            std::string text;
            // The calls run one after another, each giving up before the next begins, so the
            // abandoned ones pile up towards the bound.
            for (int i = 0; i < kCalls; ++i) text += readStep(effect) + "\n";
            return text;
        },
        kLimit);
    std::string expected;
    // A refused call also reads "timedOut", so the transcript cannot tell it from one that waited.
    // The unlock count below makes that distinction.
    for (int i = 0; i < kCalls; ++i) expected += "timedOut\n";
    EXPECT_EQ(transcript, expected);
    // unlocksSeen waits until this many have arrived and then also counts any further ones already
    // in the pipe, so a call slipping past the bound makes the numbers differ.
    EXPECT_EQ(stalled.unlocksSeen(SecurityKeychainDataEffectV1::maximumAbandonedCalls),
              SecurityKeychainDataEffectV1::maximumAbandonedCalls);
}

TEST_F(StalledUnlock, TheProcessOutlivesTheSessionBus) {
    // The bus goes away in the middle of a call; the scenario then lets the main context run, as the
    // application's event loop would, where GLib would end a process that keeps exit-on-close.
    const std::string transcript = runScenario(
        bus->clientEnvironment(),
        [](const std::function<void()>& pause) {
            SecurityKeychainDataEffectV1 effect(std::chrono::seconds(5));
            std::string outcome = "running";
            // The read blocks, so it gets its own thread and leaves this one free to wait in
            // pause(). The outcome is read only after join().
            std::thread call([&] { outcome = readStep(effect); });
            pause();
            call.join();
            // A hundred rounds of 10 ms give the loop about a second to deliver the closed
            // connection; each round drains what is pending without blocking.
            for (int round = 0; round < 100; ++round) {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return "alive after " + outcome;
        },
        [&] {
            // The bus may go only once the call is waiting on its prompt; stopped earlier, it
            // would test a failed connection instead. A failed ASSERT leaves just this lambda.
            ASSERT_TRUE(stalled.waitForPrompt());
            bus->stopBus();
        },
        kLimit);
    // The call may end by the lost connection or by its own timeout, and both are accepted. The
    // point is "alive": the child got through the loop.
    EXPECT_TRUE(transcript == "alive after timedOut" || transcript == "alive after effectFailure") << transcript;
}

struct NoServiceCase {
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    bool privateBus; // a bus without the Secret Service; otherwise no bus at all
};

class SecretServiceMissing : public ::testing::TestWithParam<NoServiceCase> {};

TEST_P(SecretServiceMissing, EveryCallIsAnEffectFailure) {
    TestSupport::TemporaryFolder folder;
    std::unique_ptr<PrivateSecretService> service;
    // Nothing creates a socket at this path, so connecting fails. Home and runtime folder point
    // into the test's folder to keep the user's own out of reach.
    std::vector<std::pair<std::string, std::string>> environment{
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path() + "/no-bus"},
        {"HOME", folder.path()},
        {"XDG_RUNTIME_DIR", folder.path()}};
    if (GetParam().privateBus) {
        LQ_REQUIRE_TOOL("dbus-daemon");
        service = std::make_unique<PrivateSecretService>(folder.path());
        // No keyring is started on this bus, so the service's name has no owner.
        ASSERT_TRUE(service->startBus()) << service->failure();
        environment = service->clientEnvironment();
    }
    const std::string transcript = runScenario(
        environment,
        [] {
            SecurityKeychainDataEffectV1 effect;
            return lines({readStep(effect), writeStep(effect, bytes("x")), removeStep(effect)});
        },
        kLimit);
    EXPECT_EQ(transcript, lines({"effectFailure", "effectFailure", "effectFailure"}));
}

// The generator names the cases by their condition, as in EveryCallIsAnEffectFailure/NoSessionBus.
INSTANTIATE_TEST_SUITE_P(Table, SecretServiceMissing,
                         ::testing::Values(NoServiceCase{"NoSessionBus", false},
                                           NoServiceCase{"BusWithoutSecretService", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
