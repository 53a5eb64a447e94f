/*
 * Runs the credential vault over an in-memory effect and checks the JSON envelope it stores, what
 * it accepts back, which removals delete the item and how errors of the effect are reported. The
 * fixture shares one effect and one manual executor with the vault. Calls without a completion act
 * on the effect before they return, while those with a completion wait in the executor until the
 * test runs it. The last test passes no executor and so exercises the vault's own thread.
 */
#include "Infrastructure/Store/Keychain/KeychainAuthCredentialVaultV1.h"

#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"
#include "InMemoryKeychainDataEffect.h"
#include "support/ManualSerialExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <set>
#include <thread>
#include <stdexcept>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;
using Case = KeychainVaultErrorV1::Case;
using KeychainTesting::InMemoryKeychainDataEffect;

const InMemoryKeychainDataEffect::Key kItem{"svc", "acct"};
// The parse result is dereferenced unchecked, so this text must stay a valid UUID. It is the same
// UUID as kGen, which the stored JSON below is built from; change both together.
const UUID kGeneration = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID kOtherGeneration = *UUID::parse("0B6F1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D");

// Taking a view lets a caller pass bytes with a NUL inside by giving the length; a bare literal
// would end at its first NUL.
AuthCredentialVaultEntryV1 entry(UUID generation, std::string_view bytes) {
    return AuthCredentialVaultEntryV1(generation, AuthCredentialV1(bytes));
}

using Fakes::ManualSerialExecutor;

class KeychainVault : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychainDataEffect> effect = std::make_shared<InMemoryKeychainDataEffect>();
    std::shared_ptr<ManualSerialExecutor> executor = std::make_shared<ManualSerialExecutor>();
    // Members are built in the order they are declared, so the effect and the executor must stay
    // above the vault that receives them.
    KeychainAuthCredentialVaultV1 vault{KeychainVaultConfigurationV1("svc", "acct"), effect, executor};
};

// Runs the operation and answers the kind of vault error it threw. An exception of another type
// passes through and fails the test in GoogleTest.
Case failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const KeychainVaultErrorV1& error) {
        return error.kind;
    }
    // The value returned next may equal the one the caller expects, so this recorded failure is
    // what makes a missing throw visible.
    ADD_FAILURE() << "no KeychainVaultErrorV1 was thrown";
    return Case::effectFailure;
}

// Each failure has its own Chinese text for the user, never an internal name.
TEST(KeychainVaultError, EveryCaseHasItsOwnUserText) {
    std::set<std::string_view> texts;
    for (const Case kind : {Case::invalidConfiguration, Case::invalidStoredEnvelope, Case::effectFailure, Case::timedOut}) {
        const KeychainVaultErrorV1 error(kind);
        const std::string_view text = error.userText();
        EXPECT_FALSE(text.empty()) << error.what();
        // In the default C locale isalpha accepts ASCII letters only, so the UTF-8 bytes of
        // Chinese text pass and a Latin letter fails. The cast is needed because a negative char
        // would be undefined behaviour for isalpha.
        EXPECT_EQ(std::find_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }),
                  text.end())
            << error.what() << ": " << text;
        // The second member is false when the text is already in the set, which catches two cases
        // sharing one message.
        EXPECT_TRUE(texts.insert(text).second) << error.what();
    }
}

TEST(KeychainVaultConfiguration, RefusesEmptyNamesAndKeepsBlanks) {
    EXPECT_EQ(failureOf([] { KeychainVaultConfigurationV1("", "acct"); }), Case::invalidConfiguration);
    EXPECT_EQ(failureOf([] { KeychainVaultConfigurationV1("svc", ""); }), Case::invalidConfiguration);
    // Only empty names are refused: a single blank is a name of its own and comes back untrimmed.
    const KeychainVaultConfigurationV1 blanks(" ", " ");
    EXPECT_EQ(blanks.service(), " ");
    EXPECT_EQ(blanks.account(), " ");
    EXPECT_EQ(KeychainVaultConfigurationV1("a", "b"), KeychainVaultConfigurationV1("a", "b"));
    EXPECT_FALSE(KeychainVaultConfigurationV1("a", "b") == KeychainVaultConfigurationV1("a", "c"));
}

TEST_F(KeychainVault, CommitWritesTheExactEnvelopeUnderTheConfiguredNames) {
    // 0xFB 0xFF is "+/8=" in base64: a slash (written escaped), a plus and padding.
    vault.commit(entry(kGeneration, "\xFB\xFF"));
    // The 16 bits split into 62, 63 and, filled up with two zero bits, 60, which base64 writes as
    // plus, slash and 8; one padding sign completes the group of four. The member order is part of
    // the comparison too.
    EXPECT_EQ(effect->text(kItem),
              R"({"schemaVersion":1,"generation":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","credentialBytes":"+\/8="})");
    // A single recorded call also shows that commit overwrites without reading the old item first.
    EXPECT_EQ(effect->calls, (std::vector<std::string>{"write svc/acct"}));
}

TEST_F(KeychainVault, CommitReplacesAndLoadReturnsAnEqualEntry) {
    EXPECT_EQ(vault.load(), std::nullopt);
    vault.commit(entry(kGeneration, "first"));
    // The explicit length 4 keeps the leading NUL and the 0xFF byte; without it the view would be
    // empty. A commit under another generation replaces the entry without any check.
    vault.commit(entry(kOtherGeneration, std::string_view("\0se\xFF", 4)));
    EXPECT_EQ(vault.load(), entry(kOtherGeneration, std::string_view("\0se\xFF", 4)));
    // An empty credential is still an entry: load must answer it with its generation, not nothing.
    vault.commit(entry(kGeneration, ""));
    EXPECT_EQ(vault.load(), entry(kGeneration, ""));
}

struct StoredCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest allows there.
    const char* name;
    std::string stored;
    std::optional<std::string> credential; // nothing: the item is refused as invalidStoredEnvelope
};

// Each row runs in a new fixture, so no row sees an item left by another.
class KeychainVaultStoredItem : public KeychainVault, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(KeychainVaultStoredItem, LoadsOrRefuses) {
    effect->store(kItem, GetParam().stored);
    if (GetParam().credential) {
        // Accepted rows are compared against kGeneration, so their stored text must carry that
        // UUID, in either letter case.
        EXPECT_EQ(vault.load(), entry(kGeneration, *GetParam().credential));
    } else {
        EXPECT_EQ(failureOf([&] { vault.load(); }), Case::invalidStoredEnvelope);
    }
    EXPECT_EQ(effect->text(kItem), GetParam().stored); // reading never changes the item
}

// Defined ahead of kStoredEntry, which is built from it during static initialisation; objects in
// one source file are initialised in order of definition.
const std::string kGen = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The first four rows load: member order, unknown members, whitespace, the letter case of the UUID
// and the spelling of the number 1 do not matter, so 1.0e0 counts as version 1. The rest are
// refused, among them 1.5, the text "1" and base64 lacking its padding. "YWI=" stands for the
// bytes 0x61 0x62, that is "ab", so "YWI" fails for the missing sign alone.
INSTANTIATE_TEST_SUITE_P(
    Table, KeychainVaultStoredItem,
    ::testing::Values(
        StoredCase{"UnescapedSlash", R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"+/8="})",
                   "\xFB\xFF"},
        StoredCase{"OtherOrderExtraMembersLowerCase",
                   R"({"credentialBytes":"YWI=","extra":[1,2],"generation":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","schemaVersion":1})",
                   "ab"},
        StoredCase{"Whitespace", "{ \"schemaVersion\" : 1 ,\n \"generation\" : \"" + kGen + "\", \"credentialBytes\" : \"\" }",
                   ""},
        StoredCase{"VersionWrittenAsWholeFraction",
                   R"({"schemaVersion":1.0e0,"generation":")" + kGen + R"(","credentialBytes":"YWI="})", "ab"},
        // A member written twice is ambiguous: which credential was meant is not guessed.
        StoredCase{"CredentialTwice",
                   R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"YWI=","credentialBytes":"Yw=="})",
                   std::nullopt},
        StoredCase{"VersionTwice", R"({"schemaVersion":2,"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"YWI="})",
                   std::nullopt},
        StoredCase{"NotJSON", "not json", std::nullopt},
        StoredCase{"Empty", "", std::nullopt},
        StoredCase{"Array", "[1]", std::nullopt},
        StoredCase{"MissingGeneration", R"({"schemaVersion":1,"credentialBytes":"YWI="})", std::nullopt},
        StoredCase{"MissingCredential", R"({"schemaVersion":1,"generation":")" + kGen + R"("})", std::nullopt},
        StoredCase{"MissingVersion", R"({"generation":")" + kGen + R"(","credentialBytes":"YWI="})", std::nullopt},
        StoredCase{"VersionTwo", R"({"schemaVersion":2,"generation":")" + kGen + R"(","credentialBytes":"YWI="})",
                   std::nullopt},
        StoredCase{"VersionAsText", R"({"schemaVersion":"1","generation":")" + kGen + R"(","credentialBytes":"YWI="})",
                   std::nullopt},
        StoredCase{"VersionFraction", R"({"schemaVersion":1.5,"generation":")" + kGen + R"(","credentialBytes":"YWI="})",
                   std::nullopt},
        StoredCase{"GenerationNotUUID", R"({"schemaVersion":1,"generation":"E621E1F8","credentialBytes":"YWI="})",
                   std::nullopt},
        StoredCase{"GenerationNumber", R"({"schemaVersion":1,"generation":7,"credentialBytes":"YWI="})", std::nullopt},
        StoredCase{"CredentialNotBase64", R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"YW*="})",
                   std::nullopt},
        StoredCase{"CredentialUnpadded", R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"YWI"})",
                   std::nullopt},
        StoredCase{"CredentialNull", R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":null})",
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct RemoveCase {
    const char* name;
    // Nothing here starts the test with an empty store.
    std::optional<std::string> stored;
    UUID argument;
    // Nothing here means that remove must return normally, whether or not it deleted an item.
    std::optional<Case> failure;
    bool itemStays;
};

class KeychainVaultRemoveGeneration : public KeychainVault, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(KeychainVaultRemoveGeneration, RemovesOnlyItsOwnEntry) {
    if (GetParam().stored) effect->store(kItem, *GetParam().stored);
    if (GetParam().failure) {
        EXPECT_EQ(failureOf([&] { vault.remove(GetParam().argument); }), *GetParam().failure);
    } else {
        vault.remove(GetParam().argument);
    }
    // The store is checked after failures as well, so a refused removal that still deleted the
    // item would be caught.
    EXPECT_EQ(effect->items.count(kItem) == 1, GetParam().itemStays);
}

const std::string kStoredEntry = R"({"schemaVersion":1,"generation":")" + kGen + R"(","credentialBytes":"YWI="})";

// Only a matching generation deletes. Another generation and an empty store are both quiet
// successes, so a late removal cannot take away a newer entry. Text that cannot be decoded has no
// generation to compare, so it is refused and stays; removeAll is the call that clears it.
INSTANTIATE_TEST_SUITE_P(Table, KeychainVaultRemoveGeneration,
                         ::testing::Values(RemoveCase{"SameGeneration", kStoredEntry, kGeneration, std::nullopt, false},
                                           RemoveCase{"OtherGeneration", kStoredEntry, kOtherGeneration, std::nullopt, true},
                                           RemoveCase{"NothingStored", std::nullopt, kGeneration, std::nullopt, false},
                                           RemoveCase{"Undecodable", std::string("garbage"), kGeneration,
                                                      Case::invalidStoredEnvelope, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike removal by generation, removeAll does not need to decode the item, so garbage goes as
// well. It reaches only the configured service and account: another account of the same service
// stays.
TEST_F(KeychainVault, RemoveAllRemovesWhateverIsStored) {
    vault.removeAll(); // nothing there is success
    effect->store(kItem, "garbage");
    effect->store({"svc", "other"}, "kept");
    vault.removeAll();
    EXPECT_EQ(effect->items.count(kItem), 0u);
    EXPECT_EQ(effect->text({"svc", "other"}), "kept");
}

struct EffectFailureCase {
    const char* name;
    std::exception_ptr thrown;
    // What commit reports when the thrown exception is a vault error; for other exceptions the
    // test expects effectFailure without looking here.
    Case expected;
    Case readOrRemove = Case::effectFailure; // what load and the removals report
};

// Every operation over a failing effect: load and the removals report effectFailure whatever the
// effect threw, except a time-out, which stays one; commit passes the vault's own error on unchanged.
class KeychainVaultEffectFailure : public KeychainVault, public ::testing::WithParamInterface<EffectFailureCase> {};

TEST_P(KeychainVaultEffectFailure, MapsTheEffectsError) {
    const auto& row = GetParam();
    effect->failWrite = row.thrown;
    // The type inside an exception_ptr can only be learned by throwing it again, hence the lambda
    // that rethrows and catches.
    const bool vaultError = [&] {
        try {
            std::rethrow_exception(row.thrown);
        } catch (const KeychainVaultErrorV1&) {
            return true;
        } catch (...) {
            return false;
        }
    }();
    EXPECT_EQ(failureOf([&] { vault.commit(entry(kGeneration, "x")); }), vaultError ? row.expected : Case::effectFailure);

    effect->failWrite = nullptr;
    // Stores a real entry under kGeneration now that writes work again; the removals below need it
    // to get past the read and the comparison.
    vault.commit(entry(kGeneration, "x"));
    effect->failRead = row.thrown;
    EXPECT_EQ(failureOf([&] { vault.load(); }), row.readOrRemove);
    // Removal by generation reads the item first, so a failing read must surface here before
    // anything is deleted.
    EXPECT_EQ(failureOf([&] { vault.remove(kGeneration); }), row.readOrRemove);
    effect->failRead = nullptr;
    effect->failRemove = row.thrown;
    // Reading works again and the generation matches, so this failure can only come from the
    // effect's own remove.
    EXPECT_EQ(failureOf([&] { vault.remove(kGeneration); }), row.readOrRemove);
    EXPECT_EQ(failureOf([&] { vault.removeAll(); }), row.readOrRemove);
    // None of the failed calls may have changed the entry.
    EXPECT_EQ(vault.load(), entry(kGeneration, "x"));
}

// The VaultStoredEnvelope row tells the two rules apart: for the same exception commit reports
// invalidStoredEnvelope, while load and the removals report effectFailure, so an error thrown by
// the store is not mistaken for a damaged item. The TimedOut row is the one that overrides the
// default of readOrRemove.
INSTANTIATE_TEST_SUITE_P(
    Table, KeychainVaultEffectFailure,
    ::testing::Values(
        EffectFailureCase{"VaultEffectFailure", std::make_exception_ptr(KeychainVaultErrorV1(Case::effectFailure)),
                          Case::effectFailure},
        EffectFailureCase{"VaultStoredEnvelope",
                          std::make_exception_ptr(KeychainVaultErrorV1(Case::invalidStoredEnvelope)),
                          Case::invalidStoredEnvelope},
        EffectFailureCase{"OtherError", std::make_exception_ptr(std::runtime_error("store said no")),
                          Case::effectFailure},
        EffectFailureCase{"TimedOut", std::make_exception_ptr(KeychainVaultErrorV1(Case::timedOut)), Case::timedOut,
                          Case::timedOut}),
    [](const auto& info) { return std::string(info.param.name); });

template <class T>
struct Captured {
    // Stays empty until the completion runs, so a test can tell a call that has not completed from
    // one that failed.
    std::optional<AuthResultV1<T>> result;
    AuthCompletionV1<T> completion() {
        // The completion holds a pointer to this object, so the object must stay where it is and
        // outlive the executor's run.
        return [this](AuthResultV1<T> r) { result.emplace(std::move(r)); };
    }
};

// The counterpart of failureOf for errors delivered in a result. Rethrowing a null pointer is
// undefined, so tests first assert that the result did not succeed.
Case failureIn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KeychainVaultErrorV1& e) {
        return e.kind;
    } catch (...) {
    }
    ADD_FAILURE() << "not a KeychainVaultErrorV1";
    return Case::effectFailure;
}

TEST_F(KeychainVault, PortOperationsRunInOrderOnTheVaultsExecutor) {
    Captured<AuthVoidV1> committed;
    Captured<std::optional<AuthCredentialVaultEntryV1>> loaded;
    Captured<AuthVoidV1> removedOther;
    Captured<AuthVoidV1> removed;
    Captured<std::optional<AuthCredentialVaultEntryV1>> loadedAfter;
    vault.commit(entry(kGeneration, "secret"), committed.completion());
    vault.load(loaded.completion());
    // This removal succeeds without deleting, since the stored generation differs; the next one
    // deletes. The first load is queued ahead of both and the second behind them, so running the
    // queue in another order would change what they answer.
    vault.remove(kOtherGeneration, removedOther.completion());
    vault.remove(kGeneration, removed.completion());
    vault.load(loadedAfter.completion());
    // Nothing runs on the caller's thread.
    EXPECT_TRUE(effect->calls.empty());
    EXPECT_FALSE(committed.result);
    // One queued task for each call; the assertion stops the test before results are read that
    // could not exist.
    ASSERT_EQ(executor->queued(), 5u);

    executor->runAll();
    ASSERT_TRUE(committed.result && committed.result->succeeded());
    ASSERT_TRUE(loaded.result && loaded.result->succeeded());
    EXPECT_EQ(loaded.result->value(), entry(kGeneration, "secret"));
    ASSERT_TRUE(removedOther.result && removedOther.result->succeeded());
    ASSERT_TRUE(removed.result && removed.result->succeeded());
    ASSERT_TRUE(loadedAfter.result && loadedAfter.result->succeeded());
    // With the entry gone, load still succeeds and answers nothing; a missing item is not an
    // error.
    EXPECT_EQ(loadedAfter.result->value(), std::nullopt);
}

TEST_F(KeychainVault, PortOperationsFailWithTheVaultsError) {
    effect->store(kItem, "garbage");
    Captured<std::optional<AuthCredentialVaultEntryV1>> loaded;
    Captured<AuthVoidV1> removed;
    Captured<AuthVoidV1> cleared;
    vault.load(loaded.completion());
    vault.remove(kGeneration, removed.completion());
    // Set after the calls are made but before the queue runs, so it is in force for all three. The
    // removal by generation still reports invalidStoredEnvelope because decoding fails before it
    // reaches the effect's remove, whereas removeAll does reach it.
    effect->failRemove = std::make_exception_ptr(std::runtime_error("locked"));
    vault.removeAll(cleared.completion());
    executor->runAll();
    ASSERT_TRUE(loaded.result && !loaded.result->succeeded());
    EXPECT_EQ(failureIn(loaded.result->error()), Case::invalidStoredEnvelope);
    ASSERT_TRUE(removed.result && !removed.result->succeeded());
    EXPECT_EQ(failureIn(removed.result->error()), Case::invalidStoredEnvelope);
    ASSERT_TRUE(cleared.result && !cleared.result->succeeded());
    EXPECT_EQ(failureIn(cleared.result->error()), Case::effectFailure);
}

// The vault is destroyed while its load is still queued, so the queued work must hold what it
// needs, such as the effect, and must not lean on the vault object.
TEST_F(KeychainVault, CallsMadeBeforeTheVaultGoesStillComplete) {
    Captured<std::optional<AuthCredentialVaultEntryV1>> loaded;
    {
        KeychainAuthCredentialVaultV1 shortLived(KeychainVaultConfigurationV1("svc", "acct"), effect, executor);
        effect->store(kItem, kStoredEntry);
        shortLived.load(loaded.completion());
    }
    executor->runAll();
    ASSERT_TRUE(loaded.result && loaded.result->succeeded());
    EXPECT_EQ(loaded.result->value(), entry(kGeneration, "ab"));
}

TEST(KeychainVaultThreaded, TheDefaultExecutorCompletesOffTheCallersThread) {
    auto effect = std::make_shared<InMemoryKeychainDataEffect>();
    // Declared ahead of the vault, so it is destroyed after it; the load's completion refers to it
    // from another thread.
    std::promise<std::thread::id> ranOn;
    {
        KeychainAuthCredentialVaultV1 vault(KeychainVaultConfigurationV1("svc", "acct"), effect);
        vault.commit(entry(kGeneration, "a"), [](AuthResultV1<AuthVoidV1>) {});
        // The load must see the entry committed just before, so the default executor has to keep
        // the order of the calls.
        vault.load([&](AuthResultV1<std::optional<AuthCredentialVaultEntryV1>> result) {
            EXPECT_TRUE(result.succeeded() && result.value() == entry(kGeneration, "a"));
            ranOn.set_value(std::this_thread::get_id());
        });
        auto future = ranOn.get_future();
        // The limit turns a completion that never comes into a failed test instead of a hang.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(future.get(), std::this_thread::get_id());
    }
}

} // namespace
} // namespace LQBatchRename
