#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

#include "Infrastructure/FileSystem/ErrorChain.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/UnicodeText.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

using BatchRenameCore::JSONValue;
using Error = FileBookmarkError;

constexpr std::string_view kFormat = "lqbatchrename.bookmark.v1";

struct BookmarkRecord {
    std::string path;
    StableFileIdentity identity;
    std::uint64_t inode = 0;
    bool securityScope = false;
};

// The record in canonical JSON, written member by member in the canonical order (names in
// ascending byte order at every depth). Tokens are hexadecimal and kinds plain words, so only the
// path goes through the string encoder.
std::string encodeRecord(const BookmarkRecord& record) {
    std::string out;
    out.reserve(record.path.size() + 480);
    out += "{\"format\":\"";
    out += kFormat;
    out += "\",\"identity\":{";
    bool first = true;
    const auto member = [&](std::string_view name, std::string_view value) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out += name;
        out += "\":\"";
        out += value;
        out.push_back('"');
    };
    const StableFileIdentity& identity = record.identity;
    if (identity.document) member("document", identity.document->rawValue());
    if (identity.generation) member("generation", identity.generation->rawValue());
    member("kind", BatchRenameCore::rawValue(identity.kind));
    if (identity.resource) member("resource", identity.resource->rawValue());
    if (identity.volume) member("volume", identity.volume->rawValue());
    out += "},\"inode\":\"";
    out += std::to_string(record.inode);
    out += "\",\"path\":";
    BatchRenameCore::appendCanonicalJSON(out, JSONValue(record.path));
    out += ",\"securityScope\":";
    out += record.securityScope ? "true" : "false";
    out.push_back('}');
    return out;
}

// A path holding a NUL names nothing: the system calls would read only the part before it.
bool isDecodablePath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

BookmarkRecord decodeRecord(std::string_view data) {
    try {
        JSONValue json = BatchRenameCore::parseJSON(data);
        BatchRenameCore::JSONObjectReader reader(json);
        if (reader.requiredString("format") != kFormat) ErrorChain::throwWithErrno(Error(Error::Case::malformedBookmark), EINVAL);
        BookmarkRecord record;
        record.path = reader.requiredString("path");
        record.identity = StableFileIdentity::fromJSON(reader.required("identity"), "identity");
        std::string inode = reader.requiredString("inode");
        auto [end, ec] = std::from_chars(inode.data(), inode.data() + inode.size(), record.inode);
        record.securityScope = reader.requiredBool("securityScope");
        if (ec != std::errc() || end != inode.data() + inode.size() || !isDecodablePath(record.path)) {
            ErrorChain::throwWithErrno(Error(Error::Case::malformedBookmark), EINVAL);
        }
        return record;
    } catch (const FileBookmarkError&) {
        throw;
    } catch (const std::exception&) {
        ErrorChain::throwWithErrno(Error(Error::Case::malformedBookmark), EINVAL);
    }
}

// The record a thread encoded last, with its bytes. A grant's bookmark is most often opened on the
// thread that made it, moments later (a planner makes each item's grant and opens it at once), and
// those bytes then say exactly what the record says: they are taken as that record instead of
// being parsed again. Only a record that decoding would accept is kept, so the answer is the one
// decoding gives; any other data is decoded from its bytes.
struct LinuxFileBookmarksEncodedRecord {
    std::string data;
    BookmarkRecord record;
};
thread_local std::optional<LinuxFileBookmarksEncodedRecord> linuxFileBookmarksLastEncoded;

void rememberEncoded(const std::string& data, const BookmarkRecord& record) {
    if (!isDecodablePath(record.path)) {
        linuxFileBookmarksLastEncoded.reset();
        return;
    }
    linuxFileBookmarksLastEncoded.emplace(LinuxFileBookmarksEncodedRecord{data, record});
}

BookmarkRecord recordOf(std::string_view data) {
    if (linuxFileBookmarksLastEncoded && linuxFileBookmarksLastEncoded->data == data) {
        BookmarkRecord record = std::move(linuxFileBookmarksLastEncoded->record);
        linuxFileBookmarksLastEncoded.reset();
        return record;
    }
    return decodeRecord(data);
}

// The folder's real path and the item's own name; a symbolic link as the last component stays
// the link.
std::string canonicalPath(const std::string& path) {
    std::string standardized = FileAccessPaths::standardizedPath(path);
    if (standardized == "/") return standardized;
    std::string parent = ProcessingPaths::parent(standardized);
    char* real = ::realpath(parent.c_str(), nullptr);
    if (real == nullptr) ErrorChain::throwWithErrno(Error(Error::Case::itemUnreadable), errno);
    std::string resolvedParent(real);
    std::free(real);
    return ProcessingPaths::appending(resolvedParent, ProcessingPaths::lastComponent(standardized));
}

} // namespace

LinuxFileBookmarks::LinuxFileBookmarks() : m_identityReader(std::make_shared<LinuxFileIdentityReader>()) {}

LinuxFileBookmarks::LinuxFileBookmarks(std::shared_ptr<const FileIdentityReading> identityReader)
    : m_identityReader(std::move(identityReader)) {}

std::string LinuxFileBookmarks::bookmarkData(const std::string& path, BookmarkCreationOption option) const {
    return bookmarkWithIdentity(path, option, nullptr).data;
}

MadeBookmark LinuxFileBookmarks::bookmarkWithIdentity(const std::string& path, BookmarkCreationOption option,
                                                      const std::string* canonical, const DiscoveredEntryStatus* walked,
                                                      DiscoveredVolumeCache* volumes) const {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(path)) ErrorChain::throwWithErrno(Error(Error::Case::pathNotValidUTF8), EILSEQ);
    BookmarkRecord record;
    record.path = canonical != nullptr ? *canonical : canonicalPath(path);
    if (!BatchRenameCore::UnicodeText::isValidUTF8(record.path)) {
        ErrorChain::throwWithErrno(Error(Error::Case::pathNotValidUTF8), EILSEQ);
    }
    struct stat status {};
    if (::fstatat(AT_FDCWD, record.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        ErrorChain::throwWithErrno(Error(Error::Case::itemUnreadable), errno);
    }
    // What the walk read stands for the item only while the item there is the one it found.
    const bool sameAsWalked = canonical != nullptr && walked != nullptr && volumes != nullptr &&
                              (walked->statMask & (STATX_TYPE | STATX_INO)) == (STATX_TYPE | STATX_INO) &&
                              walked->inode == status.st_ino && walked->deviceMajor == major(status.st_dev) &&
                              walked->deviceMinor == minor(status.st_dev) &&
                              (walked->mode & S_IFMT) == (status.st_mode & S_IFMT);
    try {
        record.identity = sameAsWalked ? m_identityReader->discoveredIdentity(record.path, *walked, *volumes)
                                       : m_identityReader->identity(record.path);
    } catch (const std::exception&) {
        std::throw_with_nested(Error(Error::Case::itemUnreadable));
    }
    record.inode = status.st_ino;
    record.securityScope = option == BookmarkCreationOption::securityScope;
    std::string data = encodeRecord(record);
    rememberEncoded(data, record);
    return MadeBookmark{std::move(data), std::move(record.identity)};
}

BookmarkResolution LinuxFileBookmarks::resolveBookmarkData(std::string_view data, BookmarkResolutionOption) const {
    BookmarkRecord record = recordOf(data);

    try {
        // Kept open, so that the caller's checks and effects reach the very item read here.
        OpenedFileItem observed = m_identityReader->openedIdentity(record.path);
        if (record.identity.compare(observed.identity, IdentityComparisonPolicy::sameResource) !=
            FileIdentityComparison::different) {
            BookmarkResolution resolution{record.path, false, observed.identity};
            if (observed.descriptor.valid()) resolution.openedItem = std::make_shared<const OpenedFileItem>(std::move(observed));
            return resolution;
        }
    } catch (const std::system_error& error) {
        int code = error.code().value();
        if (code != ENOENT && code != ENOTDIR) return {record.path, false};
    } catch (const std::exception&) {
        return {record.path, false};
    }

    // Gone from its path: one pass over its old folder for the same inode.
    if (record.path == "/") ErrorChain::throwWithErrno(Error(Error::Case::itemNotFound), ENOENT);
    std::string folder = ProcessingPaths::parent(record.path);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int code = errno == ELOOP ? ENOENT : errno;
        ErrorChain::throwWithErrno(Error(Error::Case::itemNotFound), code);
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        int code = errno;
        ::close(fd);
        ErrorChain::throwWithErrno(Error(Error::Case::itemNotFound), code);
    }
    std::optional<std::string> found;
    std::optional<StableFileIdentity> foundIdentity;
    std::string oldName = ProcessingPaths::lastComponent(record.path);
    while (const struct dirent* entry = ::readdir(directory)) {
        if (entry->d_ino != record.inode) continue;
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !BatchRenameCore::UnicodeText::isValidUTF8(name)) continue;
        try {
            StableFileIdentity candidate = m_identityReader->identityAt(::dirfd(directory), std::string(name));
            if (record.identity.compare(candidate, IdentityComparisonPolicy::sameResource) == FileIdentityComparison::same) {
                found = std::string(name);
                foundIdentity = std::move(candidate);
                break;
            }
        } catch (const std::exception&) {
        }
    }
    ::closedir(directory);
    if (!found) ErrorChain::throwWithErrno(Error(Error::Case::itemNotFound), ENOENT);
    return {ProcessingPaths::appending(folder, *found), *found != oldName, std::move(foundIdentity)};
}

} // namespace LQBatchRename::Infrastructure
