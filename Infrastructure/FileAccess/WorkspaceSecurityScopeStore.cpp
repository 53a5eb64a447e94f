/*
 * Keeps track of which files and folders the program has access to, keyed by resolved path: scopes
 * that were started, bookmarks with an identity fingerprint, and entries that inherit access from
 * a retained folder above them. Slow work such as reading identities or making bookmarks runs
 * outside the lock; the tables are then tested again under it before a result is recorded. A
 * started scope either enters the retained table or is stopped, and one that leaves the table is
 * stopped after the lock is released. Folder authorizations kept across launches are loaded at
 * construction and again after each release.
 */
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Packages/Support/SHA256.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {

namespace {

using FileAccessPaths::grantKey;
using FileAccessPaths::standardizedPath;

// Calls `matches` with each key that `key` lies under, nearest first ("/a/b/c": "/a/b", "/a",
// "/"); stops at the first match. The key itself is never offered.
template <class Matches>
bool anyProperAncestor(std::string_view key, Matches&& matches) {
    // Without this test "/" would be offered as its own ancestor, because a search from position 0
    // finds its only slash.
    if (key.size() <= 1) return false;
    std::size_t slash = key.size();
    while (true) {
        // Searching from just before the last slash found moves up one level: in "/a/b/c" the
        // slashes come at 4, 2 and 0.
        slash = key.rfind('/', slash - 1);
        if (slash == std::string_view::npos) return false;
        // A slash at 0 would give an empty prefix, so the root is spelled out.
        if (matches(slash == 0 ? std::string_view("/") : key.substr(0, slash))) return true;
        if (slash == 0) return false;
    }
}

template <class Set>
std::vector<std::string> sortedKeys(const Set& set) {
    std::vector<std::string> keys;
    for (const auto& entry : set) {
        // Map entries are pairs and give their first member; set entries are the key itself.
        if constexpr (requires { entry.first; }) {
            keys.push_back(entry.first);
        } else {
            keys.push_back(entry);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The grant keys of many entries that lie in few folders (what a folder walk finds, or what a
// batch renamed): each folder is resolved once, and an entry that is not itself a symbolic link
// takes its folder's real path followed by its name, which is what resolving its whole path
// gives. So does an entry that is not there (any more): its whole path resolves as far as its
// folder does. Anything else (a link, an entry that cannot be read, the root's children) is
// resolved in full. Whether the entry is a link is what the walk read of it (`walked`) where there
// is that, else what lstat says now. `joined`, when given, tells whether the key is the folder's
// real path followed by the name, which is then also the entry's canonical path as a bookmark
// records it.
class DescendantKeys {
public:
    std::string key(const std::string& standardized, const DiscoveredEntryStatus* walked = nullptr,
                    bool* joined = nullptr) {
        // Cleared first, so that each early return through grantKey reports a key that was not
        // joined.
        if (joined != nullptr) *joined = false;
        const std::size_t slash = standardized.rfind('/');
        if (slash == std::string::npos || slash == 0) return grantKey(standardized);
        // The mode holds a valid type only when the mask has this bit; without it the entry is
        // asked about with lstat, as if nothing had been walked.
        if (walked != nullptr && (walked->statMask & STATX_TYPE) != 0) {
            if (S_ISLNK(walked->mode)) return grantKey(standardized);
        } else {
            struct stat status {};
            if (::lstat(standardized.c_str(), &status) == 0) {
                if (S_ISLNK(status.st_mode)) return grantKey(standardized);
            } else if (errno != ENOENT) {
                return grantKey(standardized);
            }
        }
        const std::string_view parent(standardized.data(), slash);
        // Looked up by view, so a string for the folder is built only the first time the folder is
        // met.
        auto found = m_resolvedParents.find(parent);
        if (found == m_resolvedParents.end()) {
            found = m_resolvedParents.emplace(std::string(parent), grantKey(parent)).first;
        }
        const std::string& resolvedParent = found->second;
        // The appended part begins with its own slash, so a root parent must add nothing. If
        // "/link" leads to "/", then "/link/etc" becomes "/etc" and not "//etc".
        std::string key = resolvedParent == "/" ? std::string() : resolvedParent;
        key.append(standardized, slash, std::string::npos);
        if (joined != nullptr) *joined = true;
        return key;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // Answers are not refreshed: a folder whose links change later keeps its old result. The
    // instances here are therefore local to one call.
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_resolvedParents;
};

} // namespace

WorkspaceSecurityScopeStore::WorkspaceSecurityScopeStore(
    std::shared_ptr<WorkspaceDirectoryAuthorizationPersisting> persistentDirectoryStore, FileAccessPlatform platform)
    : m_persistentDirectoryStore(std::move(persistentDirectoryStore)), m_platform(std::move(platform)) {
    restorePersistedDirectoryScopes();
}

// MARK: - Fingerprints and bookmarks

namespace {

// Joins the identity's parts with bars and hashes the text. Volume V, resource R, no document and
// an unknown kind give "V|R|-|-|false|false". Without a volume or stable evidence there is no
// fingerprint, which callers treat as nothing to compare and not as a mismatch. Walked and freshly
// read identities both come through here, so equal identities give equal fingerprints.
std::optional<std::string> fingerprintOf(const StableFileIdentity& identity) {
    if (!identity.volume || !identity.hasStableResourceEvidence()) return std::nullopt;
    // "-" can be neither a token nor a kind, so an absent value never renders like a present one.
    auto token = [](const std::optional<StableIdentityToken>& t) { return t ? t->rawValue() : std::string("-"); };
    std::string text = identity.volume->rawValue();
    text += '|';
    text += token(identity.resource);
    text += '|';
    text += token(identity.document);
    text += '|';
    text += identity.kind == FileObjectKind::unknown ? std::string("-") : std::string(BatchRenameCore::rawValue(identity.kind));
    text += identity.kind == FileObjectKind::package ? "|true" : "|false";
    text += identity.kind == FileObjectKind::symbolicLink ? "|true" : "|false";
    return BatchRenameCore::sha256Hex(text);
}

} // namespace

std::optional<std::string> WorkspaceSecurityScopeStore::identityFingerprint(const FileIdentityReading& reader,
                                                                            const std::string& path) {
    try {
        return fingerprintOf(reader.identity(path));
    } catch (const std::exception&) {
        // An entry whose identity cannot be read has no fingerprint; the error goes no further.
        return std::nullopt;
    }
}

std::optional<std::string> WorkspaceSecurityScopeStore::discoveredIdentityFingerprint(
    const FileIdentityReading& reader, const std::string& path, const DiscoveredEntryStatus& status,
    DiscoveredVolumeCache& volumes) {
    try {
        return fingerprintOf(reader.discoveredIdentity(path, status, volumes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WorkspaceSecurityScopeStore::InheritedIdentity WorkspaceSecurityScopeStore::InheritedIdentity::of(
    const std::optional<std::string>& fingerprint) {
    InheritedIdentity identity;
    if (!fingerprint) return identity;
    // Set before parsing, so that malformed text returns as unmatchable. Left at none, it would
    // admit every entry.
    identity.kind = Kind::unmatchable;
    if (fingerprint->size() != 2 * identity.digest.size()) return identity;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < identity.digest.size(); ++i) {
        const int high = nibble((*fingerprint)[2 * i]);
        const int low = nibble((*fingerprint)[2 * i + 1]);
        if (high < 0 || low < 0) return identity;
        // Two hex digits make one byte: "a7" is 10 * 16 + 7 = 167. Storing bytes takes half the
        // room of the text.
        identity.digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // Set last, so a partly filled digest is not compared.
    identity.kind = Kind::digest;
    return identity;
}

bool WorkspaceSecurityScopeStore::InheritedIdentity::admits(const std::optional<std::string>& fingerprint) const {
    switch (kind) {
    case Kind::none:
        return true;
    case Kind::unmatchable:
        return false;
    case Kind::digest: {
        // An entry that cannot be read now converts to none, which is not a digest, so it fails
        // against a recorded identity.
        const InheritedIdentity fresh = of(fingerprint);
        return fresh.kind == Kind::digest && fresh.digest == digest;
    }
    }
    return false;
}

std::optional<std::string> WorkspaceSecurityScopeStore::fingerprint(const std::string& path) const {
    return identityFingerprint(*m_platform.identityReader, path);
}

std::optional<WorkspaceSecurityScopeStore::BookmarkRecord> WorkspaceSecurityScopeStore::makeBookmarkRecord(
    const std::string& url, const std::string* canonicalPath, const DiscoveredEntryStatus* walked,
    DiscoveredVolumeCache* volumes) const {
    std::optional<StableFileIdentity> recorded;
    std::optional<GrantBookmark> bookmark =
        makeGrantBookmark(*m_platform.bookmarks, url, canonicalPath, recorded, walked, volumes);
    // Callers differ here: retainKeyed still keeps a scope that it started, while the folder
    // authorizations give up and stop theirs.
    if (!bookmark) return std::nullopt;
    // The bookmark maker reads with the platform's identity reader, so the identity it recorded is
    // the one a second reading would give; a maker that hands none back is read after.
    std::optional<std::string> print = recorded ? fingerprintOf(*recorded) : fingerprint(url);
    return BookmarkRecord{std::move(bookmark->data), bookmark->kind == FileAccessGrantKind::securityScopedBookmark,
                          std::move(print)};
}

std::optional<std::string> WorkspaceSecurityScopeStore::resolvedURL(const BookmarkRecord& record) const {
    BookmarkResolution resolution;
    try {
        resolution = m_platform.bookmarks->resolveBookmarkData(
            record.data, record.usesSecurityScope ? BookmarkResolutionOption::withoutUIWithSecurityScope
                                                  : BookmarkResolutionOption::withoutUI);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string candidate = FileAccessPaths::resolvingSymlinksInPath(resolution.url);
    // Started before the tests below, since access to the file may depend on it. If starting
    // fails, a file that ordinary permissions let us read is still accepted.
    bool started = m_platform.scopeAccessor->startAccessing(candidate);
    std::optional<std::string> answer;
    if (FileManagerTests::fileExists(candidate) && (started || FileManagerTests::isReadableFile(candidate))) {
        // Without a recorded fingerprint, existence and access are enough. With one, an unreadable
        // identity counts as a mismatch, because an empty optional never equals a filled one.
        if (!record.expectedIdentityFingerprint || fingerprint(candidate) == record.expectedIdentityFingerprint) {
            answer = candidate;
        }
    }
    // The scope is held just for the test; callers that go on using the path retain it themselves.
    if (started) stopAccessing(candidate);
    return answer;
}

void WorkspaceSecurityScopeStore::stopAccessing(const std::string& url) const { m_platform.scopeAccessor->stopAccessing(url); }

// MARK: - Table tests (under the lock)

bool WorkspaceSecurityScopeStore::isKnownLocked(const std::string& key) const {
    // A key in any one table is known. That includes an entry with a bookmark whose scope could
    // not be started, so a later retain leaves it alone.
    return m_retained.contains(key) || m_grants.contains(key) || m_inheritedDescendants.contains(key);
}

bool WorkspaceSecurityScopeStore::hasActiveAncestorScopeLocked(std::string_view key) const {
    return anyProperAncestor(key, [&](std::string_view ancestor) { return m_retained.contains(ancestor); });
}

void WorkspaceSecurityScopeStore::recordInheritedLocked(const std::string& key, const std::optional<std::string>& fingerprint) {
    m_inheritedDescendants.insert_or_assign(key, InheritedIdentity::of(fingerprint));
}

// MARK: - Retaining

void WorkspaceSecurityScopeStore::retain(const std::vector<std::string>& urls) {
    // Each folder the entries lie in is resolved once for the whole list.
    DescendantKeys keys;
    for (const std::string& url : urls) {
        std::string standardized = standardizedPath(url);
        bool joined = false;
        std::string key = keys.key(standardized, nullptr, &joined);
        retainKeyed(standardized, key, joined);
    }
}

void WorkspaceSecurityScopeStore::retainKeyed(const std::string& standardized, const std::string& key,
                                              bool keyIsCanonicalPath, const DiscoveredEntryStatus* walked,
                                              DiscoveredVolumeCache* volumes, bool lookedUp) {
    // A concurrent release can take the ancestor away between the two looks at the tables;
    // the entry is then looked at afresh, a bounded number of times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool inherits = false;
        // lookedUp says that the caller has already found the key unknown and without a retained
        // ancestor; only the first attempt may rely on that.
        if (attempt > 0 || !lookedUp) {
            std::scoped_lock lock(m_lock);
            if (isKnownLocked(key)) break;
            inherits = hasActiveAncestorScopeLocked(key);
        }
        if (inherits) {
            // The identity is read without the lock, which is why both table tests are repeated
            // below it.
            std::optional<std::string> print = fingerprint(standardized);
            std::scoped_lock lock(m_lock);
            if (isKnownLocked(key)) break;
            // The folder above was released meanwhile. The next attempt finds no ancestor and
            // starts a scope of the entry's own; after a third loss in a row the entry stays
            // unrecorded.
            if (!hasActiveAncestorScopeLocked(key)) continue;
            recordInheritedLocked(key, print);
            break;
        }

        bool started = m_platform.scopeAccessor->startAccessing(standardized);
        // An entry the walk found to be no folder (nor a link to one) is not asked again; one it
        // found to be a folder is, so that only a folder there now covers what lies beneath it.
        const bool walkedNoFolder = keyIsCanonicalPath && walked != nullptr && (walked->statMask & STATX_TYPE) != 0 &&
                                    !S_ISDIR(walked->mode) && !S_ISLNK(walked->mode);
        bool isDirectory = started && !walkedNoFolder && FileManagerTests::isExistingDirectory(standardized);
        std::optional<BookmarkRecord> record =
            makeBookmarkRecord(standardized, keyIsCanonicalPath ? &key : nullptr, keyIsCanonicalPath ? walked : nullptr,
                               volumes);
        bool lostRace = false;
        {
            std::scoped_lock lock(m_lock);
            // Another thread recorded the key while this one was starting and reading. Its entry
            // wins, and the start made here is undone after the lock.
            if (isKnownLocked(key)) {
                lostRace = true;
            } else {
                // Scope and bookmark are recorded independently: a failed start still leaves the
                // bookmark, with which the file can be found again, and a missing bookmark still
                // leaves the scope.
                if (started) {
                    m_retained.emplace(key, standardized);
                    if (isDirectory) m_retainedDirectoryKeys.insert(key);
                }
                if (record) m_grants.emplace(key, std::move(*record));
            }
        }
        if (lostRace && started) stopAccessing(standardized);
        break;
    }
}

void WorkspaceSecurityScopeStore::retainDiscoveredDescendants(const std::vector<std::string>& urls) {
    retainDiscoveredDescendants(urls, {});
}

void WorkspaceSecurityScopeStore::retainDiscoveredDescendants(const std::vector<std::string>& urls,
                                                               const std::vector<DiscoveredEntryStatus>& statuses) {
    // Statuses are matched to paths by position, so they are used only when there is exactly one
    // for each path; otherwise every entry is read afresh.
    const bool walked = statuses.size() == urls.size();
    struct Entry {
        std::string standardized;
        std::string key;
        std::size_t index = 0;
        bool keyIsCanonicalPath = false;
    };
    std::vector<Entry> entries;
    entries.reserve(urls.size());
    DescendantKeys keys;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        std::string standardized = standardizedPath(urls[i]);
        bool joined = false;
        std::string key = keys.key(standardized, walked ? &statuses[i] : nullptr, &joined);
        entries.push_back(Entry{std::move(standardized), std::move(key), i, joined});
    }

    // One look at the tables for the whole list: new entries under a retained folder inherit its
    // access, all other new ones go to one retain call.
    std::vector<std::size_t> others;
    std::vector<std::size_t> inheriting;
    {
        std::scoped_lock lock(m_lock);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (isKnownLocked(entries[k].key)) continue;
            if (hasActiveAncestorScopeLocked(entries[k].key)) {
                inheriting.push_back(k);
            } else {
                others.push_back(k);
            }
        }
    }
    // Filled in the order of the inheriting list, so prints[j] belongs to inheriting[j]. The
    // reading happens between the two locked passes to keep file access out of the lock.
    std::vector<std::optional<std::string>> prints;
    prints.reserve(inheriting.size());
    DiscoveredVolumeCache volumes;
    for (std::size_t k : inheriting) {
        const Entry& entry = entries[k];
        prints.push_back(walked ? discoveredIdentityFingerprint(*m_platform.identityReader, entry.standardized,
                                                                statuses[entry.index], volumes)
                                : fingerprint(entry.standardized));
    }
    // The tables may have changed meanwhile: each entry is tested again before it is recorded.
    {
        std::scoped_lock lock(m_lock);
        for (std::size_t j = 0; j < inheriting.size(); ++j) {
            const std::string& key = entries[inheriting[j]].key;
            // An entry that became known keeps what was recorded, and one whose folder was
            // released in between is left out.
            if (!isKnownLocked(key) && hasActiveAncestorScopeLocked(key)) recordInheritedLocked(key, prints[j]);
        }
    }
    // The others are retained with the keys found above (their folders resolved once) and what
    // the walk read of them.
    for (std::size_t k : others) {
        // The final true skips the first table test, already made above. If the list names an
        // entry twice, the second call finds the key known after starting its scope, and stops
        // that scope again.
        retainKeyed(entries[k].standardized, entries[k].key, entries[k].keyIsCanonicalPath,
                    walked ? &statuses[entries[k].index] : nullptr, &volumes, true);
    }
}

// MARK: - Finding entries again

std::optional<std::string> WorkspaceSecurityScopeStore::refreshedURL(const std::string& url) {
    // Tries the cheapest evidence first: the entry's own identity, then its own bookmark, then
    // access inherited from a folder, and last the bookmarks of all other entries.
    std::string key = grantKey(url);

    std::optional<BookmarkRecord> own;
    {
        std::scoped_lock lock(m_lock);
        if (auto it = m_grants.find(key); it != m_grants.end()) own = it->second;
    }
    // The test for a recorded fingerprint matters: two absent ones would compare equal and pass an
    // entry that was never checked. The answer is the resolved key, not the text passed in.
    if (own && own->expectedIdentityFingerprint && fingerprint(url) == own->expectedIdentityFingerprint) return key;

    if (std::optional<std::string> adopted = adoptResolvedURL(key)) return adopted;
    if (std::optional<std::string> inherited = validatedInheritedDescendant(key)) return inherited;

    std::vector<BookmarkRecord> others;
    {
        std::scoped_lock lock(m_lock);
        others.reserve(m_grants.size());
        // Copied under the lock, because resolving bookmarks touches the file system and retain
        // takes the same lock.
        for (const auto& [otherKey, record] : m_grants) {
            if (otherKey != key) others.push_back(record);
        }
    }
    for (const BookmarkRecord& record : others) {
        std::optional<std::string> candidate = resolvedURL(record);
        // Finds a file that was moved to this path from elsewhere: a bookmark made for "/a/x"
        // answers for "/a/y" once it resolves there, and the file is then retained under its new
        // key.
        if (candidate && grantKey(*candidate) == key) {
            retain({*candidate});
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> WorkspaceSecurityScopeStore::adoptResolvedURL(const std::string& key) {
    std::optional<BookmarkRecord> record;
    {
        std::scoped_lock lock(m_lock);
        if (auto it = m_grants.find(key); it != m_grants.end()) record = it->second;
    }
    if (!record) return std::nullopt;
    std::optional<std::string> candidate = resolvedURL(*record);
    // The bookmark may lead to a new place. That path is retained under its own key, while the old
    // key keeps its entry until it is rebound or released. If the place is unchanged, retain finds
    // the key known and does nothing.
    if (candidate) retain({*candidate});
    return candidate;
}

std::optional<std::string> WorkspaceSecurityScopeStore::validatedInheritedDescendant(const std::string& key) {
    InheritedIdentity stored;
    {
        std::scoped_lock lock(m_lock);
        const auto it = m_inheritedDescendants.find(key);
        // The record alone gives no access: a retained folder must still lie above the entry.
        if (it == m_inheritedDescendants.end() || !hasActiveAncestorScopeLocked(key)) return std::nullopt;
        stored = it->second;
    }
    if (!FileManagerTests::fileExists(key) || !FileManagerTests::isReadableFile(key)) return std::nullopt;
    // With no recorded identity there is nothing to compare, and testing the kind first spares
    // reading the file.
    if (stored.kind != InheritedIdentity::Kind::none && !stored.admits(fingerprint(key))) return std::nullopt;
    return key;
}

// MARK: - Renames and clearing

void WorkspaceSecurityScopeStore::rebind(const std::string& oldURL, const std::string& newURL) {
    rebindKey(grantKey(oldURL), grantKey(newURL));
}

void WorkspaceSecurityScopeStore::rebind(const std::vector<std::pair<std::string, std::string>>& moves) {
    // Old and new names mostly lie in different folders (a move, a renamed parent): one cache each.
    DescendantKeys oldKeys;
    DescendantKeys newKeys;
    for (const auto& [oldURL, newURL] : moves) {
        // Moves apply in list order, each to the tables the previous one left. With "/a" to "/b"
        // and then "/b" to "/c", the entry of "/a" ends at "/c" if the targets had none.
        rebindKey(oldKeys.key(standardizedPath(oldURL)), newKeys.key(standardizedPath(newURL)));
    }
}

void WorkspaceSecurityScopeStore::rebindKey(const std::string& oldKey, const std::string& newKey) {
    if (oldKey == newKey) return;

    std::optional<std::string> displaced;
    {
        std::scoped_lock lock(m_lock);
        // The old entry is taken out in either case; if the new key already has a bookmark, that
        // one stays and the old one is dropped.
        if (auto node = m_grants.extract(oldKey)) {
            if (!m_grants.contains(newKey)) m_grants.emplace(newKey, std::move(node.mapped()));
        }
        bool wasDirectory = m_retainedDirectoryKeys.erase(oldKey) > 0;
        if (auto node = m_retained.extract(oldKey)) {
            if (m_retained.contains(newKey)) {
                // The new key has a scope already, so this one is surplus and is stopped after the
                // lock.
                displaced = std::move(node.mapped());
            } else {
                // Only the key changes. The value stays the path with which the scope was started,
                // because stopping must name that same path.
                m_retained.emplace(newKey, std::move(node.mapped()));
                if (wasDirectory) m_retainedDirectoryKeys.insert(newKey);
            }
        }
        if (auto node = m_inheritedDescendants.extract(oldKey); node && !m_inheritedDescendants.contains(newKey)) {
            // A fresh copy, not an assignment: one into the old key's text keeps its room and grows
            // it to twice its size when the new key is longer, for as long as the entry lives.
            node.key() = std::string(newKey);
            m_inheritedDescendants.insert(std::move(node));
        }
    }
    if (displaced) stopAccessing(*displaced);
}

void WorkspaceSecurityScopeStore::releaseAll() { releaseAllExcept({}); }

void WorkspaceSecurityScopeStore::releaseAllExcept(const std::vector<std::string>& keptURLs) {
    // The keys the kept entries need: their own and every folder above them. A standardized path
    // that is a key already is its own resolved form (keys are resolved paths), so the file system
    // is asked only for paths that are not.
    std::vector<std::string> keptKeys;
    keptKeys.reserve(keptURLs.size());
    for (const std::string& url : keptURLs) keptKeys.push_back(standardizedPath(url));
    std::vector<std::size_t> unresolved;
    {
        std::scoped_lock lock(m_lock);
        for (std::size_t i = 0; i < keptKeys.size(); ++i) {
            // A path that is not a key may still lead to one through a link. It is noted here and
            // resolved after the lock.
            if (!isKnownLocked(keptKeys[i])) unresolved.push_back(i);
        }
    }
    for (std::size_t i : unresolved) keptKeys[i] = grantKey(keptKeys[i]);
    KeySet needed;
    for (const std::string& key : keptKeys) {
        if (needed.contains(key)) continue;
        // Stops at the first ancestor already present, since everything above it was added along
        // with it. Keeping "/a/b/x" adds "/a/b", "/a" and "/"; for "/a/b/y" the walk then ends at
        // "/a/b".
        anyProperAncestor(key, [&](std::string_view ancestor) { return !needed.emplace(ancestor).second; });
        needed.insert(key);
    }
    // Keeping a folder does not keep its contents: with "/a" kept, an entry for "/a/x" is released
    // unless it was listed too.
    auto released = [&](std::string_view key) { return !needed.contains(key); };

    std::vector<std::string> stopped;
    {
        std::scoped_lock lock(m_lock);
        for (auto it = m_retained.begin(); it != m_retained.end();) {
            if (released(it->first)) {
                stopped.push_back(std::move(it->second));
                // Must come before the erase below, which destroys the key being read.
                m_retainedDirectoryKeys.erase(it->first);
                it = m_retained.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(m_retainedDirectoryKeys, [&](const std::string& key) { return released(key); });
        std::erase_if(m_grants, [&](const auto& entry) { return released(entry.first); });
        std::erase_if(m_inheritedDescendants, [&](const auto& entry) { return released(entry.first); });
        std::erase_if(m_persistentGrantIDsByDirectoryKey, [&](const auto& entry) { return released(entry.first); });
    }
    for (const std::string& url : stopped) stopAccessing(url);
    // Authorizations stored across launches outlast a release, so their folders are retained again
    // here.
    restorePersistedDirectoryScopes();
}

// MARK: - Folder authorizations

void WorkspaceSecurityScopeStore::restorePersistedDirectoryScopes() {
    if (!m_persistentDirectoryStore) return;
    std::vector<WorkspacePersistedDirectoryAuthorization> records;
    try {
        records = m_persistentDirectoryStore->load();
    } catch (const std::exception&) {
        // An unreadable list restores nothing and is not written to; folders already retained stay
        // so.
        return;
    }
    for (const WorkspacePersistedDirectoryAuthorization& stored : records) {
        BookmarkResolution resolution;
        try {
            resolution = m_platform.bookmarks->resolveBookmarkData(stored.bookmarkData,
                                                                   BookmarkResolutionOption::withoutUIWithSecurityScope);
        } catch (const std::exception&) {
            continue;
        }
        std::string folder = FileAccessPaths::resolvingSymlinksInPath(resolution.url);
        if (!FileManagerTests::isExistingDirectory(folder)) continue;
        // Tested on where the bookmark leads now, which can differ from the path that was stored.
        if (WorkspaceDirectoryAuthorizationPolicy::isProhibitedBroadDirectory(folder)) continue;
        if (!m_platform.scopeAccessor->startAccessing(folder)) continue;
        std::optional<BookmarkRecord> record = makeBookmarkRecord(folder);
        // Only a security-scoped bookmark can be stored for the next launch. The scope was already
        // started, so it is stopped before moving on.
        if (!record || !record->usesSecurityScope) {
            stopAccessing(folder);
            continue;
        }
        // Copied now because the record may be moved into the table below, and the bytes are
        // needed again for the upsert.
        std::string bookmarkData = record->data;

        std::optional<std::string> displaced;
        bool alreadyRetained = false;
        {
            std::scoped_lock lock(m_lock);
            alreadyRetained = m_retainedDirectoryKeys.contains(folder);
            if (!alreadyRetained) {
                // The key can be retained without being marked as a folder. Its old scope is
                // replaced, and stopped after the lock.
                if (auto it = m_retained.find(folder); it != m_retained.end()) displaced = it->second;
                m_retained.insert_or_assign(folder, folder);
                m_retainedDirectoryKeys.insert(folder);
                m_grants.insert_or_assign(folder, std::move(*record));
            }
            // Recorded even when the folder was retained before, so that revoking by id can find
            // it.
            m_persistentGrantIDsByDirectoryKey.insert_or_assign(folder, stored.id);
        }
        if (alreadyRetained) stopAccessing(folder);
        if (displaced) stopAccessing(*displaced);

        // Refreshes the stored record under its old id. If "/w/a" was stored and the bookmark now
        // leads to "/w/b", the upsert replaces the record by id.
        if (resolution.isStale || folder != stored.directoryPath) {
            try {
                m_persistentDirectoryStore->upsert({stored.id, folder, bookmarkData});
            } catch (const std::exception&) {
                // The folder stays retained for this run; the next start tries again.
            }
        }
    }
}

bool WorkspaceSecurityScopeStore::retainUserAuthorizedDirectory(const std::string& url, bool persistAcrossLaunches) {
    std::string folder = FileAccessPaths::resolvingSymlinksInPath(url);
    if (!FileManagerTests::isExistingDirectory(folder)) return false;
    if (WorkspaceDirectoryAuthorizationPolicy::isProhibitedBroadDirectory(folder)) return false;
    {
        std::scoped_lock lock(m_lock);
        // A retained folder needs no more work unless it is to persist and has no stored id yet,
        // as when it was first authorized for this run only.
        if (m_retainedDirectoryKeys.contains(folder) &&
            !(persistAcrossLaunches && !m_persistentGrantIDsByDirectoryKey.contains(folder))) {
            return true;
        }
    }

    if (!m_platform.scopeAccessor->startAccessing(folder)) return false;
    std::optional<BookmarkRecord> record = makeBookmarkRecord(folder);
    if (!record) {
        stopAccessing(folder);
        return false;
    }

    std::optional<BatchRenameCore::UUID> persistedID;
    if (persistAcrossLaunches) {
        // Refuses before any table changes, so a folder that cannot persist is not silently kept
        // for this run only.
        if (!record->usesSecurityScope || !m_persistentDirectoryStore) {
            stopAccessing(folder);
            return false;
        }
        std::vector<WorkspacePersistedDirectoryAuthorization> stored;
        // A failed load counts as an empty list; whether the call succeeds is then up to the
        // upsert.
        try {
            stored = m_persistentDirectoryStore->load();
        } catch (const std::exception&) {
        }
        auto same = std::find_if(stored.begin(), stored.end(), [&](const WorkspacePersistedDirectoryAuthorization& r) {
            return grantKey(r.directoryPath) == folder;
        });
        // Reusing the id of a record for the same folder keeps that id valid for revoking.
        BatchRenameCore::UUID id = same != stored.end() ? same->id : BatchRenameCore::UUID::random();
        try {
            // Stored before the tables change, so a failure needs no more undoing than stopping
            // the scope.
            m_persistentDirectoryStore->upsert({id, folder, record->data});
        } catch (const std::exception&) {
            stopAccessing(folder);
            return false;
        }
        persistedID = id;
    }

    bool alreadyRetained = false;
    std::optional<std::string> displaced;
    {
        std::scoped_lock lock(m_lock);
        alreadyRetained = m_retainedDirectoryKeys.contains(folder);
        if (!alreadyRetained) {
            if (auto it = m_retained.find(folder); it != m_retained.end()) displaced = it->second;
            m_retained.insert_or_assign(folder, folder);
            m_retainedDirectoryKeys.insert(folder);
            m_grants.insert_or_assign(folder, std::move(*record));
        }
        if (persistedID) m_persistentGrantIDsByDirectoryKey.insert_or_assign(folder, *persistedID);
    }
    // The folder's earlier scope stays in the table, so the start made by this call is balanced
    // here.
    if (alreadyRetained) stopAccessing(folder);
    if (displaced) stopAccessing(*displaced);
    return true;
}

bool WorkspaceSecurityScopeStore::revokePersistedDirectoryAuthorization(const BatchRenameCore::UUID& id) {
    if (!m_persistentDirectoryStore) return false;
    try {
        // Removed from storage first: if that fails, the folder keeps its access and the call
        // reports false.
        m_persistentDirectoryStore->remove(id);
    } catch (const std::exception&) {
        return false;
    }
    std::optional<std::string> released;
    {
        std::scoped_lock lock(m_lock);
        auto it = std::find_if(m_persistentGrantIDsByDirectoryKey.begin(), m_persistentGrantIDsByDirectoryKey.end(),
                               [&](const auto& entry) { return entry.second == id; });
        // Still a success: the stored record may belong to a folder that could not be restored in
        // this run.
        if (it == m_persistentGrantIDsByDirectoryKey.end()) return true;
        // A copy, since erasing the entry destroys its key, which the three tables below still
        // need.
        std::string key = it->first;
        m_persistentGrantIDsByDirectoryKey.erase(it);
        m_retainedDirectoryKeys.erase(key);
        m_grants.erase(key);
        // Entries that inherited access from this folder stay in their table, but
        // validatedInheritedDescendant refuses them once no retained folder lies above.
        if (auto node = m_retained.extract(key)) released = std::move(node.mapped());
    }
    if (released) stopAccessing(*released);
    return true;
}

bool WorkspaceSecurityScopeStore::hasActiveDirectoryScope(const std::string& url) const {
    // Resolved before the lock, since it reads the file system.
    std::string key = grantKey(url);
    std::scoped_lock lock(m_lock);
    if (m_retainedDirectoryKeys.contains(key)) return true;
    return anyProperAncestor(key, [&](std::string_view ancestor) { return m_retainedDirectoryKeys.contains(ancestor); });
}

WorkspaceSecurityScopeStore::Snapshot WorkspaceSecurityScopeStore::snapshot() const {
    // One lock covers all five lists, so they show the tables at a single moment.
    std::scoped_lock lock(m_lock);
    return Snapshot{sortedKeys(m_retained), sortedKeys(m_retainedDirectoryKeys), sortedKeys(m_grants),
                    sortedKeys(m_inheritedDescendants), sortedKeys(m_persistentGrantIDsByDirectoryKey)};
}

} // namespace LQBatchRename::Infrastructure
