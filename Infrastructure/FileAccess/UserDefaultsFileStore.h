#pragma once

#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/LQError.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

struct UserDefaultsStoreError : BatchRenameCore::LQError {
    enum class Case { folderUnavailable, readFailed, lockFailed, writeFailed };
    Case kind = Case::readFailed;
    int errnoValue = 0;

    UserDefaultsStoreError(Case k, int error) : kind(k), errnoValue(error) {}
    const char* what() const noexcept override;
    // "folder-unavailable", "read-failed", "lock-failed", "write-failed".
    std::string_view code() const noexcept;
    friend bool operator==(const UserDefaultsStoreError&, const UserDefaultsStoreError&) = default;
};

// One defaults domain kept as one JSON object in one file (key -> stored JSON value).
//
// - Every call looks at the file afresh: a change made by another process or another store over
//   the same file is seen at the next call. The document last read is kept, and a call that finds
//   the same file unchanged since (its device, inode, size and change and modification times)
//   answers from it instead of reading and parsing it again: a start that asks for a dozen
//   settings parses the file once.
// - Writes replace the file atomically: a temporary file (O_EXCL, 0600) in the same folder,
//   written and fsync'd, renamed over the file, then the folder fsync'd. A reader sees the old
//   document or the new one, never a mix.
// - setValue and removeValue hold an advisory lock (flock on "<file>.lock") from the read to the
//   rename, so two processes writing different keys never lose each other's change.
// - A file that is not a JSON object (torn by an outside writer, edited by hand, too large), and
//   any object at the name that is not a regular file (a socket, a FIFO, a folder, a link that
//   is not followed) reads as empty and is kept aside under "<file>.corrupt-<random>" the first
//   time it is met; it is never overwritten. The reset observer is told each time.
// - A symbolic link the user owns that leads (through at most 8 such links) to a regular file is
//   followed: that file is read, and replaced atomically in its own folder; the link stays.
//
// Thread-safe: the lock is taken per call through its own descriptor, which also serialises
// threads of one process.
class UserDefaultsFileStore final : public KeyValueStoring {
public:
    // Files larger than this are treated as corrupt (a defaults document is small).
    static constexpr std::size_t maximumFileBytes = 8u * 1024u * 1024u;

    // `filePath` is absolute; its folder is created (0700) at the first write. Every read and
    // write of the file goes through `calls`.
    UserDefaultsFileStore(std::string filePath, FileSystemCalling& calls);

    // The standard domain: $XDG_CONFIG_HOME/LQBatchRename/defaults.json, with ~/.config when
    // XDG_CONFIG_HOME is unset, empty or relative.
    static std::string standardDomainPath(const std::function<std::optional<std::string>(std::string_view)>& environment);
    static std::string standardDomainPath();
    // An app-group suite shared with helper programs: $XDG_CONFIG_HOME/<groupID>/defaults.json.
    // `groupID` must be one plain path component.
    static std::string suitePath(std::string_view groupID,
                                 const std::function<std::optional<std::string>(std::string_view)>& environment);
    static std::string suitePath(std::string_view groupID);

    const std::string& filePath() const { return m_filePath; }

    // Called, on the calling thread, each time a document that could not be read was set aside
    // (every stored value was lost with it), with the path it was set aside under. Set it before
    // the store is shared.
    void setResetObserver(std::function<void(const std::string& asidePath)> observer);

    std::optional<BatchRenameCore::JSONValue> value(std::string_view key) override;
    void setValue(std::string_view key, const BatchRenameCore::JSONValue& value) override;
    void removeValue(std::string_view key) override;

private:
    struct KnownDocument;
    void mutate(const std::function<bool(BatchRenameCore::JSONObject&)>& change);

    std::string m_filePath;
    std::string m_folder;
    std::string m_name;
    FileSystemCalling& m_calls;
    std::function<void(const std::string& asidePath)> m_onReset;
    std::mutex m_knownMutex;
    std::shared_ptr<const KnownDocument> m_known; // the document last read whole, with its file's stamp
};

} // namespace LQBatchRename::Infrastructure
