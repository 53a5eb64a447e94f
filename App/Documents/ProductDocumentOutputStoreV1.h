#pragma once

// Where extraction documents meet the disk. The store remembers the output folders the user
// authorized (each held open as a directory descriptor, with its identity and the path it was
// chosen at, under a grant identifier), hands out one-shot journal authorizations for writing
// into them, writes each document as a new file without ever replacing anything, remembers
// every document it wrote, and reads such a document back for verification.
//
// Writing goes through a hidden temporary file in the output folder
// (".lqbatchrename-export-" plus a lower-case UUID, created O_EXCL|O_NOFOLLOW, mode 0644 less
// the umask), which is synced and then published under the output name with
// renameat2(RENAME_NOREPLACE); the folder is synced after. Any failure removes the temporary
// file, so a failed export leaves nothing under the user's name. Reading back opens the file
// with O_NOFOLLOW and reads it with read(2).
//
// All state is in memory and lives as long as the store; nothing is ever removed from it.
// One lock guards the tables and is held only for lookups and updates, never during file work.
//
// Errors: the store's own refusals are DocumentAdapterErrorV1 unauthorizedTarget,
// outputNotJournalOwned and invalidOutputName; everything the system refuses is a
// std::system_error of the system category carrying the errno (EEXIST, ENOSPC, EACCES, EROFS,
// ENOENT, ...), whose what() is the system's own text.

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
}

class ProductDocumentOutputStoreV1 final : public DocumentOutputAuthorizingV1,
                                           public DocumentOutputPersistingV1,
                                           public DocumentOutputReadingV1 {
public:
    // The identity of a folder: its device and its inode, as text. Two identities match when the
    // volume is equal and every identifier both sides have is equal.
    struct DirectoryIdentity {
        std::string volume;
        std::optional<std::string> resource;
        std::optional<std::string> document;
        bool matches(const DirectoryIdentity& current) const;
        friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
    };

    // The state of one authorization handed out.
    struct JournalState {
        enum class Case { authorized, writing, committed, failed };
        Case kind = Case::authorized;
        std::string grantID;
        std::string outputIdentity; // committed only
        friend bool operator==(const JournalState&, const JournalState&) = default;
    };

    // The store over `calls`; `calls` must outlive the store.
    explicit ProductDocumentOutputStoreV1(Infrastructure::FileSystemCalling& calls);
    ~ProductDocumentOutputStoreV1() override;
    ProductDocumentOutputStoreV1(const ProductDocumentOutputStoreV1&) = delete;
    ProductDocumentOutputStoreV1& operator=(const ProductDocumentOutputStoreV1&) = delete;

    // Opens the folder at `folderPath` (made absolute, "." and ".." resolved lexically; a symbolic
    // link to a folder is followed) and answers a new grant identifier. Throws unauthorizedTarget
    // for something that is not a folder, the system's error when it cannot be opened.
    std::string registerAuthorizedDirectory(const std::string& folderPath);

    // A grant for the subfolder `name` of the parent grant's folder; the subfolder is neither
    // looked at nor created here. Throws unauthorizedTarget for an unsafe name, an unknown
    // parent, or a parent that is itself a subfolder grant.
    std::string registerOutputSubdirectory(const std::string& name, const std::string& parentGrantID);

    // A new one-shot journal entry for the grant; unauthorizedTarget for an unknown grant.
    DocumentOutputAuthorizationV1 authorization(const std::string& targetGrantID) override;

    // Writes the document as a new file named `request.outputName` in the grant's output folder.
    // Refusals, in order: noOverwrite false (unauthorizedTarget, nothing changes); an entry that
    // is not `authorized` for this grant (outputNotJournalOwned, nothing changes); then, with the
    // entry failed: a name that leaves the folder (unauthorizedTarget) or breaks the file-name
    // rules (invalidOutputName), a folder that is gone (ENOENT) or whose chosen path now holds a
    // different folder or a link to one (unauthorizedTarget), a subfolder that is a file or a
    // link (unauthorizedTarget), and every error of creating, writing, syncing or publishing
    // (an existing name gives EEXIST and is left untouched).
    PersistedDocumentV1 persist(const DocumentPersistRequestV1& request) override;

    // The bytes on disk now of a document this store wrote, with the digest recorded when it was
    // written. outputNotJournalOwned for an identity the store never committed or when its
    // subfolder is gone; the system's error when the file cannot be read.
    PersistedDocumentPayloadV1 readPersistedDocument(const std::string& outputIdentity) override;

    // Not empty, no white space or line break at either end, not "." or "..", no "/", no NUL, no
    // line break, at most 255 bytes of UTF-8.
    static bool isSafeOutputSubdirectoryName(std::string_view name);
    // The file-name rules an output name must keep: UTF-8, no "/", no NUL, no line break (LF, CR,
    // U+0085, U+2028, U+2029), no leading ".", at most 255 bytes, not empty.
    static bool isValidOutputFileName(std::string_view name);

    // The journal entry of an authorization, for tests and diagnostics.
    std::optional<JournalState> journalState(const std::string& journalEntryID) const;

    // Told, with the folder's descriptor, before a temporary file is made in it, and given back
    // what it answered once the file is gone again (published or removed), so that a file a crash
    // leaves behind can be found at the next start. Set once, before the first document.
    struct PartialFileWatch {
        std::function<std::optional<std::string>(int directoryFD)> begin;
        std::function<void(const std::string& note)> end;
    };
    void setPartialFileWatch(PartialFileWatch watch) { m_partialFileWatch = std::move(watch); }

    // The prefix of the temporary files the store writes through.
    static constexpr std::string_view temporaryFilePrefix = ".lqbatchrename-export-";

private:
    struct DirectoryHandle;
    struct Grant {
        std::shared_ptr<const DirectoryHandle> folder;
        std::optional<std::string> outputSubdirectoryName;
    };
    struct OutputRecord {
        std::string outputName;
        std::string grantID;
        Infrastructure::ExtractionOutputFormat format;
        std::string contentDigest;
        std::string journalEntryID;
    };
    class OpenDirectory;

    OpenDirectory openOutputDirectory(const Grant& grant, bool createIfNeeded) const;
    void writeExclusively(int directoryFD, const std::string& outputName, const std::vector<std::uint8_t>& bytes) const;
    void setJournal(const std::string& journalEntryID, JournalState state);

    Infrastructure::FileSystemCalling& m_calls;
    mutable std::mutex m_lock;
    std::map<std::string, Grant> m_grants;
    std::map<std::string, JournalState> m_journal;
    std::map<std::string, OutputRecord> m_outputs;
    PartialFileWatch m_partialFileWatch;
};

} // namespace LQBatchRename
