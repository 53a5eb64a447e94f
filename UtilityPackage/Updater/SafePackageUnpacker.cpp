/*
 * Recreates the entries of a tar archive below one open folder, refusing an entry that would land
 * or point outside it. A temporary Unpacker reads headers one at a time, splits each name into
 * components, opens the parent folder step by step and hands over to the method for that entry's
 * type. Symbolic links are checked twice: by their text when they are made, and by real resolution
 * after the last entry, since a later entry can change where an earlier link leads. Failures leave
 * as UpdatePackageInstallError, with the files written so far still in place.
 */
#include "UtilityPackage/Updater/SafePackageUnpacker.h"

#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utility {
namespace {

using SafePackageUnpackerCase = UpdatePackageInstallError::Case;

// Deeper paths are refused, which keeps every walk over an installed tree bounded.
constexpr std::size_t kMaximumPathDepth = 128;

// Marked noreturn so that a function whose last path ends here, such as linkAt through failSystem,
// needs no dummy return value.
[[noreturn]] void safePackageUnpackerFail(SafePackageUnpackerCase kind, std::string detail) { throw UpdatePackageInstallError(kind, std::move(detail)); }

// Takes the error number as a parameter instead of reading errno, so linkAt can pass the value it
// saved before its close call.
[[noreturn]] void failSystem(const std::string& what, int error) {
    safePackageUnpackerFail(SafePackageUnpackerCase::installFailed, what + ": " + std::strerror(error));
}

// Sole owner of one file descriptor, where -1 means none. Declaring the moves removes the implicit
// copies, so two objects never close the same number.
class SafePackageUnpackerDescriptor {
public:
    explicit SafePackageUnpackerDescriptor(int fd = -1) : m_fd(fd) {}
    ~SafePackageUnpackerDescriptor() { if (m_fd >= 0) ::close(m_fd); }
    SafePackageUnpackerDescriptor(SafePackageUnpackerDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    SafePackageUnpackerDescriptor& operator=(SafePackageUnpackerDescriptor&& other) noexcept {
        // The self check matters: without it a self-assignment would close the descriptor it is
        // about to keep.
        if (this != &other) { if (m_fd >= 0) ::close(m_fd); m_fd = other.m_fd; other.m_fd = -1; }
        return *this;
    }
    int get() const { return m_fd; }
private:
    int m_fd;
};

// The path's components below the package's top; "." and empty components are dropped.
std::vector<std::string> packagePathComponents(const char* text) {
    if (text == nullptr) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "entry without a readable name");
    const std::string path(text);
    // An empty text passes this test and gives an empty list, which the callers handle themselves.
    if (!path.empty() && path.front() == '/') safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "absolute path " + path);
    std::vector<std::string> components;
    std::size_t start = 0;
    // With <= the empty piece after a trailing slash is visited too and then dropped. "./a//b/"
    // gives {a, b}.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        // Refused even where it would stay inside, as in "a/../b": the component lists are walked
        // literally and must not hold a step upwards.
        if (component == "..") safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "parent reference in " + path);
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }
    // Counts only the components kept, so 128 pass and 129 are refused. The message is cut to 256
    // characters because the name comes from the archive and may be very long.
    if (components.size() > kMaximumPathDepth) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "path too deep: " + path.substr(0, 256));
    return components;
}

// A symbolic link stays inside the package when its target, read from the link's own folder
// (`depth` components below the top), never climbs above the top.
bool linkTargetStaysInside(const std::string& target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    // Signed, so that a step above the top shows as -1 instead of wrapping around to a huge value.
    long level = static_cast<long>(depth);
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string component = target.substr(start, end - start);
        if (component == "..") {
            // For a link at d/s the depth is 1: "../x" goes 1, 0, 1 and passes, while "../../x"
            // goes 1, 0, -1 and is refused, even if later components would lead back down.
            if (--level < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++level;
        }
        start = end + 1;
    }
    return true;
}

// At most this many links are followed while one link is resolved (the kernel's own bound).
constexpr int kMaximumLinkHops = 40;

// The target of the link at `position` (components below the top, none of them a link), when it
// is one; none when it is anything else or nothing. Throws when a link's target cannot be read.
std::optional<std::string> linkAt(int top, const std::vector<std::string>& position) {
    // Deeper than anything the unpacker makes: nothing is there.
    if (position.empty() || position.size() > kMaximumPathDepth) return std::nullopt;
    // Works on a duplicate because the loop closes each folder as it moves on, and `top` must stay
    // open for the caller.
    int folder = ::fcntl(top, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 0; folder >= 0 && i + 1 < position.size(); ++i) {
        // O_NOFOLLOW with O_DIRECTORY makes a link in the middle of the path fail to open, which
        // upholds the condition that only the last component may be a link.
        const int next = ::openat(folder, position[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder < 0) return std::nullopt; // a component that is not a folder: the walk ends there
    // readlinkat adds no terminator and cuts a long target without an error. A result that fills
    // the whole buffer may therefore be incomplete and is refused below.
    std::array<char, 4097> buffer{};
    const ssize_t length = ::readlinkat(folder, position.back().c_str(), buffer.data(), buffer.size());
    // Saved first, because the close that follows can overwrite errno.
    const int error = errno;
    ::close(folder);
    if (length < 0) {
        // EINVAL is the answer for an entry that exists but is not a link; the other two mean that
        // nothing is there. Neither is a failure for the walk.
        if (error == EINVAL || error == ENOENT || error == ENOTDIR) return std::nullopt;
        failSystem("readlink", error);
    }
    if (static_cast<std::size_t>(length) >= buffer.size()) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "link target too long");
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Walks `target` from the folder `position` the way the kernel would, following every link met on
// the way (links through links) inside the unpacked tree; answers false as soon as the walk would
// climb above the top, meets an absolute target or follows too many links. On return `position`
// is where the walk ended.
bool resolvesInside(int top, std::vector<std::string>& position, std::string_view target, int& hops) {
    // Also applies to the targets of links met on the way, because the recursive call starts here
    // again.
    if (target.empty() || target.front() == '/') return false;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string component(target.substr(start, end - start));
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // An empty position is the package's top, so one more step up would leave the tree.
            if (position.empty()) return false;
            position.pop_back();
            continue;
        }
        position.push_back(component);
        const std::optional<std::string> link = linkAt(top, position);
        // A plain entry or a missing one simply stays on the position, so a dangling link is
        // judged by where it would lead.
        if (!link) continue;
        // The counter is shared through all recursive calls. It ends loops such as a link that
        // names itself, and it bounds the recursion as well, since each nested call costs one hop.
        if (++hops > kMaximumLinkHops) return false;
        // A link's target is read from the folder that holds the link, so the link's own name
        // comes off first. With d/s -> ".." and d/t -> "s/..", the walk for d/t starts at {d},
        // meets s, returns to {d}, follows ".." to the top, and then fails on the second "..".
        position.pop_back();
        if (!resolvesInside(top, position, *link, hops)) return false;
    }
    return true;
}

// Opens the folder that holds the last component, creating missing folders on the way; a
// component that exists as anything but a real folder refuses the entry.
SafePackageUnpackerDescriptor openParent(int top, const std::vector<std::string>& components, const std::string& entryName,
                      bool createMissing = true) {
    // The returned object owns this descriptor, so it has to be a duplicate. For an entry directly
    // below the top the loop does not run and the duplicate itself is the parent.
    SafePackageUnpackerDescriptor current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) failSystem("dup", errno);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        // O_PATH gives a descriptor that serves as a starting point for the *at calls without
        // needing read permission on the folder. A link is refused here rather than followed.
        int fd = ::openat(current.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && createMissing) {
            // EEXIST is let through because the open that follows decides whether what is there is
            // a real folder.
            if (::mkdirat(current.get(), components[i].c_str(), 0755) != 0 && errno != EEXIST)
                failSystem("mkdir " + entryName, errno);
            fd = ::openat(current.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // With createMissing off, a missing folder counts against the entry too: a hard link
            // named a target that has not been unpacked.
            if (errno == ENOTDIR || errno == ELOOP || (errno == ENOENT && !createMissing)) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "path through a non-folder: " + entryName);
            failSystem("open " + entryName, errno);
        }
        // The move assignment closes the folder just left, so a deep path does not pile up open
        // descriptors.
        current = SafePackageUnpackerDescriptor(fd);
    }
    return current;
}

// Lets unique_ptr release the reader when one of the many throws in Unpacker leaves run early.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Holds the state of a single unpacking: the running totals and the list of links. The totals are
// not reset by run, so each package needs a fresh object.
class Unpacker {
public:
    Unpacker(int top, const UpdatePackageLimits& limits) : m_top(top), m_limits(limits) {}

    void run(const std::filesystem::path& packageFile) {
        std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
        if (!reader) safePackageUnpackerFail(SafePackageUnpackerCase::installFailed, "archive_read_new");
        // Only the gzip filter and the tar format are registered, so other archive formats and
        // compressions end as unreadablePackage.
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        if (archive_read_open_filename(reader.get(), packageFile.c_str(), 64 * 1024) != ARCHIVE_OK)
            safePackageUnpackerFail(SafePackageUnpackerCase::unreadablePackage, archiveError(reader.get()));
        // The unpack methods reach the reader through this pointer, while the local unique_ptr
        // keeps ownership until run ends.
        m_reader = reader.get();
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_reader, &entry);
            if (status == ARCHIVE_EOF) break;
            // ARCHIVE_WARN still delivers a usable entry; the codes below it, failed and fatal, do
            // not.
            if (status < ARCHIVE_WARN) safePackageUnpackerFail(SafePackageUnpackerCase::unreadablePackage, archiveError(m_reader));
            // Counted before unpacking, so exactly maximumEntryCount entries pass and the next one
            // is refused before it touches the disk. An entry for the top folder counts too.
            if (++m_entryCount > m_limits.maximumEntryCount) safePackageUnpackerFail(SafePackageUnpackerCase::tooManyEntries, {});
            unpackEntry(entry);
        }
        if (archive_read_close(m_reader) != ARCHIVE_OK) safePackageUnpackerFail(SafePackageUnpackerCase::unreadablePackage, archiveError(m_reader));
        // Each link text stayed inside on its own; now that every entry is in place, each link is
        // judged by where it resolves through the links it meets.
        for (const std::vector<std::string>& link : m_links) {
            // The walk starts in the link's own folder, hence without the last component. This
            // end() - 1 is valid because entries with no components never reach m_links.
            std::vector<std::string> position(link.begin(), link.end() - 1);
            int hops = 0;
            // Reads the target back from disk, so the check judges what is really there; a path
            // that no longer holds a link is refused.
            const std::optional<std::string> target = linkAt(m_top, link);
            if (!target || !resolvesInside(m_top, position, *target, hops))
                safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "link resolving outside the package: " + joined(link));
        }
    }

private:
    // Turns components back into a path for messages: {d, t} becomes "d/t".
    static std::string joined(const std::vector<std::string>& components) {
        std::string text;
        for (const std::string& component : components) text += (text.empty() ? "" : "/") + component;
        return text;
    }

    // libarchive may have no text for an error, and a std::string must not be built from null.
    static std::string archiveError(archive* a) {
        const char* text = archive_error_string(a);
        return text != nullptr ? text : "archive error";
    }

    void unpackEntry(archive_entry* entry) {
        const char* rawName = archive_entry_pathname(entry);
        // Throws on a null name, so it has to run before `name` is built from the same pointer.
        const std::vector<std::string> components = packagePathComponents(rawName);
        // Kept as a member because unpackSymbolicLink records the full path but is given only the
        // last component.
        m_currentComponents = components;
        const std::string name(rawName);
        const char* hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (components.empty()) {
            // The package's top folder itself ("./").
            if (hardlink == nullptr && type == AE_IFDIR) return;
            safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "entry without a name");
        }
        const SafePackageUnpackerDescriptor parent = openParent(m_top, components, name);
        const std::string& leaf = components.back();
        // Tested before the type, because libarchive marks a hard link by its link name and has no
        // file type for it; the switch would treat it as something else.
        if (hardlink != nullptr) return unpackHardLink(parent.get(), leaf, name, hardlink);
        switch (type) {
        case AE_IFDIR: return unpackFolder(parent.get(), leaf, name);
        case AE_IFREG: return unpackFile(parent.get(), leaf, name, entry);
        // The depth is that of the link's folder: d/s has two components and so depth 1.
        case AE_IFLNK: return unpackSymbolicLink(parent.get(), leaf, name, entry, components.size() - 1);
        default: safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "unsupported entry type: " + name);
        }
    }

    void unpackFolder(int parent, const std::string& leaf, const std::string& name) {
        if (::mkdirat(parent, leaf.c_str(), 0755) == 0) return;
        // An existing folder is normal: the package may list it twice, or openParent made it for
        // an entry listed earlier.
        if (errno != EEXIST) failSystem("mkdir " + name, errno);
        struct stat st {};
        // Looks at the entry itself, so a link to a folder does not pass as one.
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "folder over an existing entry: " + name);
    }

    void unpackFile(int parent, const std::string& leaf, const std::string& name, archive_entry* entry) {
        if (archive_entry_size_is_set(entry) != 0) {
            const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            // Refuses an oversized file before creating it. The subtraction cannot wrap, because
            // m_totalBytes grows only by amounts that passed the same check: with a limit of 100
            // and 60 used, 40 fit and 41 do not.
            if (declared > m_limits.maximumTotalBytes - m_totalBytes) safePackageUnpackerFail(SafePackageUnpackerCase::packageTooLarge, name);
        }
        // One execute bit for anyone is enough: 0710 becomes 0755 and 0640 becomes 0644.
        const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
        // O_EXCL turns a second entry of the same name into an error instead of overwriting the
        // first. The file stays private to its owner until fchmod, which sets the final mode
        // regardless of the umask.
        SafePackageUnpackerDescriptor file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0) {
            if (errno == EEXIST) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "duplicate entry: " + name);
            failSystem("create " + name, errno);
        }
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const la_ssize_t count = archive_read_data(m_reader, buffer.data(), buffer.size());
            if (count == 0) break;
            if (count < 0) safePackageUnpackerFail(SafePackageUnpackerCase::unreadablePackage, archiveError(m_reader));
            // Checked again on the bytes really delivered, since an entry need not declare its
            // size.
            if (static_cast<std::uint64_t>(count) > m_limits.maximumTotalBytes - m_totalBytes)
                safePackageUnpackerFail(SafePackageUnpackerCase::packageTooLarge, name);
            m_totalBytes += static_cast<std::uint64_t>(count);
            // write may take fewer bytes than offered, so it goes on from where it stopped; an
            // interrupted call is repeated.
            for (la_ssize_t written = 0; written < count;) {
                const ssize_t n = ::write(file.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failSystem("write " + name, errno);
                written += n;
            }
        }
        if (::fchmod(file.get(), mode) != 0) failSystem("chmod " + name, errno);
        if (::fsync(file.get()) != 0) failSystem("fsync " + name, errno);
    }

    void unpackSymbolicLink(int parent, const std::string& leaf, const std::string& name, archive_entry* entry,
                            std::size_t depth) {
        const char* target = archive_entry_symlink(entry);
        // Judges the text alone and may accept a link that leads out through another link; run
        // catches that at the end.
        if (target == nullptr || !linkTargetStaysInside(target, depth))
            safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "link leaving the package: " + name);
        // The target need not exist yet, since a package may list a link before the file it names.
        if (::symlinkat(target, parent, leaf.c_str()) == 0) {
            m_links.push_back(m_currentComponents);
            return;
        }
        if (errno == EEXIST) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "duplicate entry: " + name);
        failSystem("symlink " + name, errno);
    }

    void unpackHardLink(int parent, const std::string& leaf, const std::string& name, const char* target) {
        // A tar archive names a hard link's target from the top of the package, not from the
        // link's folder, so it goes through the same splitting as an entry name.
        const std::vector<std::string> targetComponents = packagePathComponents(target);
        if (targetComponents.empty()) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "hard link without a target: " + name);
        const SafePackageUnpackerDescriptor targetParent = openParent(m_top, targetComponents, name, false);
        struct stat st {};
        if (::fstatat(targetParent.get(), targetComponents.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "hard link to something other than an unpacked file: " + name);
        // Flag 0 means that a link in the last place is not followed, in line with the check
        // above.
        if (::linkat(targetParent.get(), targetComponents.back().c_str(), parent, leaf.c_str(), 0) == 0) return;
        if (errno == EEXIST) safePackageUnpackerFail(SafePackageUnpackerCase::unsafeEntry, "duplicate entry: " + name);
        failSystem("link " + name, errno);
    }

    // Borrowed: the descriptor is neither closed nor changed here.
    int m_top;
    UpdatePackageLimits m_limits;
    archive* m_reader = nullptr;
    std::uint64_t m_entryCount = 0;
    // Bytes written to all files so far; never above maximumTotalBytes.
    std::uint64_t m_totalBytes = 0;
    std::vector<std::string> m_currentComponents;
    // Every link unpacked, as its components below the top.
    std::vector<std::vector<std::string>> m_links;
};

} // namespace

void unpackUpdatePackage(const std::filesystem::path& packageFile, int targetDirectory,
                         const UpdatePackageLimits& limits) {
    // A temporary object per call, so that counters and links start empty for each package.
    Unpacker(targetDirectory, limits).run(packageFile);
}

} // namespace Utility
