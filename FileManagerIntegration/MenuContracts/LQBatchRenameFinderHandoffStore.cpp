#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SecureRandom.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {

namespace Store = LQBatchRenameFinderHandoffStore;
using Error = LQBatchRenameFinderHandoffError;
using Infrastructure::DurableWriteError;
using Infrastructure::FileSystemCalling;
using Infrastructure::durableWriteTarget;
using Infrastructure::writeFileDurably;
using Infrastructure::ScopedDescriptor;

namespace {

// A hand-over is one JSON object of two lists; deeper nesting is not a record, and a list longer
// than `maximumItems` is refused before the rest of the record is decoded.
BatchRenameCore::JSONReadLimits recordLimits(std::size_t maximumItems) {
    BatchRenameCore::JSONReadLimits limits{Store::maximumFileBytes, 16};
    limits.maxArrayElements = maximumItems;
    return limits;
}

[[noreturn]] void failWithErrno(int error, const char* call) {
    throw std::system_error(error, std::generic_category(), call);
}

std::string containerPath(Infrastructure::AppGroupContainerLocating& containers, std::string_view group) {
    std::optional<std::string> path = containers.containerPath(group);
    if (!path || path->empty()) throw Error(Error::Case::unavailableAppGroup);
    return *path;
}

// The folder of hand-overs in the container, made (0700) when `create` and missing. It must be a
// folder of this user that no one else may write to; a link in its place is not followed.
// Invalid with errno set when it cannot be opened.
ScopedDescriptor openHandoffFolder(FileSystemCalling& calls, const std::string& container, bool create) {
    ScopedDescriptor containerFD(calls, calls.openAt(AT_FDCWD, container.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!containerFD.valid()) return {};
    const std::string name(Store::folderName);
    if (create) {
        if (calls.makeDirectoryAt(containerFD.get(), name.c_str(), 0700) == 0) {
            if (calls.fsync(containerFD.get()) != 0) return {};
        } else if (errno != EEXIST) {
            return {};
        }
    }
    ScopedDescriptor folder(calls, calls.openAt(containerFD.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder.valid()) return {};
    struct stat info {};
    if (calls.statAt(folder.get(), "", &info, AT_EMPTY_PATH) != 0) return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        errno = EACCES;
        return {};
    }
    return folder;
}

// Names of this store's own transient files: never a hand-over (their extension is not "json").
std::string claimName(const std::string& name) { return "." + name + ".claim-" + BatchRenameCore::secureRandomHex(8); }
bool isTransientName(std::string_view name) {
    return name.starts_with('.') && (name.find(".claim-") != std::string_view::npos || durableWriteTarget(name).has_value());
}

bool hasJSONExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "json"[i]) return false;
    }
    return true;
}

Clock::TimePoint modificationTime(const struct stat& info) {
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Clock::TimePoint(std::chrono::duration_cast<Clock::TimePoint::duration>(since));
}

bool isExpired(const struct stat& info, Clock::TimePoint now) { return modificationTime(info) < now - Store::maximumAge; }

// Takes the file `name` for this reader alone: renamed, without replacing anything, to a fresh
// name in the same folder. Nothing (errno set) when it cannot be taken; ENOENT when it is gone.
std::optional<std::string> claim(FileSystemCalling& calls, int folder, const std::string& name) {
    std::string claimed = claimName(name);
    if (calls.renameAt2(folder, name.c_str(), folder, claimed.c_str(), RENAME_NOREPLACE) != 0) return std::nullopt;
    return claimed;
}

// Puts a claimed file that could not be read back under its name; failing that it stays under
// the claim until it ages out.
void release(FileSystemCalling& calls, int folder, const std::string& claimed, const std::string& name) {
    (void)calls.renameAt2(folder, claimed.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
}

void removeQuietly(FileSystemCalling& calls, int folder, const std::string& name) { (void)calls.unlinkAt(folder, name.c_str(), 0); }

struct Unreadable {};
struct Expired {};
using ReadOutcome = std::variant<std::string, Unreadable, Expired>;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The bytes of the claimed file: a regular file (not followed through a link), opened without
// blocking (a FIFO or device in its place never stalls the reader), at most the size limit read.
ReadOutcome readClaimed(FileSystemCalling& calls, int folder, const std::string& claimed, Clock::TimePoint now) {
    struct stat named {};
    if (calls.statAt(folder, claimed.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return Unreadable{};
    if (isExpired(named, now)) return Expired{};
    if (named.st_size < 0 || static_cast<std::uint64_t>(named.st_size) > Store::maximumFileBytes) return Unreadable{};

    ScopedDescriptor file(calls, calls.openAt(folder, claimed.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!file.valid()) return Unreadable{};
    struct stat opened {};
    if (calls.statAt(file.get(), "", &opened, AT_EMPTY_PATH) != 0 || !S_ISREG(opened.st_mode) || !sameFile(named, opened)) {
        return Unreadable{};
    }
    // Not read beyond the limit, even when the file grew after it was measured.
    Infrastructure::BoundedFileRead contents = Infrastructure::readToEnd(calls, file.get(), Store::maximumFileBytes);
    if (!contents.isComplete()) return Unreadable{};
    return std::move(contents.bytes);
}

// The file is within `maximumFileBytes` before it is parsed, so a record the reader finds too
// large holds too many items (too many short ones overrun the memory allowed before the count).
LQBatchRenameFinderHandoffV1 decode(const std::string& bytes, std::size_t maximumItems) {
    BatchRenameCore::JSONValue json;
    try {
        json = BatchRenameCore::parseJSON(bytes, recordLimits(maximumItems));
    } catch (const BatchRenameCore::DecodingError& error) {
        if (error.kind == BatchRenameCore::DecodingError::Case::tooLarge) throw Error(Error::Case::tooManyItems);
        throw;
    }
    return LQBatchRenameFinderHandoffV1::fromJSON(json);
}

// Removes the claimed file when the read ends, whatever its outcome.
class RemovalAtExit {
public:
    RemovalAtExit(FileSystemCalling& calls, int folder, std::string name) : m_calls(calls), m_folder(folder), m_name(std::move(name)) {}
    RemovalAtExit(const RemovalAtExit&) = delete;
    RemovalAtExit& operator=(const RemovalAtExit&) = delete;
    ~RemovalAtExit() { removeQuietly(m_calls, m_folder, m_name); }

private:
    FileSystemCalling& m_calls;
    int m_folder;
    std::string m_name;
};

struct Candidate {
    std::string name;
    Clock::TimePoint modified;
};

} // namespace

std::string Store::fileName(const BatchRenameCore::UUID& requestID) { return requestID.uuidString() + ".json"; }

LQBatchRenameFinderHandoffV1 Store::readAndRemove(const BatchRenameCore::UUID& requestID, std::string_view appGroupIdentifier,
                                                  const LQBatchRenameFinderHandoffFileManager& fileManager) {
    FileSystemCalling& calls = fileManager.calls;
    const std::string container = containerPath(fileManager.containers, appGroupIdentifier);
    ScopedDescriptor folder = openHandoffFolder(calls, container, true);
    if (!folder.valid()) failWithErrno(errno, "hand-over folder");

    const std::string name = fileName(requestID);
    std::optional<std::string> claimed = claim(calls, folder.get(), name);
    if (!claimed) throw Error(Error::Case::unreadablePayload); // missing, or taken by another reader

    ReadOutcome outcome = readClaimed(calls, folder.get(), *claimed, fileManager.clock.now());
    if (std::holds_alternative<Unreadable>(outcome)) {
        release(calls, folder.get(), *claimed, name);
        throw Error(Error::Case::unreadablePayload);
    }
    const RemovalAtExit removal(calls, folder.get(), *claimed);
    if (std::holds_alternative<Expired>(outcome)) throw Error(Error::Case::unreadablePayload);

    LQBatchRenameFinderHandoffV1 record;
    try {
        record = decode(std::get<std::string>(outcome), fileManager.maximumItems);
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw Error(Error::Case::unreadablePayload);
    }
    if (record.requestID != requestID) throw Error(Error::Case::requestMismatch);
    return record;
}

std::optional<LQBatchRenameFinderHandoffV1> Store::readLatestAndRemove(std::string_view appGroupIdentifier,
                                                                       const LQBatchRenameFinderHandoffFileManager& fileManager) {
    FileSystemCalling& calls = fileManager.calls;
    const std::string container = containerPath(fileManager.containers, appGroupIdentifier);
    ScopedDescriptor folder = openHandoffFolder(calls, container, false);
    if (!folder.valid()) return std::nullopt;
    std::vector<std::string> names;
    if (calls.listDirectory(folder.get(), names) != 0) return std::nullopt;

    const Clock::TimePoint now = fileManager.clock.now();
    std::optional<Candidate> newest;
    for (const std::string& name : names) {
        const bool handoff = hasJSONExtension(name);
        if (!handoff && !isTransientName(name)) continue;
        struct stat info {};
        const bool dated = calls.statAt(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (dated && !S_ISDIR(info.st_mode) && isExpired(info, now)) {
            removeQuietly(calls, folder.get(), name);
            continue;
        }
        if (!handoff) continue;
        const Clock::TimePoint modified = dated ? modificationTime(info) : Clock::TimePoint::min();
        if (!newest || modified > newest->modified) newest = Candidate{name, modified};
    }
    if (!newest) return std::nullopt;

    std::optional<std::string> claimed = claim(calls, folder.get(), newest->name);
    if (!claimed) {
        if (errno == ENOENT) return std::nullopt; // another reader took it first
        throw Error(Error::Case::unreadablePayload);
    }
    ReadOutcome outcome = readClaimed(calls, folder.get(), *claimed, now);
    if (std::holds_alternative<Unreadable>(outcome)) {
        release(calls, folder.get(), *claimed, newest->name);
        throw Error(Error::Case::unreadablePayload);
    }
    const RemovalAtExit removal(calls, folder.get(), *claimed);
    if (std::holds_alternative<Expired>(outcome)) return std::nullopt;
    return decode(std::get<std::string>(outcome), fileManager.maximumItems);
}

void Store::write(const LQBatchRenameFinderHandoffV1& record, std::string_view appGroupIdentifier,
                  Infrastructure::AppGroupContainerLocating& containers, FileSystemCalling& calls, std::size_t itemLimit) {
    // What the readers would refuse is not written.
    if (record.bookmarkData.size() > itemLimit || record.itemPaths.size() > itemLimit) throw Error(Error::Case::tooManyItems);
    std::string bytes;
    try {
        const BatchRenameCore::JSONValue json = record.toJSON();
        (void)LQBatchRenameFinderHandoffV1::fromJSON(json);
        bytes = BatchRenameCore::encodeCanonicalJSON(json);
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw Error(Error::Case::invalidPayload);
    }
    if (bytes.size() > maximumFileBytes) throw Error(Error::Case::invalidPayload);

    const std::string container = containerPath(containers, appGroupIdentifier);
    ScopedDescriptor folder = openHandoffFolder(calls, container, true);
    if (!folder.valid()) failWithErrno(errno, "hand-over folder");

    const std::string name = fileName(record.requestID);
    try {
        writeFileDurably(calls, folder.get(), name, bytes, {.mode = 0600, .renameFlags = RENAME_NOREPLACE});
    } catch (const DurableWriteError& error) {
        // Not known to be durable: withdrawn, so that a later launch finds no half-kept request.
        if (error.landed()) removeQuietly(calls, folder.get(), name);
        failWithErrno(error.error(), error.what());
    }
}

} // namespace LQBatchRename
