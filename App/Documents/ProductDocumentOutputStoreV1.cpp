/*
 * Keeps authorized output folders as open descriptors and writes documents into them as new files.
 * Control runs through three tables under one lock: registering a folder or subfolder adds a
 * grant, authorization ties a journal entry to that grant, and persist uses the entry up and
 * records an output that readPersistedDocument can later find by its identity. An entry moves from
 * authorized to writing and then to committed or failed, so a second attempt needs a new
 * authorization. Documents are opened relative to a held descriptor, after openOutputDirectory has
 * checked the folder again.
 */
#include "App/Documents/ProductDocumentOutputStoreV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UUID.h"
#include "Packages/Support/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace LQBatchRename {

using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::FileSystemCalling;

namespace {

// Counted in bytes, not characters: 85 three-byte characters make exactly 255 and pass, 86 make
// 258 and are refused.
constexpr std::size_t kNameByteLimit = 255;

// Callers pass errno by value, so closes made by destructors while the exception travels cannot
// change the code it carries.
[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::system_category()); }

std::string newIdentifier() { return BatchRenameCore::UUID::random().uuidString(); }

// Device as "major:minor" plus inode, for example "8:1" and "1234". The third member stays empty,
// so folders identified here are compared by volume and resource.
ProductDocumentOutputStoreV1::DirectoryIdentity identityOf(const struct stat& st) {
    return {std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), std::to_string(st.st_ino),
            std::nullopt};
}

bool isLineBreak(UChar32 c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isWhiteSpaceOrLineBreak(UChar32 c) { return isLineBreak(c) || u_isUWhiteSpace(c); }

// UTF-8, no NUL, no "/", no line break, 1 to 255 bytes.
bool keepsBasicNameRules(std::string_view name) {
    if (name.empty() || name.size() > kNameByteLimit || !BatchRenameCore::UnicodeText::isValidUTF8(name)) return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT sets a negative value on ill-formed bytes, so c <= 0 covers both those and NUL.
        if (c <= 0 || c == '/' || isLineBreak(c)) return false;
    }
    return true;
}

UChar32 firstScalar(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
    return c;
}

UChar32 lastScalar(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<int32_t>(text.size());
    UChar32 c = 0;
    U8_PREV(s, 0, i, c);
    return c;
}

// A descriptor closed through the calls that opened it.
class Descriptor {
public:
    Descriptor(FileSystemCalling& calls, int fd) : m_calls(&calls), m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_calls(other.m_calls), m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) m_calls->close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and answers the error of closing (0 when none).
    int closeNow() {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && m_calls->close(fd) != 0 ? errno : 0;
    }

private:
    FileSystemCalling* m_calls;
    int m_fd;
};

} // namespace

// The chosen folder, held open for the life of the store.
struct ProductDocumentOutputStoreV1::DirectoryHandle {
    // Takes over f: the destructor closes it, so nobody else may. Grants share the handle through
    // a shared_ptr, which keeps the descriptor open while any of them lives.
    DirectoryHandle(FileSystemCalling& c, int f, std::string p) : calls(&c), fd(f), path(std::move(p)) {}
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle() { calls->close(fd); }

    FileSystemCalling* calls;
    int fd;
    std::string path;
    DirectoryIdentity identity;
};

// The folder a document is written into or read from: the chosen folder itself (not owned
// here) or its subfolder, opened for this one call.
class ProductDocumentOutputStoreV1::OpenDirectory {
public:
    OpenDirectory(int borrowed) : m_fd(borrowed) {}
    // m_fd is declared before m_owned, so owned.get() is read before the move empties it. Swapping
    // the two members would store -1.
    OpenDirectory(Descriptor owned) : m_fd(owned.get()), m_owned(std::move(owned)) {}
    int get() const { return m_fd; }

private:
    int m_fd;
    std::optional<Descriptor> m_owned;
};

// An identifier missing on one side is skipped, but this side must have at least one, so equal
// volumes alone do not match. Volume "8:1" with resource "12" against "8:1" with "13" fails at the
// resource.
bool ProductDocumentOutputStoreV1::DirectoryIdentity::matches(const DirectoryIdentity& current) const {
    if (volume != current.volume) return false;
    if (resource && current.resource && *resource != *current.resource) return false;
    if (document && current.document && *document != *current.document) return false;
    return document.has_value() || resource.has_value();
}

ProductDocumentOutputStoreV1::ProductDocumentOutputStoreV1(FileSystemCalling& calls) : m_calls(calls) {}

ProductDocumentOutputStoreV1::~ProductDocumentOutputStoreV1() = default;

bool ProductDocumentOutputStoreV1::isSafeOutputSubdirectoryName(std::string_view name) {
    // Unlike an output file name, a leading "." is allowed here: ".out" passes, while "." and ".."
    // do not.
    if (!keepsBasicNameRules(name) || name == "." || name == "..") return false;
    return !isWhiteSpaceOrLineBreak(firstScalar(name)) && !isWhiteSpaceOrLineBreak(lastScalar(name));
}

bool ProductDocumentOutputStoreV1::isValidOutputFileName(std::string_view name) {
    // The shared rules come first because they refuse an empty name, on which front() would be
    // undefined. White space at the ends is accepted here.
    return keepsBasicNameRules(name) && name.front() != '.';
}

std::string ProductDocumentOutputStoreV1::registerAuthorizedDirectory(const std::string& folderPath) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folderPath, error);
    if (error || folderPath.empty()) throw DocumentAdapterErrorV1::unauthorizedTarget();
    // Normalizing works on the text alone: "/a/link/../b" becomes "/a/b" whatever link points to.
    // The result is kept in the handle because openOutputDirectory later compares what stands at
    // this path.
    const std::string path = absolute.lexically_normal().string();

    const int fd = m_calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOTDIR) throw DocumentAdapterErrorV1::unauthorizedTarget();
        throwErrno(errno);
    }
    // The handle owns fd from here on, so the throws below close it.
    auto handle = std::make_shared<DirectoryHandle>(m_calls, fd, path);
    struct stat st {};
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself, so the identity belongs
    // to the folder actually opened and not to whatever the path names by now.
    if (m_calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) throwErrno(errno);
    if (!S_ISDIR(st.st_mode)) throw DocumentAdapterErrorV1::unauthorizedTarget();
    handle->identity = identityOf(st);

    const std::string grantID = newIdentifier();
    std::scoped_lock lock(m_lock);
    m_grants.emplace(grantID, Grant{std::move(handle), std::nullopt});
    return grantID;
}

std::string ProductDocumentOutputStoreV1::registerOutputSubdirectory(const std::string& name,
                                                                     const std::string& parentGrantID) {
    if (!isSafeOutputSubdirectoryName(name)) throw DocumentAdapterErrorV1::unauthorizedTarget();
    std::scoped_lock lock(m_lock);
    const auto parent = m_grants.find(parentGrantID);
    // Subfolders go one level deep: a grant that already names one cannot be a parent.
    if (parent == m_grants.end() || parent->second.outputSubdirectoryName) throw DocumentAdapterErrorV1::unauthorizedTarget();
    Grant grant = parent->second;
    grant.outputSubdirectoryName = name;
    const std::string grantID = newIdentifier();
    m_grants.emplace(grantID, std::move(grant));
    return grantID;
}

DocumentOutputAuthorizationV1 ProductDocumentOutputStoreV1::authorization(const std::string& targetGrantID) {
    std::scoped_lock lock(m_lock);
    if (m_grants.count(targetGrantID) == 0) throw DocumentAdapterErrorV1::unauthorizedTarget();
    std::string journalEntryID = newIdentifier();
    m_journal[journalEntryID] = JournalState{JournalState::Case::authorized, targetGrantID, {}};
    return DocumentOutputAuthorizationV1{targetGrantID, std::move(journalEntryID)};
}

std::optional<ProductDocumentOutputStoreV1::JournalState> ProductDocumentOutputStoreV1::journalState(
    const std::string& journalEntryID) const {
    std::scoped_lock lock(m_lock);
    const auto entry = m_journal.find(journalEntryID);
    if (entry == m_journal.end()) return std::nullopt;
    return entry->second;
}

void ProductDocumentOutputStoreV1::setJournal(const std::string& journalEntryID, JournalState state) {
    std::scoped_lock lock(m_lock);
    m_journal[journalEntryID] = std::move(state);
}

// Runs before each write and each read, since the folder may have changed after it was registered.
// createIfNeeded is true for persist; for a read, a missing subfolder means outputNotJournalOwned
// instead of a new empty folder.
ProductDocumentOutputStoreV1::OpenDirectory ProductDocumentOutputStoreV1::openOutputDirectory(const Grant& grant,
                                                                                              bool createIfNeeded) const {
    const DirectoryHandle& folder = *grant.folder;

    // The held folder must still exist: a removed folder keeps its descriptor but has no links.
    struct stat held {};
    if (m_calls.statAt(folder.fd, "", &held, AT_EMPTY_PATH) != 0) throwErrno(errno);
    if (held.st_nlink == 0) throwErrno(ENOENT);
    // A folder that was moved is followed. Whatever now stands at the chosen path must be this
    // folder: another folder there, or a link to one, is refused.
    struct stat atPath {};
    if (m_calls.statAt(AT_FDCWD, folder.path.c_str(), &atPath, 0) == 0) {
        if (!S_ISDIR(atPath.st_mode) || !folder.identity.matches(identityOf(atPath))) {
            throw DocumentAdapterErrorV1::unauthorizedTarget();
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // ENOENT and ENOTDIR are let through: nothing stands at the old path, and the held
        // descriptor still leads to the folder.
        throwErrno(errno);
    }

    if (!grant.outputSubdirectoryName) return OpenDirectory(folder.fd);
    const char* name = grant.outputSubdirectoryName->c_str();
    struct stat sub {};
    // AT_SYMLINK_NOFOLLOW makes a link show up as a link, which S_ISDIR refuses even if it points
    // to a folder.
    if (m_calls.statAt(folder.fd, name, &sub, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(sub.st_mode)) throw DocumentAdapterErrorV1::unauthorizedTarget();
    } else if (errno != ENOENT) {
        throwErrno(errno);
    } else if (!createIfNeeded) {
        throw DocumentAdapterErrorV1::outputNotJournalOwned();
    } else if (m_calls.makeDirectoryAt(folder.fd, name, 0777) == 0) {
        // The new folder's name is durable only once its parent is synced; when that fails the
        // empty folder goes again, so that the next attempt creates and syncs it anew.
        if (m_calls.fsync(folder.fd) != 0) {
            // Saved first, because unlinkAt may set errno itself.
            const int error = errno;
            m_calls.unlinkAt(folder.fd, name, AT_REMOVEDIR);
            throwErrno(error);
        }
    } else if (errno != EEXIST) {
        throwErrno(errno);
    }
    // Reached as well when makeDirectoryAt gave EEXIST because the name appeared in the meantime.
    // O_NOFOLLOW and O_DIRECTORY check the kind again at the open itself, since the earlier look
    // may be out of date.
    const int fd = m_calls.openAt(folder.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        // Swapped for a link or a file between the look and the open.
        if (errno == ELOOP || errno == ENOTDIR) throw DocumentAdapterErrorV1::unauthorizedTarget();
        if (errno == ENOENT && !createIfNeeded) throw DocumentAdapterErrorV1::outputNotJournalOwned();
        throwErrno(errno);
    }
    return OpenDirectory(Descriptor(m_calls, fd));
}

void ProductDocumentOutputStoreV1::writeExclusively(int directoryFD, const std::string& outputName,
                                                    const std::vector<std::uint8_t>& bytes) const {
    // The watch hears of the temporary file before it exists and after it is gone.
    struct Watched {
        const PartialFileWatch& watch;
        std::optional<std::string> note;
        ~Watched() {
            // begin is optional and may answer nothing; end is called only when there is a note to
            // give back. Being in a destructor, this also runs when the write throws.
            if (note && watch.end) watch.end(*note);
        }
    } watched{m_partialFileWatch, m_partialFileWatch.begin ? m_partialFileWatch.begin(directoryFD) : std::nullopt};
    // Filled by the holdTemporary hook from the descriptor it is given. Renaming keeps device and
    // inode, so the published file can still be recognized by them; an st_ino of 0 means the hook
    // has not filled it.
    struct stat created {};
    const Infrastructure::DurableWriteOptions options{
        .mode = 0644,
        .exactMode = false,
        .renameFlags = RENAME_NOREPLACE,
        .holdTemporary = [&](int fd) -> std::shared_ptr<void> {
            if (m_calls.statAt(fd, "", &created, AT_EMPTY_PATH) != 0) throwErrno(errno);
            return nullptr;
        },
        .temporaryPrefix = std::string(temporaryFilePrefix)};
    try {
        Infrastructure::writeFileDurably(m_calls, directoryFD, outputName,
                                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
    } catch (const Infrastructure::DurableWriteError& error) {
        // Nothing is left behind: not the temporary file (the write removed it), and not a
        // document published but not made durable (only while the name still holds the file
        // this write created).
        if (struct stat now {}; error.landed() && created.st_ino != 0 &&
                                m_calls.statAt(directoryFD, outputName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                now.st_dev == created.st_dev && now.st_ino == created.st_ino) {
            m_calls.unlinkAt(directoryFD, outputName.c_str(), 0);
        }
        throwErrno(error.error());
    }
}

PersistedDocumentV1 ProductDocumentOutputStoreV1::persist(const DocumentPersistRequestV1& request) {
    // Checked before the lookup, so the entry stays authorized and can still be used.
    if (!request.noOverwrite) throw DocumentAdapterErrorV1::unauthorizedTarget();
    const std::string& journalEntryID = request.authorization.journalEntryID;
    const std::string& grantID = request.authorization.targetGrantID;
    Grant grant;
    {
        std::scoped_lock lock(m_lock);
        const auto entry = m_journal.find(journalEntryID);
        const auto found = m_grants.find(grantID);
        if (entry == m_journal.end() || entry->second.kind != JournalState::Case::authorized ||
            entry->second.grantID != grantID || found == m_grants.end()) {
            throw DocumentAdapterErrorV1::outputNotJournalOwned();
        }
        // Claimed under the same lock as the check: of two calls with one authorization, the
        // second finds writing and is refused before it touches the disk.
        entry->second.kind = JournalState::Case::writing;
        grant = found->second;
    }

    const std::string outputIdentity = newIdentifier();
    try {
        const std::string& name = request.outputName;
        // Names that are no plain entry of the folder get their own error: "a/b" gives
        // unauthorizedTarget, while ".hidden" falls through to invalidOutputName.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            throw DocumentAdapterErrorV1::unauthorizedTarget();
        }
        if (!isValidOutputFileName(name)) throw DocumentAdapterErrorV1::invalidOutputName();
        const OpenDirectory directory = openOutputDirectory(grant, true);
        writeExclusively(directory.get(), name, request.encodedDocument.bytes);

        // Output and journal entry change under one lock, so a reader finds both or neither.
        std::scoped_lock lock(m_lock);
        m_outputs[outputIdentity] = OutputRecord{name, grantID, request.encodedDocument.format,
                                                 request.encodedDocument.contentDigest, journalEntryID};
        m_journal[journalEntryID] = JournalState{JournalState::Case::committed, grantID, outputIdentity};
    } catch (...) {
        // The lock taken inside the try block is already released by unwinding; setJournal locks
        // the same non-recursive mutex and would otherwise deadlock.
        setJournal(journalEntryID, JournalState{JournalState::Case::failed, grantID, {}});
        throw;
    }

    {
        std::scoped_lock lock(m_lock);
        const auto entry = m_journal.find(journalEntryID);
        if (entry == m_journal.end() || entry->second.kind != JournalState::Case::committed ||
            entry->second.outputIdentity != outputIdentity) {
            throw DocumentAdapterErrorV1::outputNotJournalOwned();
        }
    }
    return PersistedDocumentV1{outputIdentity, request.encodedDocument.contentDigest, true};
}

PersistedDocumentPayloadV1 ProductDocumentOutputStoreV1::readPersistedDocument(const std::string& outputIdentity) {
    OutputRecord record;
    Grant grant;
    {
        std::scoped_lock lock(m_lock);
        const auto output = m_outputs.find(outputIdentity);
        if (output == m_outputs.end()) throw DocumentAdapterErrorV1::outputNotJournalOwned();
        record = output->second;
        // The record alone is not enough: its journal entry must be committed and name the same
        // output and grant, and the grant must still be in the table.
        const auto entry = m_journal.find(record.journalEntryID);
        const auto found = m_grants.find(record.grantID);
        if (entry == m_journal.end() || entry->second.kind != JournalState::Case::committed ||
            entry->second.outputIdentity != outputIdentity || entry->second.grantID != record.grantID ||
            found == m_grants.end()) {
            throw DocumentAdapterErrorV1::outputNotJournalOwned();
        }
        grant = found->second;
    }

    const OpenDirectory directory = openOutputDirectory(grant, false);
    // O_NONBLOCK keeps the open from waiting if a pipe now has this name; S_ISREG refuses it
    // below. A link fails with ELOOP through O_NOFOLLOW.
    const int fd = m_calls.openAt(directory.get(), record.outputName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) throwErrno(errno);
    Descriptor file(m_calls, fd);
    struct stat st {};
    if (m_calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) throwErrno(errno);
    if (!S_ISREG(st.st_mode)) throw DocumentAdapterErrorV1::reopenFailed();

    // The digest is the one recorded at writing, not one of the bytes read here, so a caller can
    // compare the two.
    PersistedDocumentPayloadV1 payload{record.format, {}, record.contentDigest};
    payload.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t total = 0;
    // The measured size is only a start. With 10 measured, a file cut to 6 gives 6, then 0, and
    // the final resize drops the 4 unused bytes; a file grown to 12 fills the buffer, then the
    // extra read inserts 2 more.
    while (true) {
        ssize_t n = 0;
        if (total < payload.bytes.size()) {
            n = m_calls.read(fd, payload.bytes.data() + total, payload.bytes.size() - total);
        } else {
            // The buffer is full: the file ends here unless it grew since it was measured.
            std::uint8_t more[16'384];
            n = m_calls.read(fd, more, sizeof more);
            if (n > 0) payload.bytes.insert(payload.bytes.end(), more, more + n);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    payload.bytes.resize(total);
    return payload;
}

} // namespace LQBatchRename
