/*
 * Keeps several unpacked versions of the application side by side under one install root and
 * decides through the link "current" which of them starts. An installation runs in a fixed order:
 * refuse by the stored records, unpack into a staging folder, check the launcher and its version,
 * rename the folder to its version name, and only then switch the link. Small record files beside
 * the folders remember which versions failed or worked, and these steer later installations, the
 * fallback choice and the clean-up. The member functions that use the root take the object's mutex
 * first and open the root anew, and those that change it also hold a lock on that descriptor. The
 * helpers work relative to the root descriptor, so they stay in the same folder even if its path
 * is renamed meanwhile.
 */
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"

#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::DurableWriteError;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks;
using LQBatchRename::Infrastructure::writeFileDurably;
using VersionedUpdateInstallerCase = UpdatePackageInstallError::Case;
namespace fs = std::filesystem;

constexpr const char* kCurrentLink = "current";
// The names of all helper entries begin with a dot. A version name must begin with a letter or
// digit, so no version folder can collide with one of them, and scans for versions skip them
// through isValidVersionName.
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kRetiredPrefix = ".retired-";
constexpr std::string_view kLinkPrefix = ".current-";
constexpr std::string_view kVersionedUpdateInstallerFailedPrefix = ".failed-";
constexpr std::string_view kWorkedPrefix = ".worked-";
// Deeper folders than this are not removed (an install never makes them: the unpacker refuses
// paths this deep), which bounds the recursion.
constexpr int kMaximumRemovalDepth = 256;
// A refusal at installation was told there: starts never tell it again.
constexpr int kToldAtInstall = 1000;

// Turns a failed system call into the installer's own error, with a detail such as "mkdtemp: "
// followed by the system's text. The error number is a parameter so that a caller can save errno
// before its own clean-up calls overwrite it.
[[noreturn]] void versionedUpdateInstallerFailSystem(const std::string& what, int error) {
    throw UpdatePackageInstallError(VersionedUpdateInstallerCase::installFailed, what + ": " + std::strerror(error));
}

// Owns one file descriptor and closes it at the end of the scope, on exceptions too. A negative
// value means that nothing is open, so the result of a failed open can be stored directly and
// tested through get(). Copying is forbidden because two owners would close the same number twice.
class VersionedUpdateInstallerDescriptor {
public:
    explicit VersionedUpdateInstallerDescriptor(int fd = -1) : m_fd(fd) {}
    ~VersionedUpdateInstallerDescriptor() { if (m_fd >= 0) ::close(m_fd); }
    VersionedUpdateInstallerDescriptor(const VersionedUpdateInstallerDescriptor&) = delete;
    VersionedUpdateInstallerDescriptor& operator=(const VersionedUpdateInstallerDescriptor&) = delete;
    int get() const { return m_fd; }
private:
    int m_fd;
};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Removes `name` inside the folder `parent` and, for a folder, everything below it, without ever
// following a link: links are removed as links. Answers false when something stayed.
bool removeTreeAt(int parent, const std::string& name, int depth = 0) {
    // Tries a plain unlink first, which handles files and links without asking for the type. An
    // entry that is already gone counts as removed.
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    // These two errors are how unlinking a folder is refused; any other error means that the entry
    // cannot be removed.
    if (errno != EISDIR && errno != EPERM) return false;
    if (depth >= kMaximumRemovalDepth) return false;
    // O_NOFOLLOW makes the open fail if the name has become a link since the unlink attempt, so
    // the removal cannot wander out of the tree.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) { ::close(fd); return false; }
    // The names are collected before anything is deleted, because removing entries while readdir
    // walks the same folder may disturb the walk.
    std::vector<std::string> children;
    while (dirent* child = ::readdir(folder)) {
        const std::string childName(child->d_name);
        if (childName != "." && childName != "..") children.push_back(childName);
    }
    bool removed = true;
    // The recursive call stands before "&& removed" so that the remaining children are still tried
    // after one has failed.
    for (const std::string& child : children) removed = removeTreeAt(::dirfd(folder), child, depth + 1) && removed;
    ::closedir(folder);
    return removed && (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Lists a folder's entries, links and hidden names included, in no particular order. A folder that
// cannot be opened gives an empty list, so callers treat it like an empty one.
std::vector<std::string> folderEntries(int folderFd) {
    std::vector<std::string> names;
    // Opens the folder again through "." because closedir closes the descriptor it was given, and
    // the caller's must stay open. The new descriptor also starts reading at the beginning,
    // whatever was read before.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) { ::close(fd); return names; }
    while (dirent* child = ::readdir(folder)) {
        const std::string name(child->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

// Looks at the entry itself, so a link that points to a folder does not count as a folder.
bool isFolderAt(int parent, const std::string& name) {
    struct stat st {};
    return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The yes-or-no form of sanitizedVersionName, for names read from disk or handed in by callers
// that should be ignored rather than reported.
bool isValidVersionName(std::string_view name) {
    try {
        return VersionedUpdateInstaller::sanitizedVersionName(name) == name;
    } catch (const UpdatePackageInstallError&) {
        return false;
    }
}

// The version folder "current" names: a plain version name with its folder present.
std::optional<std::string> currentTarget(int root) {
    std::array<char, 256> buffer{};
    // readlinkat adds no terminator, so the text is built from the returned length. A target cut
    // off at 255 characters does no harm, since names over 64 are refused below.
    const ssize_t length = ::readlinkat(root, kCurrentLink, buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::nullopt;
    std::string target(buffer.data(), static_cast<std::size_t>(length));
    // A version name cannot contain a slash, so an absolute target or one leading elsewhere is
    // treated as if there were no current version.
    if (!isValidVersionName(target) || !isFolderAt(root, target)) return std::nullopt;
    return target;
}

// Points "current" at `version`: the new link is made under a temporary name, then renamed over the
// old one, so "current" always names one version or the other.
void switchCurrent(int root, const std::string& version) {
    // The process id and this counter keep temporary link names apart, for example
    // ".current-4242-0" and then ".current-4242-1", because symlinkat fails when the name exists.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = std::string(kLinkPrefix) + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    // The link's target is the bare version name, relative to the root, so the link stays right if
    // the whole root is moved.
    if (::symlinkat(version.c_str(), root, temporary.c_str()) != 0) versionedUpdateInstallerFailSystem("link current", errno);
    if (::renameat(root, temporary.c_str(), root, kCurrentLink) != 0) {
        // Saved before the unlink below, which may change errno.
        const int error = errno;
        ::unlinkat(root, temporary.c_str(), 0);
        versionedUpdateInstallerFailSystem("switch current", error);
    }
    ::fsync(root);
}

// Removes what an interrupted installation left behind. It must run under InstallLock, since
// otherwise it could delete the staging folder of an installation in progress. The failed and
// worked records are deliberately not matched.
void removeLeftovers(int root) {
    for (const std::string& name : folderEntries(root)) {
        if (startsWith(name, kStagingPrefix) || startsWith(name, kRetiredPrefix) || startsWith(name, kLinkPrefix))
            removeTreeAt(root, name);
    }
}

// A unique new folder `prefix`XXXXXX inside the root; answers its name.
std::string makeUniqueFolder(const fs::path& rootPath, std::string_view prefix) {
    std::string pattern = (rootPath / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
    // the chosen name is read back from it.
    if (::mkdtemp(pattern.data()) == nullptr) versionedUpdateInstallerFailSystem("mkdtemp", errno);
    return fs::path(pattern).filename().string();
}

// The launcher must be a real executable file inside the version folder, reached without links.
bool hasLauncher(int versionFolder, const fs::path& relative) {
    std::vector<std::string> components;
    for (const auto& part : relative) {
        const std::string text = part.string();
        if (text.empty() || text == "." || text == "/") continue;
        if (text == "..") return false;
        components.push_back(text);
    }
    if (components.empty()) return false;
    // Works on a duplicate, because the loop closes each folder after stepping out of it and the
    // caller's descriptor must stay open.
    int current = ::fcntl(versionFolder, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 0; current >= 0 && i + 1 < components.size(); ++i) {
        const int next = ::openat(current, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        // A failed step leaves a negative value here, which ends the loop and is answered as not
        // found below.
        current = next;
    }
    if (current < 0) return false;
    struct stat st {};
    const bool found = ::fstatat(current, components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
    ::close(current);
    return found;
}

// Holds the exclusive lock on the install root that keeps other processes out. It must be declared
// after the descriptor it uses, so that it is destroyed first and unlocks while that descriptor is
// still open.
class InstallLock {
public:
    explicit InstallLock(int root) : m_root(root) {
        // Waits without a time limit until the lock is free; a signal that interrupts the wait
        // only starts it again.
        while (::flock(m_root, LOCK_EX) != 0) {
            if (errno != EINTR) versionedUpdateInstallerFailSystem("lock install folder", errno);
        }
    }
    ~InstallLock() { ::flock(m_root, LOCK_UN); }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
private:
    int m_root;
};

// With `create`, the folder is made if needed and any failure throws. Without it, a root that does
// not exist answers -1, which callers read as nothing being installed, while other errors still
// throw.
int openRoot(const fs::path& root, bool create) {
    if (create) {
        std::error_code error;
        fs::create_directories(root, error);
        if (error) throw UpdatePackageInstallError(VersionedUpdateInstallerCase::installFailed, "create install folder: " + error.message());
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (create || errno != ENOENT)) versionedUpdateInstallerFailSystem("open install folder", errno);
    return fd;
}

std::string versionedUpdateInstallerFailedRecordName(const std::string& version) { return std::string(kVersionedUpdateInstallerFailedPrefix) + version; }
std::string workedRecordName(const std::string& version) { return std::string(kWorkedPrefix) + version; }

// The count a version's record holds; absent without the record.
std::optional<int> recordCount(int root, const std::string& record) {
    const VersionedUpdateInstallerDescriptor file(::openat(root, record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only a record that is not there counts as absent. One that exists but cannot be opened
    // counts as present with 0, so a failed version stays refused even when its record is
    // unreadable.
    if (file.get() < 0) return errno == ENOENT ? std::nullopt : std::optional<int>(0);
    char text[16] = {};
    const ssize_t length = ::read(file.get(), text, sizeof text - 1);
    if (length <= 0) return 0;
    // atoi stops at the line break that writeRecordCount adds, so "3\n" gives 3.
    return std::atoi(text);
}

// Writes a version's record (a small file replaced whole by rename).
void writeRecordCount(int root, const std::string& record, int count) {
    try {
        writeFileDurably(LinuxFileSystemCalls::shared(), root, record, std::to_string(count) + "\n");
    } catch (const DurableWriteError& error) {
        versionedUpdateInstallerFailSystem("write " + record, error.error());
    }
}

// How many starts have told the user of the version's failure; absent when it never failed.
std::optional<int> versionedUpdateInstallerFailureNotices(int root, const std::string& version) {
    return recordCount(root, versionedUpdateInstallerFailedRecordName(version));
}

void versionedUpdateInstallerWriteFailureNotices(int root, const std::string& version, int count) {
    writeRecordCount(root, versionedUpdateInstallerFailedRecordName(version), count);
}

// The newest version folder other than `except` that worked, never failed and holds its launcher.
std::optional<std::string> newestWorkedAt(int root, const std::string& except, const fs::path& launcher) {
    std::optional<std::string> newest;
    for (const std::string& name : folderEntries(root)) {
        if (!startsWith(name, kWorkedPrefix)) continue;
        const std::string version = name.substr(kWorkedPrefix.size());
        if (version == except || !isValidVersionName(version) || !isFolderAt(root, version) ||
            versionedUpdateInstallerFailureNotices(root, version))
            continue;
        // Compared by the update order and not as text. The launcher check comes after it, so
        // folders of versions that would lose anyway are not opened.
        if (newest && compareVersionTexts(version, *newest) != std::strong_ordering::greater) continue;
        const VersionedUpdateInstallerDescriptor folder(::openat(root, version.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A newer version whose launcher is missing leaves the previous candidate in place.
        if (folder.get() >= 0 && hasLauncher(folder.get(), launcher)) newest = version;
    }
    return newest;
}

} // namespace

// The launcher is kept by reference, so it must outlive this object.
VersionedUpdateInstaller::VersionedUpdateInstaller(Options options, UpdateApplicationLaunching& launcher)
    : m_options(std::move(options)), m_launcher(launcher) {}

std::string VersionedUpdateInstaller::sanitizedVersionName(std::string_view version) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '+' || c == '-';
    };
    const auto alphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // The emptiness test comes first because front() must not be called on an empty text.
    bool valid = !version.empty() && version.size() <= 64 && alphanumeric(version.front()) && version != kCurrentLink;
    for (char c : version) valid = valid && allowed(c);
    // Only a version the update order places: "current" and every refusal compare by it.
    valid = valid && isOrderedVersionText(version);
    // The error carries at most 64 characters of the refused text, which keeps the message short
    // for overlong input.
    if (!valid) throw UpdatePackageInstallError(VersionedUpdateInstallerCase::invalidVersion, std::string(version.substr(0, 64)));
    return std::string(version);
}

std::optional<fs::path> VersionedUpdateInstaller::defaultInstallRoot(const Environment& environment) {
    // Relative values are treated like unset ones, since they would make the install root depend
    // on the working directory.
    const auto absolute = [&](std::string_view name) -> std::optional<fs::path> {
        auto value = environment ? environment(name) : std::nullopt;
        if (!value || value->empty() || value->front() != '/') return std::nullopt;
        return fs::path(*value);
    };
    std::optional<fs::path> dataHome = absolute("XDG_DATA_HOME");
    if (!dataHome) {
        if (auto home = absolute("HOME")) dataHome = *home / ".local" / "share";
    }
    if (!dataHome) return std::nullopt;
    return *dataHome / "LQBatchRename" / "app";
}

// Nothing that "current" starts changes until the package has been unpacked and checked. A refusal
// before that point leaves the installed versions as they were; only a program that cannot start
// additionally leaves a failure record.
UpdatePackageInstallation VersionedUpdateInstaller::install(const fs::path& packageFile, const std::string& version) {
    const std::string name = sanitizedVersionName(version);
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, true));
    const InstallLock lock(root.get());
    // A version that could not start on this machine is not installed again.
    if (versionedUpdateInstallerFailureNotices(root.get(), name))
        throw UpdatePackageInstallError(VersionedUpdateInstallerCase::failedToStartBefore, name);
    // Never back to an older version than the one that starts now, whatever the package is called.
    // (A current version that could not start does not count: the version that shipped runs.)
    if (const std::optional<std::string> current = currentTarget(root.get()); current && !versionedUpdateInstallerFailureNotices(root.get(), *current)) {
        // Only a strictly older version is refused; the same version passes and is reinstalled by
        // the exchange further down.
        if (compareVersionTexts(name, *current) == std::strong_ordering::less)
            throw UpdatePackageInstallError(VersionedUpdateInstallerCase::olderThanCurrent, name + " < " + *current);
    }
    removeLeftovers(root.get());

    const std::string staging = makeUniqueFolder(m_options.installRoot, kStagingPrefix);
    // Removes whatever lies at the staging name when the function is left, by return or by
    // exception. It is declared after the lock, so it runs while the root is still locked and
    // open. An empty name means that nothing is left to remove.
    struct StagingGuard {
        int root;
        std::string name;
        ~StagingGuard() { if (!name.empty()) removeTreeAt(root, name); }
    } stagingGuard{root.get(), staging};

    {
        const VersionedUpdateInstallerDescriptor stagingFolder(::openat(root.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (stagingFolder.get() < 0) versionedUpdateInstallerFailSystem("open staging folder", errno);
        ::fchmod(stagingFolder.get(), 0755);
        // Unpacks through the open descriptor, while the folder still has its staging name, so a
        // half-unpacked package never appears under a version name.
        unpackUpdatePackage(packageFile, stagingFolder.get(), m_options.limits);
        if (!hasLauncher(stagingFolder.get(), m_options.launcherRelativePath))
            throw UpdatePackageInstallError(VersionedUpdateInstallerCase::missingLauncher, m_options.launcherRelativePath.string());
        // The program itself must start and be the version it was signed as.
        if (m_options.programVersion) {
            // The program is run from its staging path, before the folder gets its version name.
            const UpdateProgramVersionAnswer answer =
                m_options.programVersion(m_options.installRoot / staging / m_options.launcherRelativePath);
            if (!answer.version) {
                // A program that cannot start here is not offered or tried again; one that was only
                // slow to answer may be.
                if (!answer.timedOut) versionedUpdateInstallerWriteFailureNotices(root.get(), name, kToldAtInstall);
                throw UpdatePackageInstallError(VersionedUpdateInstallerCase::programCannotStart, answer.failure);
            }
            // Programs usually end their answer with a line break, so it is trimmed; after that
            // the text must equal the folder name exactly.
            if (std::string(trimmedWhiteSpaceAndLineBreaks(*answer.version)) != name)
                throw UpdatePackageInstallError(VersionedUpdateInstallerCase::programVersionMismatch,
                                                "program " + std::string(trimmedWhiteSpaceAndLineBreaks(answer.version->substr(0, 64))) + ", package " + name);
        }
        // Requests that the folder's entries reach the disk before the rename gives it a version
        // name.
        if (::fsync(stagingFolder.get()) != 0) versionedUpdateInstallerFailSystem("fsync staging folder", errno);
    }

    // Read before the link is switched, because afterwards "current" names the new version and the
    // old one could no longer be told.
    const std::optional<std::string> previous = currentTarget(root.get());
    bool replaced = false;
    // RENAME_NOREPLACE tests for an existing entry and places the folder in one step. A plain
    // rename could silently take the place of an empty folder of that name.
    if (::renameat2(root.get(), staging.c_str(), root.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST) versionedUpdateInstallerFailSystem("place version folder", errno);
        if (!isFolderAt(root.get(), name))
            throw UpdatePackageInstallError(VersionedUpdateInstallerCase::installFailed, "an entry other than a folder holds the version's name");
        // The same version again: swap the new content in at once; the old content now lies at the
        // staging name.
        if (::renameat2(root.get(), staging.c_str(), root.get(), name.c_str(), RENAME_EXCHANGE) != 0)
            versionedUpdateInstallerFailSystem("replace version folder", errno);
        // From here the staging name holds the old content, so the guard now removes that instead
        // of the new package.
        replaced = true;
    } else {
        // The staging name no longer exists after the rename, so the guard has nothing to do.
        stagingGuard.name.clear();
    }

    try {
        switchCurrent(root.get(), name);
    } catch (...) {
        // A newly placed folder is taken away again, since "current" does not name it. With a
        // replacement the version was installed before, so its folder stays.
        if (!replaced) removeTreeAt(root.get(), name);
        throw;
    }

    // Only content that "current" already named is set aside. If version 1.4.0 is replaced while
    // 1.3.0 is current, the guard simply deletes the old 1.4.0 content.
    if (replaced && previous == name) {
        // The running program may still read files of the content it was started from.
        const std::string retired = makeUniqueFolder(m_options.installRoot, kRetiredPrefix);
        // Renaming a folder onto an empty folder is allowed, so the unique folder just made
        // reserves the name and is then replaced. If this fails, the reserved folder is removed
        // and the guard deletes the old content.
        if (::renameat(root.get(), staging.c_str(), root.get(), retired.c_str()) == 0) {
            stagingGuard.name.clear();
        } else {
            ::unlinkat(root.get(), retired.c_str(), AT_REMOVEDIR);
        }
    }
    ::fsync(root.get());

    UpdatePackageInstallation installation;
    installation.version = name;
    installation.versionDirectory = m_options.installRoot / name;
    installation.launcherPath = installation.versionDirectory / m_options.launcherRelativePath;
    // Left unset for a reinstallation of the current version, because there is no other version
    // that relaunch could switch back to.
    if (previous && *previous != name) installation.previousVersionDirectory = m_options.installRoot / *previous;
    return installation;
}

// Starts the installed version and, if that throws, points "current" back at the version before
// it. The failure is reported to the caller as launchFailed whether or not the switch back
// succeeds.
void VersionedUpdateInstaller::relaunch(const UpdatePackageInstallation& installation,
                                        const std::vector<std::string>& arguments) {
    try {
        m_launcher.launch(m_options.restartProgram.value_or(installation.launcherPath), arguments);
        return;
    } catch (const std::exception& error) {
        std::string detail = error.what();
        // The installer's own error type carries the specific cause in its detail, which is
        // preferred over the general text unless it is empty.
        if (const auto* installError = dynamic_cast<const UpdatePackageInstallError*>(&error))
            detail = installError->detail.empty() ? detail : installError->detail;
        if (installation.previousVersionDirectory) {
            const std::string previous = installation.previousVersionDirectory->filename().string();
            // Taken only after the launch has failed, so the mutex is not held while the launcher
            // runs.
            std::scoped_lock guard(m_mutex);
            const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
            if (root.get() >= 0 && isValidVersionName(previous)) {
                const InstallLock lock(root.get());
                // The link is moved back only if it still names the version that failed to launch.
                // Another process may have installed something else since, and that choice must
                // not be undone.
                if (isFolderAt(root.get(), previous) && currentTarget(root.get()) == installation.version) {
                    try {
                        switchCurrent(root.get(), previous);
                    } catch (const UpdatePackageInstallError&) {
                        // The launch failure is what the caller needs to hear about.
                    }
                }
            }
        }
        throw UpdatePackageInstallError(VersionedUpdateInstallerCase::launchFailed, detail);
    }
}

fs::path VersionedUpdateInstaller::builtLauncherRelativePath() { return LQ_BUILT_LAUNCHER_RELATIVE_PATH; }

// Takes no lock on the root: "current" is replaced by a rename, so a reader finds either the old
// link or the new one. Each missing piece, from the root to the executable file, gives an empty
// answer.
std::optional<fs::path> VersionedUpdateInstaller::currentLauncher() const {
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return std::nullopt;
    const std::optional<std::string> current = currentTarget(root.get());
    if (!current) return std::nullopt;
    const VersionedUpdateInstallerDescriptor folder(::openat(root.get(), current->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || !hasLauncher(folder.get(), m_options.launcherRelativePath)) return std::nullopt;
    return m_options.installRoot / *current / m_options.launcherRelativePath;
}

std::optional<std::string> VersionedUpdateInstaller::currentVersion() const {
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return std::nullopt;
    return currentTarget(root.get());
}

// Replaces an existing count with `told`. Invalid names are ignored, because the version becomes
// part of a file name, and without an install root nothing is recorded.
void VersionedUpdateInstaller::markFailedToStart(const std::string& version, int told) {
    if (!isValidVersionName(version)) return;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return;
    const InstallLock lock(root.get());
    versionedUpdateInstallerWriteFailureNotices(root.get(), version, told);
}

void VersionedUpdateInstaller::markWorked(const std::string& version) {
    if (!isValidVersionName(version)) return;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return;
    const InstallLock lock(root.get());
    // An existing record is left alone, since writing 0 again would wipe the count of abnormal
    // ends.
    if (!recordCount(root.get(), workedRecordName(version))) writeRecordCount(root.get(), workedRecordName(version), 0);
}

bool VersionedUpdateInstaller::hasWorked(const std::string& version) const {
    if (!isValidVersionName(version)) return false;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    return root.get() >= 0 && recordCount(root.get(), workedRecordName(version)).has_value();
}

// The counterpart of countAbnormalEnd: it breaks the row by setting the count back to 0. It does
// not create a record, so a normal end alone does not mark a version as worked.
void VersionedUpdateInstaller::countNormalEnd(const std::string& version) {
    if (!isValidVersionName(version)) return;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return;
    const InstallLock lock(root.get());
    const std::optional<int> abnormal = recordCount(root.get(), workedRecordName(version));
    // Writing only when the count is not already 0 saves a durable write at each ordinary end.
    if (abnormal && *abnormal != 0) writeRecordCount(root.get(), workedRecordName(version), 0);
}

// Reads and writes under one lock so that two processes ending together are both counted. Starting
// from a record of 0, successive calls answer 1, 2 and 3 until countNormalEnd resets it.
int VersionedUpdateInstaller::countAbnormalEnd(const std::string& version) {
    if (!isValidVersionName(version)) return 0;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return 0;
    const InstallLock lock(root.get());
    const std::optional<int> abnormal = recordCount(root.get(), workedRecordName(version));
    if (!abnormal) return 0;
    writeRecordCount(root.get(), workedRecordName(version), *abnormal + 1);
    return *abnormal + 1;
}

std::optional<VersionedUpdateInstaller::InstalledVersion> VersionedUpdateInstaller::newestWorkedVersion(const std::string& except) const {
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return std::nullopt;
    const std::optional<std::string> version = newestWorkedAt(root.get(), except, m_options.launcherRelativePath);
    if (!version) return std::nullopt;
    return InstalledVersion{*version, m_options.installRoot / *version / m_options.launcherRelativePath};
}

// The mere presence of the record decides; its count only concerns how often the user was told.
bool VersionedUpdateInstaller::hasFailedToStart(const std::string& version) const {
    if (!isValidVersionName(version)) return false;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    return root.get() >= 0 && versionedUpdateInstallerFailureNotices(root.get(), version).has_value();
}

// With a record of 1 and a limit of 3, two calls answer true and leave 3, and the next answers
// false. The new count is stored before true is returned, so a caller that tells the user only on
// true stays within the limit.
bool VersionedUpdateInstaller::countFailureNotice(const std::string& version, int limit) {
    if (!isValidVersionName(version)) return false;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return false;
    const InstallLock lock(root.get());
    const std::optional<int> told = versionedUpdateInstallerFailureNotices(root.get(), version);
    if (!told || *told >= limit) return false;
    versionedUpdateInstallerWriteFailureNotices(root.get(), version, *told + 1);
    return true;
}

std::vector<std::string> VersionedUpdateInstaller::removeSupersededVersions() {
    std::vector<std::string> removed;
    std::scoped_lock guard(m_mutex);
    const VersionedUpdateInstallerDescriptor root(openRoot(m_options.installRoot, false));
    if (root.get() < 0) return removed;
    const InstallLock lock(root.get());
    const std::optional<std::string> current = currentTarget(root.get());
    // Without a valid current version nothing is removed, since it would be unclear which folder
    // is still needed.
    if (!current) return removed;
    removeLeftovers(root.get());
    // The version to fall back to stays until a newer one has worked.
    const std::optional<std::string> fallback = newestWorkedAt(root.get(), *current, m_options.launcherRelativePath);
    for (const std::string& name : folderEntries(root.get())) {
        // Record files fail the version name check because of their leading dot, so they pass
        // through this loop untouched.
        if (name == *current || name == fallback || name == kCurrentLink || !isValidVersionName(name) || !isFolderAt(root.get(), name))
            continue;
        if (removeTreeAt(root.get(), name)) {
            // The worked record goes only after its folder is completely gone. A failure record is
            // kept, so a version that could not start stays refused after its folder was removed.
            removed.push_back(name);
            ::unlinkat(root.get(), workedRecordName(name).c_str(), 0);
        }
    }
    // Folder order is arbitrary, so sorting makes the answer repeatable. It is plain text order,
    // in which "1.10.0" comes before "1.9.0".
    std::sort(removed.begin(), removed.end());
    return removed;
}

} // namespace Utility
