#pragma once

#include "Infrastructure/FileAccess/FileAccessPlatform.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

class WorkspaceDirectoryAuthorizationPersisting;

// The workspace's registry of accesses: every listed file or folder stays reachable while it is
// listed, follows the application's own renames, can be found again after it moved, and a folder
// the user authorized once covers everything beneath it. Folder authorizations the user asks to
// keep are written through the persisting port and restored on construction.
//
// Every entry is known by its grant key (standardized path, symbolic links resolved). One
// non-recursive lock guards the tables; it is held only around reads and writes of them, never
// across a file-system or port call, so a slow disk never blocks the main thread behind a folder
// import. State that such work depends on is tested again under the lock before it is changed;
// an access started by work that lost such a race is stopped again. Ancestor tests look up the
// key's own prefixes, so their cost grows with the depth of a path, not with the number of
// retained entries. No operation throws.
class WorkspaceSecurityScopeStore {
public:
    explicit WorkspaceSecurityScopeStore(std::shared_ptr<WorkspaceDirectoryAuthorizationPersisting> persistentDirectoryStore = nullptr,
                                         FileAccessPlatform platform = FileAccessPlatform::linuxAdapters());
    WorkspaceSecurityScopeStore(const WorkspaceSecurityScopeStore&) = delete;
    WorkspaceSecurityScopeStore& operator=(const WorkspaceSecurityScopeStore&) = delete;
    // Stops nothing: accesses end with the process.
    ~WorkspaceSecurityScopeStore() = default;

    // Entries added by the user. Each new entry under a retained entry becomes an inherited one
    // (no bookmark, no access of its own); any other gets an access when the platform allows and
    // a bookmark when one can be made. Known entries are skipped.
    void retain(const std::vector<std::string>& urls);
    // Entries a folder walk found: those under a retained entry are inherited without a bookmark
    // or an access; all others go to one retain call.
    void retainDiscoveredDescendants(const std::vector<std::string>& urls);
    // The same, with what the walk read of each entry (`statuses[i]` of `urls[i]`; ignored unless
    // there is one per URL): an entry the walk found to be no symbolic link is not looked at again
    // for its key, and its identity is taken from the walk's values (see discoveredIdentityFingerprint).
    void retainDiscoveredDescendants(const std::vector<std::string>& urls,
                                     const std::vector<DiscoveredEntryStatus>& statuses);
    // Where a listed entry is reachable now, or nothing.
    std::optional<std::string> refreshedURL(const std::string& url);
    // Moves an entry's grant, access and inherited state to its new name.
    void rebind(const std::string& oldURL, const std::string& newURL);
    // The same for many entries (old URL, new URL), one after the other, as after a batch: each
    // folder they lie in is resolved once rather than once per entry.
    void rebind(const std::vector<std::pair<std::string, std::string>>& moves);
    // Stops every access, forgets every entry, then restores the persisted folders.
    void releaseAll();
    // The same, except for what `keptURLs` still need: the entry of each kept URL and every entry
    // of a folder it lies under stay as they are (access, bookmark, inherited state).
    void releaseAllExcept(const std::vector<std::string>& keptURLs);
    // A folder the user authorized; true when it is now retained (and persisted when asked).
    bool retainUserAuthorizedDirectory(const std::string& url, bool persistAcrossLaunches);
    // True when the persisted authorization was removed.
    bool revokePersistedDirectoryAuthorization(const BatchRenameCore::UUID& id);
    // True when the path is a retained folder or lies under one.
    bool hasActiveDirectoryScope(const std::string& url) const;

    // A text of 64 lower-case hexadecimal characters naming the object at `path` independently of
    // its name; nothing when its identity cannot be read or lacks a volume token or both resource
    // and document tokens. Deterministic within a run; never persisted.
    static std::optional<std::string> identityFingerprint(const FileIdentityReading& reader, const std::string& path);
    // The same fingerprint for an entry a folder walk found as `status`, from the reader's
    // discoveredIdentity(): equal to identityFingerprint(reader, path) for the same object.
    static std::optional<std::string> discoveredIdentityFingerprint(const FileIdentityReading& reader,
                                                                    const std::string& path,
                                                                    const DiscoveredEntryStatus& status,
                                                                    DiscoveredVolumeCache& volumes);

    // What the store holds, for inspection.
    struct Snapshot {
        std::vector<std::string> retainedKeys;
        std::vector<std::string> retainedDirectoryKeys;
        std::vector<std::string> grantKeys;
        std::vector<std::string> inheritedDescendantKeys;
        std::vector<std::string> persistedDirectoryKeys;
    };
    Snapshot snapshot() const; // every list sorted

private:
    struct BookmarkRecord {
        std::string data;
        bool usesSecurityScope = false;
        std::optional<std::string> expectedIdentityFingerprint;
    };

    // What an inherited entry keeps of the identity it was found with: a fingerprint's 32 bytes
    // (its 64-character text is rebuilt to compare), none, or a text that is not a fingerprint's
    // form and matches nothing. The text is never stored: a listed file costs 33 bytes for it.
    struct InheritedIdentity {
        enum class Kind : std::uint8_t { none, digest, unmatchable };
        std::array<std::uint8_t, 32> digest{};
        Kind kind = Kind::none;

        static InheritedIdentity of(const std::optional<std::string>& fingerprint);
        // Whether `fingerprint` (freshly read) is the one recorded; true when none was.
        bool admits(const std::optional<std::string>& fingerprint) const;
    };

    // `canonicalPath`: the entry's folder resolved plus its name, when the caller knows it;
    // `walked`: what a folder walk read of the entry there, with the walk's volume cache.
    std::optional<BookmarkRecord> makeBookmarkRecord(const std::string& url, const std::string* canonicalPath = nullptr,
                                                     const DiscoveredEntryStatus* walked = nullptr,
                                                     DiscoveredVolumeCache* volumes = nullptr) const;
    // Retains one entry known by `key` (its grant key); `keyIsCanonicalPath` when the key is also
    // the path a bookmark of it records (the entry is no symbolic link). `walked`, with `volumes`:
    // what a folder walk read of the entry. `lookedUp` when the caller has just found the key
    // unknown and under no retained folder.
    void retainKeyed(const std::string& standardized, const std::string& key, bool keyIsCanonicalPath,
                     const DiscoveredEntryStatus* walked = nullptr, DiscoveredVolumeCache* volumes = nullptr,
                     bool lookedUp = false);
    std::optional<std::string> resolvedURL(const BookmarkRecord& record) const;
    std::optional<std::string> fingerprint(const std::string& path) const;
    void stopAccessing(const std::string& url) const;

    void restorePersistedDirectoryScopes();
    std::optional<std::string> adoptResolvedURL(const std::string& key);
    std::optional<std::string> validatedInheritedDescendant(const std::string& key);
    void rebindKey(const std::string& oldKey, const std::string& newKey);

    // Under m_lock.
    bool isKnownLocked(const std::string& key) const;
    bool hasActiveAncestorScopeLocked(std::string_view key) const;
    void recordInheritedLocked(const std::string& key, const std::optional<std::string>& fingerprint);

    std::shared_ptr<WorkspaceDirectoryAuthorizationPersisting> m_persistentDirectoryStore;
    FileAccessPlatform m_platform;

    // Keys are looked up by std::string_view as well, for the prefix walks.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    template <class Value>
    using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;
    using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

    mutable std::mutex m_lock;
    KeyMap<std::string> m_retained; // key -> the URL the access was started on
    KeySet m_retainedDirectoryKeys;
    KeyMap<BookmarkRecord> m_grants;
    KeyMap<InheritedIdentity> m_inheritedDescendants; // key -> the identity it was found with
    KeyMap<BatchRenameCore::UUID> m_persistentGrantIDsByDirectoryKey;
};

} // namespace LQBatchRename::Infrastructure
