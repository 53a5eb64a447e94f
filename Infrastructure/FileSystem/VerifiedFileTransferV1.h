#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename::Infrastructure {

// The verified copy's own failures.
struct FileTransferCopyErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        copyFailed,                    // a system step failed: `copyCode` and `rawErrno`
        targetOccupied,                // "target-occupied"
        destinationParentMissing,      // "target-parent-missing"
        destinationVolumeUnverifiable, // "target-volume-unverifiable"
        sourceIdentityChanged,         // "source-identity-changed"
        sourceContentChanged,          // "source-content-changed"
        stagingVolumeChanged,          // "copy-staging-volume-changed"
        stagedContentChanged,          // "copy-staging-content-changed"
        finalVolumeChanged,            // "copy-final-volume-changed"
        finalContentChanged,           // "copy-final-content-changed"
        permissionDenied,              // "rename-permission-denied"
        readOnlyVolume,                // "rename-read-only-volume"
        diskFull,                      // "insufficient-space"
        sourceHoldsSpecialFile,        // "source-holds-special-file": a pipe, socket or device in the tree
    };
    Case kind = Case::copyFailed;
    std::string copyCode;                 // copyFailed only
    std::optional<std::int32_t> rawErrno; // copyFailed only

    FileTransferCopyErrorV1() = default;
    explicit FileTransferCopyErrorV1(Case k) : kind(k) {}
    static FileTransferCopyErrorV1 copyFailed(std::string code, std::optional<std::int32_t> rawErrno);

    std::string code() const;
    const char* what() const noexcept override;
    friend bool operator==(const FileTransferCopyErrorV1&, const FileTransferCopyErrorV1&) = default;
};

// A no-overwrite move into a destination folder that did not report `moved`; thrown by the
// execution adapters so that the move's refusal is coded like a copy's.
struct FileTransferEffectErrorV1 : BatchRenameCore::LQError {
    NoOverwriteMoveOutcome outcome;

    explicit FileTransferEffectErrorV1(NoOverwriteMoveOutcome o) : outcome(std::move(o)) {}
    const char* what() const noexcept override { return "fileTransferEffect"; }
    friend bool operator==(const FileTransferEffectErrorV1&, const FileTransferEffectErrorV1&) = default;
};

// The stable code of an error met by a copy or a move into a folder: the code of a
// FileTransferCopyErrorV1; for a FileTransferEffectErrorV1 the transfer code of its outcome
// (NoOverwriteMoveNames); the errno table for a std::system_error; "name-not-valid-utf8" for a name that is not UTF-8; else
// "filesystem-effect-failed".
namespace FileTransferFailureCodeV1 {
std::string code(const std::exception& error);
// The errno table of the copy: EPERM/EACCES "rename-permission-denied", EEXIST "target-occupied",
// ENOSPC/EDQUOT "insufficient-space", EROFS "rename-read-only-volume", the rest as the
// no-overwrite move names them.
std::string code(std::int32_t errnoValue);
} // namespace FileTransferFailureCodeV1

// Where a copy got to. `published` turns true the moment the copy lies under the target name;
// from then on the copy stays there whatever fails later.
struct FileTransferProgressV1 {
    std::string stage = "destination-preflight";
    bool published = false;
    // The identity read at the target once published (from "verify-final-volume" on).
    std::optional<StableFileIdentity> publishedIdentity;
};

// Copies one file or folder tree under a new name into a folder, never replacing anything and
// never showing a half-written copy under the target name.
//
// A tree is copied only when it holds nothing but folders, regular files and symbolic links:
// one that holds a named pipe, a socket or a device is refused while the destination is
// checked, before anything is written (sourceHoldsSpecialFile).
//
// The copy is made under a hidden staging name in the target's folder: the source is opened
// with O_NOFOLLOW, every file is created with O_CREAT|O_EXCL|O_NOFOLLOW and filled by cloning
// (FICLONE), else copy_file_range, else read/write; folders are made with mkdirat, symbolic
// links are copied as links; owner (where permitted), mode, extended attributes and times are
// carried over. Then the staging copy is synced, the source's identity and content and the
// staging copy's volume and content are verified, the copy is published with
// renameat2(RENAME_NOREPLACE) — never a plain rename — the folder is synced and the copy is
// verified again at its final place. A staging copy that was not published is removed through
// folder descriptors; a published one is never removed. Birth (creation) time cannot be set on
// Linux, so the copy has its own; every other time is carried over.
//
// Log lines (subsystem "com.qm.lqbatchrename", category "FileTransfer") name the request in lower
// case and the item only by its 16-digit hash: "copy requested", "copy started", one "copy phase"
// per stage, then "copy committed", or "copy failed" (error level) after the failure-context
// line, and "copy cleanup succeeded"/"copy cleanup failed" when a staging copy was removed or
// could not be.
//
// Stages, in order: "destination-preflight", "coordinate-read-and-copy-staging", "sync-staging",
// "verify-source-identity", "verify-source-content", "verify-staging-volume",
// "verify-staging-content", "publish-exclusive-rename", "sync-target-directory",
// "verify-final-volume", "verify-final-content".
class VerifiedFileTransferV1 {
public:
    explicit VerifiedFileTransferV1(std::shared_ptr<const FileIdentityReading> identityReader,
                                    FileSystemCalling& calls);

    enum class LogLevel { standard, error };
    using LogSink = std::function<void(LogLevel level, const std::string& line)>;
    // Replaces the process-wide sink of the log lines and answers the previous one; an empty sink
    // restores the default (the system log).
    static LogSink installLogSink(LogSink sink);

    // Returns the identity read at `target` only when the copy is published and verified there. Otherwise throws the
    // error that stopped it: a FileTransferCopyErrorV1, or the identity reader's or a digest's
    // error unchanged. Each failure writes one failure-context line (mode "copy-to-folder").
    // `progress`, when given, tells how far the copy got, also when it throws.
    StableFileIdentity copy(const std::string& source, const std::string& target, const StableFileIdentity& expectedSourceIdentity,
              const BatchRenameCore::DigestV1& expectedContentDigest, bool isDirectory,
              const BatchRenameCore::UUID& requestID, const std::string& itemID,
              FileTransferProgressV1* progress = nullptr) const;

    static constexpr const char* stagingPrefix = ".lqbatchrename-staging-";

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
