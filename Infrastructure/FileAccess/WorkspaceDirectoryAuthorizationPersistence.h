#pragma once

#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

class KeyValueStoring;

// One folder authorization the user asked to keep across launches.
struct WorkspacePersistedDirectoryAuthorization {
    BatchRenameCore::UUID id;
    std::string directoryPath;
    std::string bookmarkData; // bytes of the folder's bookmark

    // {"id": upper-case UUID, "directoryPath": text, "bookmarkData": base64}.
    BatchRenameCore::JSONValue toJSON() const;
    // Throws DecodingError; unknown members are ignored.
    static WorkspacePersistedDirectoryAuthorization fromJSON(const BatchRenameCore::JSONValue& json,
                                                             const std::string& path = {});

    friend bool operator==(const WorkspacePersistedDirectoryAuthorization&,
                           const WorkspacePersistedDirectoryAuthorization&) = default;
};

// Where folder authorizations persist across launches. Every operation may throw.
class WorkspaceDirectoryAuthorizationPersisting {
public:
    virtual ~WorkspaceDirectoryAuthorizationPersisting() = default;
    // All stored records in stored order; empty when nothing was ever stored.
    virtual std::vector<WorkspacePersistedDirectoryAuthorization> load() = 0;
    // Drops every stored record with the same id or the same directory path (canonically
    // equivalent text), then appends this one.
    virtual void upsert(const WorkspacePersistedDirectoryAuthorization& authorization) = 0;
    // Drops every stored record with this id and stores the rest (an empty list when nothing was
    // stored); succeeds when there is none.
    virtual void remove(const BatchRenameCore::UUID& id) = 0;
};

struct WorkspaceDirectoryAuthorizationPersistenceError : BatchRenameCore::LQError {
    enum class Case { decodingFailed, encodingFailed };
    Case kind = Case::decodingFailed;

    explicit WorkspaceDirectoryAuthorizationPersistenceError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    // The user-facing text: "保存文件夹授权失败" (encoding) or "读取文件夹授权失败" (decoding).
    std::string_view errorDescription() const noexcept;
    // Stable kebab-case code: "decoding-failed", "encoding-failed".
    std::string_view code() const noexcept;
    friend bool operator==(const WorkspaceDirectoryAuthorizationPersistenceError&,
                           const WorkspaceDirectoryAuthorizationPersistenceError&) = default;
};

// Keeps the whole list as one JSON array in the application's key-value store under
// "lqbatchrename.directory-authorizations.v1". Its own lock serialises the three operations so
// that concurrent read-modify-write cycles never lose a record; the key-value store is a leaf
// that never calls back, so holding the lock across it cannot deadlock.
class UserDefaultsWorkspaceDirectoryAuthorizationStore final : public WorkspaceDirectoryAuthorizationPersisting {
public:
    static constexpr std::string_view storageKey = "lqbatchrename.directory-authorizations.v1";

    explicit UserDefaultsWorkspaceDirectoryAuthorizationStore(std::shared_ptr<KeyValueStoring> defaults);

    // decodingFailed when the stored value is not an array of records.
    std::vector<WorkspacePersistedDirectoryAuthorization> load() override;
    // decodingFailed as load; encodingFailed when a directory path is not valid UTF-8.
    void upsert(const WorkspacePersistedDirectoryAuthorization& authorization) override;
    void remove(const BatchRenameCore::UUID& id) override;

private:
    std::vector<WorkspacePersistedDirectoryAuthorization> loadLocked();
    void storeLocked(const std::vector<WorkspacePersistedDirectoryAuthorization>& records);

    std::mutex m_lock;
    std::shared_ptr<KeyValueStoring> m_defaults;
};

} // namespace LQBatchRename::Infrastructure
