// The update package as the updater takes it in: the feed's signature text and the configured
// public key text (the first two lines of the input), then the package's bytes (a tar, gzipped or
// not). The signature is parsed and checked; the package is unpacked through the unpacker's own
// entry point, which the updater calls only once the signature has verified, so every input
// reaches the unpacking whatever its signature says.
//
// Beyond "no crash": a signature or key that does not decode to its size never verifies; what
// base64 decodes reads back from its encoding; whatever the package holds, nothing is written
// outside the target folder, every link stays inside the package, nothing is writable by others
// or set-id, and the written bytes stay within the limit.

#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "UtilityPackage/Updater/BriscoPackageSignature.h"
#include "UtilityPackage/Updater/SafePackageUnpacker.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

const Utility::UpdatePackageLimits kLimits{.maximumTotalBytes = 1u << 20, .maximumEntryCount = 512};

std::string_view takeLine(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
}

void signatureTexts(std::string_view signature, std::string_view key, std::string_view package) {
    for (const std::string_view text : {signature, key}) {
        if (const auto decoded = Utility::decodeBriscoBase64(text))
            LQFuzz::require(Utility::decodeBriscoBase64(LQBatchRename::Infrastructure::Base64::encode(*decoded)) == decoded,
                            "decoded base64 does not read back from its encoding");
    }
    const auto signatureBytes = Utility::decodeBriscoBase64(signature);
    const auto keyBytes = Utility::decodeBriscoBase64(key);
    const bool verified = Utility::verifyBriscoSignature(package, signature, key);
    if (!keyBytes || keyBytes->size() != 32)
        LQFuzz::require(!Utility::isValidBriscoPublicEDKey(key), "a key that is not 32 bytes was taken");
    if (!signatureBytes || signatureBytes->size() != 64 || !keyBytes || keyBytes->size() != 32)
        LQFuzz::require(!verified, "a signature or key that does not decode to its size verified");
}

// Walks what was unpacked without following links and checks each entry.
void checkUnpacked(const fs::path& top) {
    std::uintmax_t fileBytes = 0;
    for (auto entry = fs::recursive_directory_iterator(top); entry != fs::recursive_directory_iterator(); ++entry) {
        struct stat facts {};
        if (::lstat(entry->path().c_str(), &facts) != 0) LQFuzz::fail("an unpacked entry vanished");
        const fs::path relative = entry->path().lexically_relative(top);
        // A link's own mode means nothing; what it names is checked below.
        if (!S_ISLNK(facts.st_mode))
            LQFuzz::require((facts.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH)) == 0,
                            "an unpacked entry is set-id or writable by others");
        if (S_ISLNK(facts.st_mode)) {
            const fs::path target = fs::read_symlink(entry->path());
            const fs::path resolved = (relative.parent_path() / target).lexically_normal();
            LQFuzz::require(!target.is_absolute() && (resolved.empty() || *resolved.begin() != ".."),
                            "a link leaves the package");
        } else if (S_ISREG(facts.st_mode)) {
            // A hard link's bytes were counted once, at the file it links to.
            if (facts.st_nlink == 1) fileBytes += static_cast<std::uintmax_t>(facts.st_size);
        } else {
            LQFuzz::require(S_ISDIR(facts.st_mode), "an entry that is not a file, folder or link was made");
        }
    }
    LQFuzz::require(fileBytes <= kLimits.maximumTotalBytes, "the package wrote more than its limit");
}

void unpack(std::string_view package) {
    folder().clear();
    const fs::path packageFile = folder().write("package.tar.gz", package);
    const fs::path target = folder().path() / "target";
    const fs::path outside = folder().path() / "outside";
    fs::create_directory(target);
    fs::create_directory(outside);
    const int targetFD = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (targetFD < 0) LQFuzz::fail("cannot open the target folder");
    LQFuzz::Expecting<Utility::UpdatePackageInstallError>::run(
        [&] { Utility::unpackUpdatePackage(packageFile, targetFD, kLimits); });
    ::close(targetFD);

    LQFuzz::require(fs::is_empty(outside), "the package wrote beside its target folder");
    std::size_t names = 0;
    for (const auto& entry : fs::directory_iterator(folder().path())) {
        (void)entry;
        ++names;
    }
    LQFuzz::require(names == 3, "the package wrote into the folder above its target");
    checkUnpacked(target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = LQFuzz::bytesOf(data, size);
    const std::string_view signature = takeLine(input);
    const std::string_view key = takeLine(input);
    signatureTexts(signature, key, input);
    unpack(input);
    return 0;
}
