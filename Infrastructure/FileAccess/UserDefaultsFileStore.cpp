/*
 * Keeps settings as one JSON object in a file and answers reads from a remembered copy while the
 * file's stamp still matches. Each change goes through mutate, which makes the folder, takes a
 * file lock, reads the document, lets a callback edit it and writes the whole object back. Reading
 * takes no file lock unless it meets a corrupt document; it then calls mutate to have that set
 * aside. Readers and writers both find the file through locateDocument, so a link the user owns
 * leads them to the same place.
 */
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/SecureRandom.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using UserDefaultsFileStoreError = UserDefaultsStoreError;

namespace {

constexpr std::array kUserDefaultsStoreErrorNames{
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::folderUnavailable, "folderUnavailable"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::readFailed, "readFailed"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::lockFailed, "lockFailed"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::writeFailed, "writeFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUserDefaultsStoreErrorNames));

constexpr std::array kUserDefaultsStoreErrorCodes{
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::folderUnavailable, "folder-unavailable"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::readFailed, "read-failed"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::lockFailed, "lock-failed"},
    BatchRenameCore::CaseText{UserDefaultsStoreError::Case::writeFailed, "write-failed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUserDefaultsStoreErrorCodes));

} // namespace

const char* UserDefaultsStoreError::what() const noexcept {
    // data() serves as a C string here because the names and the fallback are string literals,
    // which end in a NUL; a view cut from a longer text would not do.
    return BatchRenameCore::caseText(kUserDefaultsStoreErrorNames, kind, "readFailed").data();
}

std::string_view UserDefaultsStoreError::code() const noexcept {
    return BatchRenameCore::caseText(kUserDefaultsStoreErrorCodes, kind, "read-failed");
}

namespace {

// A variable that is empty or not an absolute path is passed over. HOME=/home/u gives
// /home/u/.config; with neither variable usable the answer is /.config.
std::string configHome(const std::function<std::optional<std::string>(std::string_view)>& environment) {
    if (auto value = environment("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') return *value;
    std::string home = "/";
    if (auto value = environment("HOME"); value && !value->empty() && value->front() == '/') home = *value;
    if (home.back() != '/') home += '/';
    return home + ".config";
}

// What tells one state of a document's file from another: a file replaced has another inode, a
// file written in place another size or other times.
struct DocumentStamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    // The change time also shows a rewrite that kept the size and had its modification time put
    // back.
    std::int64_t changedSeconds = 0, changedNanoseconds = 0;
    friend bool operator==(const DocumentStamp&, const DocumentStamp&) = default;
};

DocumentStamp stampOf(const std::string& path, const struct stat& info) {
    return {path, info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// What reading the document found. `unchanged`: the file is the one `known` stamps (not read).
struct ReadOutcome {
    enum class State { absent, valid, corrupt, unchanged } state = State::absent;
    // Filled only for a valid document. It stays empty for an absent one, which is how mutate
    // starts a new document.
    JSONObject object;
    // Device and inode are filled for a corrupt file too, so that setAside can tell whether the
    // same file is still at the name.
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<DocumentStamp> stamp; // of a valid document's file
};

// Works on one name inside a folder whose descriptor the caller keeps open. The name is held by
// reference, so the string, here that of a DocumentPlace, must outlive this object.
class DocumentFile {
public:
    DocumentFile(FileSystemCalling& calls, const std::string& name) : m_calls(calls), m_name(name) {}

    // Damaged contents are an answer (corrupt), while a failure to read is thrown. The difference
    // matters because mutate renames a corrupt file away, which must not happen to a good file
    // that was merely unreadable for a moment.
    ReadOutcome read(int folderFD, const DocumentStamp* known = nullptr, const std::string& folderPath = {}) {
        ReadOutcome outcome;
        ScopedDescriptor file(m_calls, m_calls.openAt(folderFD, m_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
        // O_NONBLOCK: a FIFO put in place of the file must not hang the reader.
        if (!file.valid()) {
            // Saved at once: the statAt below may overwrite errno, and the open's error is the one
            // to report.
            const int error = errno;
            if (error == ENOENT) return outcome;
            // A symbolic link (ELOOP), a socket (ENXIO) or another kind of object in place of the
            // file is not a document; anything else is a failure of the disk.
            struct stat info {};
            // A regular file that would not open, say for lack of permission, is a failure and not
            // corruption, so it stays where it is.
            if (m_calls.statAt(folderFD, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(info.st_mode)) {
                throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::readFailed, error);
            }
            outcome.state = ReadOutcome::State::corrupt;
            outcome.device = info.st_dev;
            outcome.inode = info.st_ino;
            return outcome;
        }
        // The empty name with AT_EMPTY_PATH asks about the opened file itself, so the stamp and
        // the bytes belong to one file even if the name passes to another meanwhile.
        struct stat info {};
        if (m_calls.statAt(file.get(), "", &info, AT_EMPTY_PATH) != 0) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::readFailed, errno);
        outcome.device = info.st_dev;
        outcome.inode = info.st_ino;
        // Taken before the bytes are read: a file written in place during the read then differs
        // from its stamp and is read again next time.
        DocumentStamp stamp = stampOf(folderPath + "/" + m_name, info);
        if (known && S_ISREG(info.st_mode) && *known == stamp) {
            outcome.state = ReadOutcome::State::unchanged;
            return outcome;
        }
        // Corrupt is the answer from here until the text has parsed as an object, so the early
        // returns below all report it.
        outcome.state = ReadOutcome::State::corrupt;
        if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > UserDefaultsFileStore::maximumFileBytes) {
            return outcome;
        }
        // The limit is applied again because the file can grow after its size was taken; a read
        // that is not complete counts as corrupt.
        BoundedFileRead contents = readToEnd(m_calls, file.get(), UserDefaultsFileStore::maximumFileBytes);
        if (contents.status == BoundedFileRead::Status::failed) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::readFailed, contents.error);
        if (!contents.isComplete()) return outcome;
        // Only a decoding error leaves the state corrupt. Any other exception passes to the
        // caller, so running out of memory does not get a document set aside.
        try {
            JSONValue document = BatchRenameCore::parseJSON(contents.bytes, {UserDefaultsFileStore::maximumFileBytes, 128});
            if (!document.isObject()) return outcome;
            outcome.object = std::move(document.asObject());
            outcome.state = ReadOutcome::State::valid;
            outcome.stamp = std::move(stamp);
        } catch (const BatchRenameCore::DecodingError&) {
        }
        return outcome;
    }

    // Renames a corrupt document aside, unless another writer replaced it since it was read.
    // The name it was set aside under when the file at the name is still the one read.
    std::optional<std::string> setAside(int folderFD, const ReadOutcome& corrupt) {
        struct stat info {};
        if (m_calls.statAt(folderFD, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return std::nullopt;
            throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::writeFailed, errno);
        }
        if (info.st_dev != corrupt.device || info.st_ino != corrupt.inode) return std::nullopt;
        const std::string aside = m_name + ".corrupt-" + BatchRenameCore::secureRandomHex(8);
        // RENAME_NOREPLACE turns a clash of names into an error instead of overwriting a file set
        // aside earlier.
        if (m_calls.renameAt2(folderFD, m_name.c_str(), folderFD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::writeFailed, errno);
        }
        // Syncing the folder makes the new name itself last through a crash.
        if (m_calls.fsync(folderFD) != 0) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::writeFailed, errno);
        return aside;
    }

    // Replaces the whole document, so `object` must hold every key to be kept, not only the
    // changed one.
    void write(int folderFD, const JSONObject& object) {
        const std::string bytes = BatchRenameCore::encodeCanonicalJSON(JSONValue(object));
        try {
            writeFileDurably(m_calls, folderFD, m_name, bytes);
        } catch (const DurableWriteError& error) {
            throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::writeFailed, error.error());
        }
    }

private:
    FileSystemCalling& m_calls;
    const std::string& m_name;
};

// Where the document lies: the store's own folder and name, or the regular file a symbolic link
// the user owns leads to.
struct DocumentPlace {
    ScopedDescriptor ownFolder; // open when the place is another folder
    // Borrowed, either from the caller or from ownFolder, and not closed through this field. A
    // moved or destroyed place must not have its old number used.
    int folderFD = -1;
    std::string folderPath;
    std::string name;
};

// Follows symbolic links the user owns (at most 8 in a row) from `name` to a regular file and
// answers its folder and name; a link someone else owns, one that leads nowhere or to anything
// but a regular file, and a name that is no link answer the name itself (the reader then sets
// aside whatever is not a document). A failure of the disk other than a missing name throws.
DocumentPlace locateDocument(FileSystemCalling& calls, int folderFD, const std::string& folderPath,
                             const std::string& name) {
    // Reads errno, so it must run directly after the failing call. It returns when something on
    // the way is missing and throws for any other error.
    const auto missingOrFail = [] {
        if (errno != ENOENT && errno != ENOTDIR) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::readFailed, errno);
    };
    // The answer starts as the store's own place and changes only once a regular file has been
    // reached, so each early return below gives the original name back.
    DocumentPlace found;
    found.folderFD = folderFD;
    found.folderPath = folderPath;
    found.name = name;
    ScopedDescriptor currentFolder;
    int current = folderFD;
    std::string currentPath = folderPath;
    std::string currentName = name;
    for (int hop = 0; hop < 8; ++hop) {
        struct stat info {};
        if (calls.statAt(current, currentName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            missingOrFail();
            return found;
        }
        if (!S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) return found;
        char buffer[PATH_MAX];
        const ssize_t length = calls.readLinkAt(current, currentName.c_str(), buffer, sizeof buffer);
        if (length < 0) missingOrFail();
        // readlink adds no NUL and cuts a long target without an error, so a result that fills the
        // buffer may be incomplete and is not followed.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return found;
        const std::string target(buffer, static_cast<std::size_t>(length));
        // A target of ../dotfiles/app.json gives folder ../dotfiles and base app.json; a bare
        // app.json gives folder "." and /app.json gives "/".
        const std::size_t slash = target.rfind('/');
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
        // An empty base comes from a target that ends in a slash; like "." and ".." it can only
        // name a folder.
        if (base.empty() || base == "." || base == "..") return found;
        ScopedDescriptor next(calls, calls.openAt(current, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!next.valid()) {
            missingOrFail();
            return found;
        }
        struct stat targetInfo {};
        if (calls.statAt(next.get(), base.c_str(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            missingOrFail();
            return found;
        }
        // `current` may be the descriptor currentFolder owns, and `next` was opened relative to
        // it, so the old folder is let go only now.
        currentFolder = std::move(next);
        current = currentFolder.get();
        // An absolute target starts the path anew; a relative one is appended unshortened, as in
        // /home/u/.config/../dotfiles.
        currentPath = folder.front() == '/' ? folder : currentPath + "/" + folder;
        currentName = base;
        // The next round checks this link's owner before following it.
        if (S_ISLNK(targetInfo.st_mode)) continue;
        if (!S_ISREG(targetInfo.st_mode)) return found;
        found.ownFolder = std::move(currentFolder);
        found.folderFD = found.ownFolder.get();
        found.folderPath = currentPath;
        found.name = currentName;
        return found;
    }
    // Reached when the eighth link leads to yet another link; this also ends a loop of links.
    return found;
}

} // namespace

// The observer runs inside mutate with the file lock held, so it must not change this store: a
// nested mutate would open the lock file anew and wait for ever for the outer one. It is stored
// without a lock, so set it before other threads use the store.
void UserDefaultsFileStore::setResetObserver(std::function<void(const std::string& asidePath)> observer) { m_onReset = std::move(observer); }

UserDefaultsFileStore::UserDefaultsFileStore(std::string filePath, FileSystemCalling& calls)
    : m_filePath(std::move(filePath)), m_calls(calls) {
    assert(!m_filePath.empty() && m_filePath.front() == '/' && m_filePath.back() != '/');
    // /a/b.json splits into folder /a and name b.json; /b.json keeps "/" as its folder, where the
    // plain cut would leave an empty string.
    const std::size_t slash = m_filePath.rfind('/');
    m_folder = slash == 0 ? "/" : m_filePath.substr(0, slash);
    m_name = m_filePath.substr(slash + 1);
}

std::string UserDefaultsFileStore::standardDomainPath(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
    return configHome(environment) + "/LQBatchRename/defaults.json";
}

std::string UserDefaultsFileStore::standardDomainPath() { return standardDomainPath(processEnvironment); }

std::string UserDefaultsFileStore::suitePath(std::string_view groupID,
                                             const std::function<std::optional<std::string>(std::string_view)>& environment) {
    // The identifier becomes a single folder name under the configuration folder; a slash or ".."
    // in it would lead elsewhere.
    assert(!groupID.empty() && groupID.find('/') == std::string_view::npos && groupID != "." && groupID != "..");
    return configHome(environment) + "/" + std::string(groupID) + "/defaults.json";
}

std::string UserDefaultsFileStore::suitePath(std::string_view groupID) { return suitePath(groupID, processEnvironment); }

// A valid document as it was read, with its stamp. It is not changed once made, so a reader can go
// on using its pointer while another thread puts a newer one in m_known.
struct UserDefaultsFileStore::KnownDocument {
    DocumentStamp stamp;
    JSONObject object;
};

// Answers nothing for a missing folder, document or key, and throws when the folder or the file
// cannot be read.
std::optional<JSONValue> UserDefaultsFileStore::value(std::string_view key) {
    ScopedDescriptor folder(m_calls, m_calls.openAt(AT_FDCWD, m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.valid()) {
        if (errno == ENOENT) return std::nullopt;
        throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::folderUnavailable, errno);
    }
    const DocumentPlace place = locateDocument(m_calls, folder.get(), m_folder, m_name);
    DocumentFile document(m_calls, place.name);
    std::shared_ptr<const KnownDocument> known;
    {
        // The mutex covers only the copying of the pointer, so threads do not wait for each
        // other's file reads.
        std::scoped_lock lock(m_knownMutex);
        known = m_known;
    }
    ReadOutcome outcome = document.read(place.folderFD, known ? &known->stamp : nullptr, place.folderPath);
    const auto answer = [key](const JSONObject& object) -> std::optional<JSONValue> {
        auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        return it->second;
    };
    // `known` is not null here: read answers unchanged only when it was given a stamp.
    if (outcome.state == ReadOutcome::State::unchanged) return answer(known->object);
    if (outcome.state == ReadOutcome::State::valid && outcome.stamp) {
        auto read = std::make_shared<KnownDocument>(KnownDocument{std::move(*outcome.stamp), std::move(outcome.object)});
        {
            // When two threads read at once, the later store wins. Should that be the older
            // document, its stamp fails to match at the next call and the file is read again.
            std::scoped_lock lock(m_knownMutex);
            m_known = read;
        }
        return answer(read->object);
    }
    if (outcome.state == ReadOutcome::State::corrupt) {
        // Set the damaged file aside under the writers' lock, so that a document a writer has
        // just put in its place is never the one moved away; the read then answers from what
        // lies there now.
        mutate([](JSONObject&) { return false; });
        // Located again, because what lies at the name may have changed. This read is given no
        // stamp and its result is not remembered; the next call does that.
        const DocumentPlace now = locateDocument(m_calls, folder.get(), m_folder, m_name);
        outcome = DocumentFile(m_calls, now.name).read(now.folderFD);
        if (outcome.state != ReadOutcome::State::valid) return std::nullopt;
    }
    // Either the second read was valid or the document was absent from the start, when the object
    // is empty and the answer is nothing.
    auto it = outcome.object.find(key);
    if (it == outcome.object.end()) return std::nullopt;
    return it->second;
}

void UserDefaultsFileStore::setValue(std::string_view key, const JSONValue& value) {
    mutate([&](JSONObject& object) {
        auto it = object.find(key);
        // An equal value skips the write, which also leaves the file's stamp, and so the
        // remembered copy, good.
        if (it != object.end() && it->second == value) return false;
        object.insert_or_assign(std::string(key), value);
        return true;
    });
}

void UserDefaultsFileStore::removeValue(std::string_view key) {
    mutate([&](JSONObject& object) {
        auto it = object.find(key);
        // Removing an absent key leaves the document alone, though mutate has by then made the
        // folder and the lock file.
        if (it == object.end()) return false;
        object.erase(it);
        return true;
    });
}

// Runs `change` on the current object, empty when there is no document, and writes the object back
// only if it answers true. The lock spans reading, changing and writing, so another writer's keys
// are not lost between them.
void UserDefaultsFileStore::mutate(const std::function<bool(JSONObject&)>& change) {
    // Make the folder, each missing component 0700.
    for (std::size_t at = 1; at <= m_folder.size(); ++at) {
        if (at != m_folder.size() && m_folder[at] != '/') continue;
        const std::string prefix = m_folder.substr(0, at);
        if (m_calls.makeDirectoryAt(AT_FDCWD, prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::folderUnavailable, errno);
        }
    }
    ScopedDescriptor folder(m_calls, m_calls.openAt(AT_FDCWD, m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.valid()) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::folderUnavailable, errno);
    // The lock has a file of its own because writing replaces the document: a lock on the document
    // would stay with the old file, while the next writer locked the new one.
    const std::string lockName = m_name + ".lock";
    ScopedDescriptor lock(m_calls, m_calls.openAt(folder.get(), lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::lockFailed, errno);
    // flock belongs to the opened file, and each call opens its own, so this keeps out other
    // threads as well as other processes. A signal only restarts the wait.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw UserDefaultsFileStoreError(UserDefaultsFileStoreError::Case::lockFailed, errno);
    }
    // The lock is released when its descriptor closes, on every path. A link the user keeps in
    // the file's place (a dotfile manager's) stays; the file it leads to is replaced.
    const DocumentPlace place = locateDocument(m_calls, folder.get(), m_folder, m_name);
    DocumentFile document(m_calls, place.name);
    // Read without a known stamp, so a change starts from what is on the disk and not from the
    // remembered copy.
    ReadOutcome outcome = document.read(place.folderFD);
    // Repeats because setAside moves nothing when another file has taken the name; that one is
    // read and judged in its turn.
    while (outcome.state == ReadOutcome::State::corrupt) {
        const auto aside = document.setAside(place.folderFD, outcome);
        if (aside && m_onReset) m_onReset(place.folderPath + "/" + *aside);
        outcome = document.read(place.folderFD);
    }
    // Answering false does not undo a setting aside: the document is then simply absent.
    if (!change(outcome.object)) return;
    // m_known is left as it is; the next read finds another stamp and replaces it.
    document.write(place.folderFD, outcome.object);
}

} // namespace LQBatchRename::Infrastructure
