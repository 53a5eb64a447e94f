// The grants kept across launches: the workbench's folder authorizations and the file-manager
// helper's stored bookmarks, read from the user's defaults. The input is the stored document; it
// is offered under each key the way the store keeps it (the helper's records as Base64 text).

#include "FuzzSupport.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderAuthorization.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"

#include <map>
#include <memory>

using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;
using BatchRenameCore::JSONValue;

namespace {

// The user's defaults in memory.
class MemoryDefaults final : public KeyValueStoring {
public:
    std::optional<JSONValue> value(std::string_view key) override {
        const auto found = m_values.find(std::string(key));
        if (found == m_values.end()) return std::nullopt;
        return found->second;
    }
    void setValue(std::string_view key, const JSONValue& value) override { m_values[std::string(key)] = value; }
    void removeValue(std::string_view key) override { m_values.erase(std::string(key)); }

private:
    std::map<std::string, JSONValue> m_values;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LinuxFileBookmarks bookmarks;
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    auto defaults = std::make_shared<MemoryDefaults>();
    std::optional<JSONValue> document;
    try {
        document = BatchRenameCore::parseJSON(bytes);
    } catch (const BatchRenameCore::DecodingError&) {
    }

    std::vector<std::string> paths{"/", "/tmp"};
    if (document) {
        defaults->setValue(UserDefaultsWorkspaceDirectoryAuthorizationStore::storageKey, *document);
        UserDefaultsWorkspaceDirectoryAuthorizationStore store(defaults);
        LQFuzz::Expecting<WorkspaceDirectoryAuthorizationPersistenceError>::run([&] {
            for (const WorkspacePersistedDirectoryAuthorization& record : store.load()) {
                paths.push_back(record.directoryPath);
                LQFuzz::Expecting<FileBookmarkError>::run([&] {
                    bookmarks.resolveBookmarkData(record.bookmarkData, BookmarkResolutionOption::withoutUIWithSecurityScope);
                });
            }
        });
        defaults->setValue(LQBatchRenameFinderAuthorizationStore::useTimesKey, *document);
    }

    // The helper's records hold the Base64 text of the document's bytes; nothing there throws.
    defaults->setValue(LQBatchRenameFinderAuthorizationStore::recordsKey, JSONValue(Base64::encode(bytes)));
    LQBatchRenameFinderAuthorizationEnvironment environment;
    environment.defaults = defaults.get();
    environment.bookmarks = &bookmarks;
    LQBatchRenameFinderAuthorizationStore::bookmarkData(paths, "com.qm.lqbatchrename.finder", environment);
    return 0;
}
