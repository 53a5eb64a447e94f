#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Utility {

// Why a package or a key could not be made. what() is the case name; `detail` the system's reason.
struct UpdatePackageBuildError : BatchRenameCore::LQError {
    enum class Case {
        unreadableBuildFolder, // the build folder or an entry below it cannot be read
        unsupportedEntry,      // an entry that is not a file, folder or symbolic link, or one at the
                               // top that takes the manifest's name
        invalidVersion,        // a version text that cannot name an install folder
        invalidKey,            // a private key that is not the base64 text of a 32-byte Ed25519 seed
        writeFailed,           // the package or key file cannot be written
        cryptoFailed,          // the key could not be generated or the package not signed
    };
    Case kind = Case::writeFailed;
    std::string detail;

    UpdatePackageBuildError() = default;
    explicit UpdatePackageBuildError(Case k, std::string d = {}) : kind(k), detail(std::move(d)) {}
    const char* what() const noexcept override;
    friend bool operator==(const UpdatePackageBuildError& a, const UpdatePackageBuildError& b) noexcept {
        return a.kind == b.kind;
    }
};

// An Ed25519 key pair as base64 texts of the raw key bytes: the 32-byte public key (the text the
// application's configuration holds) and the 32-byte private seed (kept by whoever signs packages).
struct UpdatePackageKeyPair {
    std::string publicKey;
    std::string privateKey;
};

struct UpdatePackageSummary {
    std::string edSignature;   // base64 of the 64-byte Ed25519 signature over the package's bytes
    std::uint64_t length = 0;  // the package's length in bytes
};

UpdatePackageKeyPair generateUpdatePackageKeyPair();

// The public key that belongs to a private seed; throws invalidKey.
std::string updatePackagePublicKey(std::string_view privateKey);

// Writes a tar.gz of everything below `buildFolder` (names relative to it, in sorted order; files,
// folders and symbolic links; permission bits kept, owners and times not) to `packageFile`, through
// a temporary file in the same folder that is renamed into place. The first entry is the package's
// manifest naming `version` (UpdatePackageManifest.h), so the signature binds the version; the
// version must be one the installer accepts as a folder name (invalidVersion otherwise).
void writeUpdatePackage(const std::filesystem::path& buildFolder, const std::filesystem::path& packageFile,
                        const std::string& version);

// Signs the bytes of `packageFile` with the private seed; answers the signature and the length.
UpdatePackageSummary signUpdatePackage(const std::filesystem::path& packageFile, std::string_view privateKey);

} // namespace Utility
