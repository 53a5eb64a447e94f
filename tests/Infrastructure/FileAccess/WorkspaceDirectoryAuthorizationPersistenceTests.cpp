/*
 * Checks how saved folder authorizations are written to and read from a key-value store, together
 * with the Base64 text that carries their bookmark bytes. The fixture hands an in-memory store to
 * the authorization store and keeps a pointer to it, so a test can plant a raw JSON value or look
 * at what was written. An update depends on a successful read of the old list, so a damaged value
 * stops it before anything is overwritten.
 */
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "FileAccessFakes.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::JSONValue;
using BatchRenameCore::UUID;
using Error = WorkspaceDirectoryAuthorizationPersistenceError;

WorkspacePersistedDirectoryAuthorization record(std::string path, std::string bookmark = "bytes\x00\xff", UUID id = UUID::random()) {
    return {id, std::move(path), std::move(bookmark)};
}

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    // The last sample gives its length because it begins with a zero byte, which would otherwise
    // end the C string and leave it empty.
    for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"), std::string("\x00\xff\x10\x80", 4)}) {
        EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes);
    }
    EXPECT_EQ(Base64::encode("foob"), "Zm9vYg==");
    // Zm9vYh== differs from the good text only in bits that decoding drops: g is 32 (100000), h is
    // 33 (100001), and the last byte takes just the top two of those six bits. Accepting it would
    // give one value two spellings.
    for (const char* bad : {"Zm9", "Zm9vYg=", "Zm=vYg==", "Zm9vYh==", "Zm9v\nYg==", "====", "Zm9vY==="}) {
        EXPECT_FALSE(Base64::decode(bad)) << bad;
    }
}

class DirectoryAuthorizationStore : public ::testing::Test {
protected:
    std::shared_ptr<Testing::InMemoryKeyValueStore> defaults = std::make_shared<Testing::InMemoryKeyValueStore>();
    UserDefaultsWorkspaceDirectoryAuthorizationStore store{defaults};
};

TEST_F(DirectoryAuthorizationStore, UpsertReplacesByIdentifierOrPathAndAppends) {
    EXPECT_TRUE(store.load().empty());
    auto a = record("/data/a");
    auto b = record("/data/b");
    store.upsert(a);
    store.upsert(b);
    // A known path under a new identifier replaces the old record and goes to the end, so [a, b]
    // becomes [b, samePath].
    auto samePath = record("/data/a", "new");
    store.upsert(samePath);
    EXPECT_EQ(store.load(), (std::vector{b, samePath}));

    auto sameID = record("/data/c", "moved", b.id);
    store.upsert(sameID);
    EXPECT_EQ(store.load(), (std::vector{samePath, sameID}));

    store.remove(UUID::random());
    store.remove(samePath.id);
    EXPECT_EQ(store.load(), std::vector{sameID});
}

TEST_F(DirectoryAuthorizationStore, RemovingFromNothingStoresAnEmptyList) {
    store.remove(UUID::random());
    // Removal writes the list back even with nothing to take out, so the key then holds an empty
    // array instead of being absent.
    EXPECT_EQ(defaults->value(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey),
              JSONValue(BatchRenameCore::JSONArray{}));
    EXPECT_TRUE(store.load().empty());
}

TEST_F(DirectoryAuthorizationStore, PathsMatchUnderCanonicalEquivalence) {
    // The accented letter is U+00E9 here and e followed by U+0301 in the next record. The bytes
    // differ, the path counts as the same, and the later spelling is kept.
    auto composed = record("/data/caf\xc3\xa9");
    auto decomposed = record("/data/cafe\xcc\x81");
    store.upsert(composed);
    store.upsert(decomposed);
    EXPECT_EQ(store.load(), std::vector{decomposed});
}

TEST_F(DirectoryAuthorizationStore, UndecodableValueStaysUntouched) {
    const JSONValue bad("not a list");
    defaults->setValue(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey, bad);
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0) store.load();
            if (operation == 1) store.upsert(record("/data/a"));
            if (operation == 2) store.remove(UUID::random());
            ADD_FAILURE() << operation;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind, Error::Case::decodingFailed);
            EXPECT_EQ(error.errorDescription(), "读取文件夹授权失败");
        }
        EXPECT_EQ(defaults->value(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey), bad);
    }
    EXPECT_EQ(Error(Error::Case::encodingFailed).errorDescription(), "保存文件夹授权失败");
}

TEST_F(DirectoryAuthorizationStore, KeepsOneJSONArrayUnderItsKey) {
    auto a = record("/data/ä", std::string("\x01\x02", 2), *UUID::parse("00000000-0000-4000-8000-0000000000AB"));
    store.upsert(a);
    // The key is spelled out because lists saved earlier are found only under the same text.
    std::optional<JSONValue> stored = defaults->value("lqbatchrename.directory-authorizations.v1");
    ASSERT_TRUE(stored);
    // Bytes 01 02 split into the six-bit groups 0, 16 and 8, written A, Q and I, plus one pad.
    BatchRenameCore::JSONObject expected{{"id", "00000000-0000-4000-8000-0000000000AB"},
                                         {"directoryPath", "/data/ä"},
                                         {"bookmarkData", "AQI="}};
    EXPECT_EQ(*stored, JSONValue(BatchRenameCore::JSONArray{JSONValue(expected)}));
}

TEST_F(DirectoryAuthorizationStore, ReportsUndecodableAndUnencodableData) {
    for (JSONValue bad : {JSONValue("text"), JSONValue(BatchRenameCore::JSONArray{JSONValue(1)}),
                          JSONValue(BatchRenameCore::JSONArray{JSONValue(BatchRenameCore::JSONObject{{"id", "x"}})})}) {
        defaults->setValue(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey, bad);
        try {
            store.load();
            ADD_FAILURE() << "decoded";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind, Error::Case::decodingFailed);
        }
    }
    // The bad value has to go first, or the upsert would fail while reading it and never reach the
    // encoding.
    defaults->removeValue(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey);
    try {
        // The byte ff never occurs in UTF-8, so this path has no valid JSON text.
        store.upsert(record("/data/\xff"));
        FAIL() << "encoded";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), "encoding-failed");
    }
    EXPECT_TRUE(store.load().empty());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
