#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// A name on disk that is not valid UTF-8. Such names are refused, never rewritten.
struct FileNameEncodingError : BatchRenameCore::LQError {
    static constexpr std::string_view code = "name-not-valid-utf8";
    const char* what() const noexcept override { return "nameNotValidUTF8"; }
    friend bool operator==(const FileNameEncodingError&, const FileNameEncodingError&) = default;
};

// The SHA-256 of a regular file's bytes, read in pieces of 1 MiB. The last component of `path`
// must not be a symbolic link (ELOOP) and must be a regular file (EISDIR for a folder, EINVAL
// for anything else). Errors of the system are std::system_error with the errno.
namespace LinuxFileContentDigestV1 {
BatchRenameCore::DigestV1 digest(const std::string& path, FileSystemCalling& calls);
// The same for an open descriptor, read from its current position.
BatchRenameCore::DigestV1 digestOpenFile(int fd, FileSystemCalling& calls);
} // namespace LinuxFileContentDigestV1

// One SHA-256 over the description of a whole folder tree, so that equal trees at different
// places have equal digests. Each item gives one record ("d|0|" for the root; "d|n|rel",
// "f|n|rel|<file digest>", "l|n|rel|<link text>", "o|n|rel|<type>" where n is the UTF-8 length of
// the relative path); the records are sorted by the code points of their canonically composed
// forms and joined with NUL. Symbolic links are recorded, never followed; desktop metadata noise
// (".DS_Store", ".localized", "._*") is left out together with everything below it.
//
// The root must be a folder, not a link to one: ENOENT when nothing is there, ENOTDIR otherwise.
// Any item that cannot be read ends the digest with its error; a name that is not UTF-8 with
// FileNameEncodingError. The walk holds a bounded number of descriptors however deep the tree
// (FolderDescent): a folder moved while the walk is below it ends the digest with ESTALE.
namespace LinuxDirectoryContentDigestV1 {
BatchRenameCore::DigestV1 digest(const std::string& path, FileSystemCalling& calls);
// The same for the folder `name` of the open folder `directoryFD`, never resolved by path. When
// `leftOut` is given it receives the number of entries the digest left out as noise (each
// counted once, with nothing below it): on Linux these are ordinary files of the user, which a
// caller about to remove the tree must not take as covered by the digest.
BatchRenameCore::DigestV1 digestAt(int directoryFD, const std::string& name, FileSystemCalling& calls,
                                   std::size_t* leftOut = nullptr);
// True when a component of the relative path is ".DS_Store" or ".localized" or starts with "._".
bool isFinderMetadataNoise(std::string_view relativePath);
} // namespace LinuxDirectoryContentDigestV1

} // namespace LQBatchRename::Infrastructure
