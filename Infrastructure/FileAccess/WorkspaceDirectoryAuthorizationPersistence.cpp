/*
 * Turns folder authorizations into JSON and back, and keeps them all as one array under one key of
 * a key-value store. A change is a full cycle under the lock: decode the whole list, edit the
 * vector, encode it and store it whole. A list that fails to decode ends the cycle before anything
 * is written, so the stored value stays as it was.
 */
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/FileAccess/Base64.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <cassert>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

JSONValue WorkspacePersistedDirectoryAuthorization::toJSON() const {
    JSONObject object;
    object.emplace("id", id.uuidString());
    object.emplace("directoryPath", directoryPath);
    // A bookmark is arbitrary bytes, which a JSON string cannot hold as they are; base64 makes
    // them plain ASCII, so "abc" is stored as "YWJj".
    object.emplace("bookmarkData", Base64::encode(bookmarkData));
    return JSONValue(std::move(object));
}

WorkspacePersistedDirectoryAuthorization WorkspacePersistedDirectoryAuthorization::fromJSON(const JSONValue& json,
                                                                                            const std::string& path) {
    BatchRenameCore::JSONObjectReader reader(json, path);
    WorkspacePersistedDirectoryAuthorization record;
    record.id = reader.requiredUUID("id");
    record.directoryPath = reader.requiredString("directoryPath");
    std::optional<std::string> bytes = Base64::decode(reader.requiredString("bookmarkData"));
    // A string that is present but not base64 is raised as the same error type as other bad input,
    // so loadLocked needs one handler for both.
    if (!bytes) {
        throw DecodingError(DecodingError::Case::dataCorrupted, reader.memberPath("bookmarkData"), "not base64");
    }
    record.bookmarkData = std::move(*bytes);
    return record;
}

namespace {

constexpr std::array kWorkspaceDirectoryAuthorizationPersistenceErrorCaseNames{
    BatchRenameCore::CaseText{WorkspaceDirectoryAuthorizationPersistenceError::Case::decodingFailed, "decodingFailed"},
    BatchRenameCore::CaseText{WorkspaceDirectoryAuthorizationPersistenceError::Case::encodingFailed, "encodingFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kWorkspaceDirectoryAuthorizationPersistenceErrorCaseNames));

} // namespace

const char* WorkspaceDirectoryAuthorizationPersistenceError::what() const noexcept {
    // The result is used as a C string, so each text handed to caseText must end in a null
    // character; string literals do.
    return BatchRenameCore::caseText(kWorkspaceDirectoryAuthorizationPersistenceErrorCaseNames, kind, "decodingFailed").data();
}

std::string_view WorkspaceDirectoryAuthorizationPersistenceError::errorDescription() const noexcept {
    // Only encodingFailed is tested: a case added later would get the loading text here, and the
    // decoding code below, until it has its own branch.
    return kind == Case::encodingFailed ? "保存文件夹授权失败" : "读取文件夹授权失败";
}

std::string_view WorkspaceDirectoryAuthorizationPersistenceError::code() const noexcept {
    return kind == Case::encodingFailed ? "encoding-failed" : "decoding-failed";
}

UserDefaultsWorkspaceDirectoryAuthorizationStore::UserDefaultsWorkspaceDirectoryAuthorizationStore(
    std::shared_ptr<KeyValueStoring> defaults)
    : m_defaults(std::move(defaults)) {
    // loadLocked and storeLocked use the pointer without a test, so callers must pass a real
    // store; the assert vanishes when NDEBUG is defined.
    assert(m_defaults);
}

std::vector<WorkspacePersistedDirectoryAuthorization> UserDefaultsWorkspaceDirectoryAuthorizationStore::load() {
    // The mutex is not recursive: the public operations take it once, and the helpers ending in
    // Locked rely on that and must not take it again.
    std::scoped_lock lock(m_lock);
    return loadLocked();
}

void UserDefaultsWorkspaceDirectoryAuthorizationStore::upsert(const WorkspacePersistedDirectoryAuthorization& authorization) {
    using Error = WorkspaceDirectoryAuthorizationPersistenceError;
    // Paths on Linux can be any bytes, but JSON text must be Unicode. Testing before the lock and
    // the read means a bad path leaves the list untouched.
    if (!BatchRenameCore::UnicodeText::isValidUTF8(authorization.directoryPath)) throw Error(Error::Case::encodingFailed);
    std::scoped_lock lock(m_lock);
    std::vector<WorkspacePersistedDirectoryAuthorization> records = loadLocked();
    // Either match is enough, so one upsert can drop two records: with (1, /a) and (2, /b) stored,
    // upserting (1, /b) leaves just the new one.
    std::erase_if(records, [&](const WorkspacePersistedDirectoryAuthorization& r) {
        return r.id == authorization.id || BatchRenameCore::UnicodeText::canonicallyEqual(r.directoryPath, authorization.directoryPath);
    });
    records.push_back(authorization);
    storeLocked(records);
}

void UserDefaultsWorkspaceDirectoryAuthorizationStore::remove(const BatchRenameCore::UUID& id) {
    std::scoped_lock lock(m_lock);
    std::vector<WorkspacePersistedDirectoryAuthorization> records = loadLocked();
    std::erase_if(records, [&](const WorkspacePersistedDirectoryAuthorization& r) { return r.id == id; });
    // Written also when nothing was removed, so an absent value becomes an empty list.
    storeLocked(records);
}

std::vector<WorkspacePersistedDirectoryAuthorization> UserDefaultsWorkspaceDirectoryAuthorizationStore::loadLocked() {
    // Read outside the try block, so a failure of the key-value store itself reaches the caller
    // unchanged and not as decodingFailed.
    std::optional<JSONValue> stored = m_defaults->value(storageKey);
    if (!stored) return {};
    try {
        const JSONArray& array = BatchRenameCore::requireArray(*stored, "");
        std::vector<WorkspacePersistedDirectoryAuthorization> records;
        records.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            // One bad element fails the whole load. Skipping it would let the next upsert or
            // remove write the list back without it.
            records.push_back(WorkspacePersistedDirectoryAuthorization::fromJSON(array[i], BatchRenameCore::elementPath("", i)));
        }
        return records;
    } catch (const DecodingError&) {
        throw WorkspaceDirectoryAuthorizationPersistenceError(WorkspaceDirectoryAuthorizationPersistenceError::Case::decodingFailed);
    }
}

void UserDefaultsWorkspaceDirectoryAuthorizationStore::storeLocked(
    const std::vector<WorkspacePersistedDirectoryAuthorization>& records) {
    JSONArray array;
    array.reserve(records.size());
    for (const WorkspacePersistedDirectoryAuthorization& record : records) array.push_back(record.toJSON());
    m_defaults->setValue(storageKey, JSONValue(std::move(array)));
}

} // namespace LQBatchRename::Infrastructure
