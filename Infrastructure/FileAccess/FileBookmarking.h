#pragma once

#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/OpenedFileItem.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/LQError.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

struct DiscoveredEntryStatus;
class DiscoveredVolumeCache;

// Bookmark creation options (values as the bookmark format knows them).
enum class BookmarkCreationOption {
    none = 0,
    securityScope = 0x800,
};

// Bookmark resolution options: resolution never asks the user; the second also opens the
// bookmark's access scope.
enum class BookmarkResolutionOption {
    withoutUI = 0x100,
    withoutUIWithSecurityScope = 0x500,
};

// Where a bookmark points now. `isStale` means the item was found elsewhere than the bookmark
// recorded, so the bookmark should be made again. `identity` is the identity of the item at `url`
// as the resolution read it, when it read one; the access check then takes it instead of reading
// the same item a second time. `openedItem`, when the resolution kept it, is the item that reading
// opened, with that identity: the access check hands it on to the operation it lets run. It is how
// the item was read, not where the bookmark points, so equality leaves it out.
struct BookmarkResolution {
    std::string url; // absolute path
    bool isStale = false;
    std::optional<StableFileIdentity> identity = std::nullopt;
    std::shared_ptr<const OpenedFileItem> openedItem = nullptr;
    friend bool operator==(const BookmarkResolution& a, const BookmarkResolution& b) {
        return a.url == b.url && a.isStale == b.isStale && a.identity == b.identity;
    }
};

// Why a bookmark could not be made or resolved. Thrown with the underlying std::system_error
// nested in it, so the errno is found through the error's chain.
struct FileBookmarkError : BatchRenameCore::LQError {
    enum class Case {
        pathNotValidUTF8,  // the path (or a component of its real path) is not valid UTF-8
        itemUnreadable,    // the item's identity could not be read when making the bookmark
        malformedBookmark, // the data is not a bookmark this system made
        itemNotFound,      // the item is neither at its path nor elsewhere in its old folder
    };
    Case kind = Case::itemNotFound;

    explicit FileBookmarkError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    // "path-not-valid-utf8", "item-unreadable", "malformed-bookmark", "item-not-found".
    std::string_view code() const noexcept;
    friend bool operator==(const FileBookmarkError&, const FileBookmarkError&) = default;
};

// A bookmark just made, with the identity of the item it records when the maker read one (the
// same reading, so a caller need not read the item again).
struct MadeBookmark {
    std::string data;
    std::optional<StableFileIdentity> identity;
};

// Making and resolving bookmarks. Implementations are stateless and may be used from any thread.
class FileBookmarking {
public:
    virtual ~FileBookmarking() = default;
    // The bookmark of the item at `path`; throws FileBookmarkError.
    virtual std::string bookmarkData(const std::string& path, BookmarkCreationOption option) const = 0;
    // The same, with the identity it recorded. `canonicalPath`, when given, is `path` with its folder
    // already resolved to its real path (its last component as written), which a caller making many
    // bookmarks in few folders knows; the maker then need not resolve the folder again. `walked`,
    // when given with `canonicalPath`, is what a folder walk read of the item there (with `volumes`,
    // the walk's volume cache for this thread): the maker takes from it what it would read again,
    // and reads afresh where the item there is no longer the one the walk found. By default the
    // bookmark is made by bookmarkData and no identity is handed back.
    virtual MadeBookmark bookmarkWithIdentity(const std::string& path, BookmarkCreationOption option,
                                              const std::string* canonicalPath,
                                              const DiscoveredEntryStatus* walked = nullptr,
                                              DiscoveredVolumeCache* volumes = nullptr) const {
        (void)canonicalPath;
        (void)walked;
        (void)volumes;
        return MadeBookmark{bookmarkData(path, option), std::nullopt};
    }
    // Where the bookmark points now; throws FileBookmarkError.
    virtual BookmarkResolution resolveBookmarkData(std::string_view data, BookmarkResolutionOption option) const = 0;
};

// A grant's bookmark made by the system's one rule: a security-scoped bookmark first, a plain
// one only when that fails; nothing when both fail (neither error is reported).
struct GrantBookmark {
    FileAccessGrantKind kind;
    std::string data;
};
std::optional<GrantBookmark> makeGrantBookmark(const FileBookmarking& bookmarks, const std::string& path);
// The same, by bookmarkWithIdentity: `identity` receives the identity the bookmark recorded, when
// the maker hands one back.
std::optional<GrantBookmark> makeGrantBookmark(const FileBookmarking& bookmarks, const std::string& path,
                                               const std::string* canonicalPath,
                                               std::optional<StableFileIdentity>& identity,
                                               const DiscoveredEntryStatus* walked = nullptr,
                                               DiscoveredVolumeCache* volumes = nullptr);

// The resolution option for a grant of this kind.
BookmarkResolutionOption resolutionOption(FileAccessGrantKind kind);

} // namespace LQBatchRename::Infrastructure
