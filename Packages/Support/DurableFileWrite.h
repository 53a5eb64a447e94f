#pragma once

#include "Packages/Support/FileSystemCalling.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace LQBatchRename::Infrastructure {

// How a durable write is made; the defaults replace the target with a private file.
struct DurableWriteOptions {
    // The file's mode, set exactly (the umask does not narrow it) unless `exactMode` is false.
    mode_t mode = 0600;
    bool exactMode = true;
    // Flags of the final rename: 0 replaces the target, RENAME_NOREPLACE refuses an existing one.
    unsigned renameFlags = 0;
    // Whether the folder is synced after the rename. A caller that writes several files into one
    // folder may sync it once after the last.
    bool syncFolder = true;
    // Called with the new temporary file's descriptor before anything is written; what it returns
    // is kept until the temporary file is renamed or removed (e.g. a lock that keeps a sweep of
    // leftovers away from a file being written).
    std::function<std::shared_ptr<void>(int fd)> holdTemporary;
    // The temporary file's name is this prefix and 32 random hex digits when it is not empty (a
    // form another part of the program looks for), else durableWriteTemporaryName(name).
    std::string temporaryPrefix;
};

// A durable write that failed: the step and the errno behind it. Before the rename has happened
// nothing of the write is left (the temporary file is removed) and the target is as it was; a
// failed folder sync (`Step::syncFolder`) comes after the rename: the new bytes are at the name,
// but the name may not survive a crash.
class DurableWriteError : public std::system_error {
public:
    enum class Step { openFolder, createTemporary, write, syncFile, close, rename, syncFolder };

    DurableWriteError(Step step, int error);

    Step step() const noexcept { return m_step; }
    int error() const noexcept { return code().value(); }
    // Whether the new bytes are at the target name (only a failed folder sync leaves them there).
    bool landed() const noexcept { return m_step == Step::syncFolder; }

private:
    Step m_step;
};

// Writes `bytes` under `name` in the open folder `folderFD` so that readers (in this process or
// another) see the old file or the new one, never a part of it: a new temporary file beside it
// (durableWriteTemporaryName), written in full and synced, closed, renamed onto `name`, then the
// folder synced. Throws DurableWriteError.
void writeFileDurably(FileSystemCalling& calls, int folderFD, const std::string& name, std::string_view bytes,
                      const DurableWriteOptions& options = {});

// The same for bytes made while they are written: `produce` hands them to its argument piece by
// piece, so that a large file is never held whole. A piece that cannot be written ends the write
// (DurableWriteError, Step::write); when `produce` throws, the temporary file is removed and its
// error propagates.
using DurableWritePieces = std::function<void(const std::function<void(std::string_view)>& write)>;
void writeFileDurably(FileSystemCalling& calls, int folderFD, const std::string& name, const DurableWritePieces& produce,
                      const DurableWriteOptions& options = {});

// The same for an absolute `path`, whose folder must exist.
void writeFileDurably(FileSystemCalling& calls, const std::string& path, std::string_view bytes,
                      const DurableWriteOptions& options = {});
void writeFileDurably(FileSystemCalling& calls, const std::string& path, const DurableWritePieces& produce,
                      const DurableWriteOptions& options = {});

// The name of a durable write's temporary file for `name`: hidden, "." + name + ".tmp-" and 16
// random hex digits.
std::string durableWriteTemporaryName(std::string_view name);

// The target a name of the durableWriteTemporaryName form was made for; nothing for any other name.
std::optional<std::string_view> durableWriteTarget(std::string_view temporaryName);

} // namespace LQBatchRename::Infrastructure
