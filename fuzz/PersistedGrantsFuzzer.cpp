// The grants kept across launches: the workbench's folder authorizations and the file-manager
// helper's stored bookmarks, read from the user's defaults. The input is the stored document; it
// is offered under each key the way the store keeps it (the helper's records as Base64 text).
// Then the writers' side, in private scratch folders: a folder the input names is kept by each
// store in a defaults file of its own, and read back from that file by a new store.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FuzzRoundTripEntry.h"
#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/KeyValueStoring.h"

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

const LQFuzz::ScratchFolder& entries() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

const LQFuzz::ScratchFolder& settings() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

// The folder authorization and the helper's grant of one folder, each written by its store and
// read back through a new store over the same file.
void roundTrip(std::string_view name, LinuxFileBookmarks& bookmarks) {
    const std::string path = LQFuzz::makeScratchEntry(entries(), name, true);
    settings().clear();
    const std::string file = (settings().path() / "defaults.json").string();

    WorkspacePersistedDirectoryAuthorization record{*BatchRenameCore::UUID::parse("9A3F2C1D-4B5E-4F60-8172-93A4B5C6D7E8"),
                                                    path, {}};
    LQFuzz::Expecting<FileBookmarkError>::run(
        [&] { record.bookmarkData = bookmarks.bookmarkData(path, BookmarkCreationOption::securityScope); });
    if (!record.bookmarkData.empty()) {
        bool stored = false;
        LQFuzz::Expecting<WorkspaceDirectoryAuthorizationPersistenceError>::run([&] {
            UserDefaultsWorkspaceDirectoryAuthorizationStore(std::make_shared<UserDefaultsFileStore>(file, Infrastructure::LinuxFileSystemCalls::shared())).upsert(record);
            stored = true;
        });
        if (stored) {
            const auto loaded = UserDefaultsWorkspaceDirectoryAuthorizationStore(std::make_shared<UserDefaultsFileStore>(file, Infrastructure::LinuxFileSystemCalls::shared())).load();
            LQFuzz::require(loaded.size() == 1 && loaded.front() == record, "a stored folder authorization reads back otherwise");
            const BookmarkResolution resolved =
                bookmarks.resolveBookmarkData(loaded.front().bookmarkData, BookmarkResolutionOption::withoutUIWithSecurityScope);
            LQFuzz::require(resolved.url == path && !resolved.isStale, "a stored folder authorization resolves elsewhere");
        }
    }

    UserDefaultsFileStore helperDefaults(file, Infrastructure::LinuxFileSystemCalls::shared());
    LQBatchRenameFinderAuthorizationEnvironment environment;
    environment.defaults = &helperDefaults;
    environment.bookmarks = &bookmarks;
    if (LQBatchRenameFinderAuthorizationStore::save({path}, "com.qm.lqbatchrename.finder", environment) > 0) {
        UserDefaultsFileStore again(file, Infrastructure::LinuxFileSystemCalls::shared());
        environment.defaults = &again;
        const auto found = LQBatchRenameFinderAuthorizationStore::bookmarkData({path}, "com.qm.lqbatchrename.finder", environment);
        LQFuzz::require(found.size() == 1, "the helper's saved grant does not read back");
        const BookmarkResolution resolved =
            bookmarks.resolveBookmarkData(found.front(), BookmarkResolutionOption::withoutUIWithSecurityScope);
        LQFuzz::require(resolved.url == path && !resolved.isStale, "the helper's saved grant resolves elsewhere");
    }
}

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

    roundTrip(bytes, bookmarks);
    return 0;
}
