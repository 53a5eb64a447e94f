/*
 * Builds, signs and makes keys for update packages. writeUpdatePackage checks the version and the
 * folder, lists the tree in sorted order, and streams a gzip-compressed tar, manifest first,
 * through libarchive into a durable file write. signUpdatePackage then signs the finished file's
 * bytes with Ed25519, so it has to run after the package is complete. Keys and signatures travel
 * as base64 text, and a private key is the text of its 32-byte seed. Failures found here are
 * thrown as UpdatePackageBuildError.
 */
#include "UtilityPackage/Updater/UpdatePackageBuilder.h"

#include "Packages/Support/CaseText.h"
#include "Packages/Support/DurableFileWrite.h"

#include "UtilityPackage/Updater/UpdatePackageManifest.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Utility {
namespace {

namespace fs = std::filesystem;
using UpdatePackageBuilderCase = UpdatePackageBuildError::Case;

[[noreturn]] void updatePackageBuilderFail(UpdatePackageBuilderCase kind, std::string detail = {}) { throw UpdatePackageBuildError(kind, std::move(detail)); }

// Base64 needs 4 characters for each started group of 3 bytes: 32 bytes give 44 characters and 64
// bytes give 88.
std::string encodeBase64(const unsigned char* bytes, std::size_t count) {
    std::string text(4 * ((count + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a terminating zero after the text, which falls on the string's
    // own terminator, so the size needs no extra byte.
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.resize(static_cast<std::size_t>(std::max(written, 0)));
    return text;
}

// Spaces and line ends around the text are dropped, so a key read from a file with a final newline
// works. An empty result stands for text that cannot be decoded.
std::vector<unsigned char> decodeBase64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    // Also guarantees at least 4 characters for the look at the last two further down.
    if (text.empty() || text.size() % 4 != 0) return {};
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is taken off for each "=".
    // A key text of 44 characters decodes to 33 bytes and ends with one "=", which leaves 32.
    std::size_t length = static_cast<std::size_t>(decoded);
    if (text.back() == '=') --length;
    if (text[text.size() - 2] == '=') --length;
    bytes.resize(length);
    return bytes;
}

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPointer privateKeyFrom(std::string_view text) {
    const std::vector<unsigned char> seed = decodeBase64(text);
    // Catches undecodable text as well, because that arrives as an empty vector.
    if (seed.size() != 32) updatePackageBuilderFail(UpdatePackageBuilderCase::invalidKey, "expected the base64 text of 32 bytes");
    KeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    if (!key) updatePackageBuilderFail(UpdatePackageBuilderCase::invalidKey);
    return key;
}

std::string publicKeyText(EVP_PKEY* key) {
    std::array<unsigned char, 32> raw{};
    std::size_t length = raw.size();
    // `length` goes in as the room available and comes back as the bytes written; anything but 32
    // is treated as a failure.
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) updatePackageBuilderFail(UpdatePackageBuilderCase::cryptoFailed);
    return encodeBase64(raw.data(), raw.size());
}

struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive's output: the bytes go to the durable write's stream. A failure is handed to
// libarchive as its error, never thrown through it.
la_ssize_t updatePackageBuilderWrite(archive* writer, void* write, const void* buffer, size_t length) {
    try {
        (*static_cast<const std::function<void(std::string_view)>*>(write))(
            std::string_view(static_cast<const char*>(buffer), length));
        // The stream function either takes the whole block or throws, so a partial count is never
        // reported.
        return static_cast<la_ssize_t>(length);
    } catch (...) {
        // EIO stands in when the failure left no errno, so that libarchive still gets a nonzero
        // error number.
        const int error = errno != 0 ? errno : EIO;
        archive_set_error(writer, error, "write: %s", std::strerror(error));
    }
    // A negative count tells libarchive that the write failed, and the text set above then comes
    // back through archive_error_string.
    return -1;
}

void addEntry(archive* writer, const fs::path& folder, const fs::path& relative) {
    const fs::path full = folder / relative;
    struct stat st {};
    // lstat describes a link itself instead of the file it points to, so links are packed as
    // links.
    if (::lstat(full.c_str(), &st) != 0) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, full.string() + ": " + std::strerror(errno));
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), relative.generic_string().c_str());
    // Drops the write bits for group and others and the set-id and sticky bits: 0775 becomes 0755
    // and 0666 becomes 0644.
    archive_entry_set_perm(entry.get(), st.st_mode & 0755);
    archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
    std::string target;
    if (S_ISDIR(st.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (S_ISREG(st.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The tar header comes before the data and carries the size, so it is fixed here from the
        // lstat result.
        archive_entry_set_size(entry.get(), st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        target = fs::read_symlink(full, error).string();
        if (error) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, full.string() + ": " + error.message());
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), target.c_str());
    } else {
        // Sockets, FIFOs and devices stop the build; the unpacker would refuse them as well.
        updatePackageBuilderFail(UpdatePackageBuilderCase::unsupportedEntry, full.string());
    }
    // Warnings count as failures too, so an entry that libarchive could store only in part does
    // not get into a package unnoticed.
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, archive_error_string(writer));
    if (!S_ISREG(st.st_mode)) return;
    std::ifstream input(full, std::ios::binary);
    if (!input) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, full.string());
    std::array<char, 64 * 1024> buffer{};
    // The last read usually comes up short and ends the loop, but gcount still holds its bytes: a
    // file of 70,000 bytes is written as 65,536 and then 4,464.
    while (input) {
        input.read(buffer.data(), buffer.size());
        const std::streamsize count = input.gcount();
        // libarchive takes no more than the size in the header, so a file that grew after lstat
        // shows up here as a short count.
        if (count > 0 && archive_write_data(writer, buffer.data(), static_cast<std::size_t>(count)) != count)
            updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, archive_error_string(writer));
    }
    // Reaching the end sets only eof and fail; bad means a real read error.
    if (input.bad()) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, full.string());
}

// Written straight from memory, so the manifest never has to exist in the build folder.
void addManifest(archive* writer, const std::string& version) {
    const std::string text = updatePackageManifestText(version);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), std::string(kUpdatePackageManifestName).c_str());
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(text.size()));
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK ||
        archive_write_data(writer, text.data(), text.size()) != static_cast<la_ssize_t>(text.size()))
        updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, archive_error_string(writer));
}

} // namespace

namespace {

constexpr std::array kUpdatePackageBuildErrorNames{
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::unreadableBuildFolder, "unreadableBuildFolder"},
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::unsupportedEntry, "unsupportedEntry"},
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::invalidVersion, "invalidVersion"},
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::invalidKey, "invalidKey"},
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::writeFailed, "writeFailed"},
    BatchRenameCore::CaseText{UpdatePackageBuildError::Case::cryptoFailed, "cryptoFailed"},
};
// Checked while compiling, because what() depends on this table to name a case.
static_assert(BatchRenameCore::hasEachCaseOnce(kUpdatePackageBuildErrorNames));

} // namespace

const char* UpdatePackageBuildError::what() const noexcept {
    return BatchRenameCore::caseText(kUpdatePackageBuildErrorNames, kind, "UpdatePackageBuildError").data();
}

UpdatePackageKeyPair generateUpdatePackageKeyPair() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    // The order is fixed: context, init, then generation. The chain stops at the first step that
    // fails.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1)
        updatePackageBuilderFail(UpdatePackageBuilderCase::cryptoFailed, "key generation");
    // Takes ownership at once, so the throws below do not leak the key.
    const KeyPointer key(raw, &EVP_PKEY_free);
    std::array<unsigned char, 32> seed{};
    std::size_t length = seed.size();
    // For Ed25519 the raw private key is the 32-byte seed, the same form that privateKeyFrom reads
    // back.
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &length) != 1 || length != seed.size())
        updatePackageBuilderFail(UpdatePackageBuilderCase::cryptoFailed, "private key");
    // Both texts are made before the seed buffer is cleared.
    UpdatePackageKeyPair pair{publicKeyText(key.get()), encodeBase64(seed.data(), seed.size())};
    std::fill(seed.begin(), seed.end(), 0);
    return pair;
}

// The public key follows from the seed, so the pair can be restored from the private text alone.
std::string updatePackagePublicKey(std::string_view privateKey) {
    const KeyPointer key = privateKeyFrom(privateKey);
    return publicKeyText(key.get());
}

void writeUpdatePackage(const fs::path& buildFolder, const fs::path& packageFile, const std::string& version) {
    try {
        // The version has to come through the installer's own cleaning unchanged; a name it would
        // alter or reject is refused now, instead of later at installation.
        if (VersionedUpdateInstaller::sanitizedVersionName(version) != version) updatePackageBuilderFail(UpdatePackageBuilderCase::invalidVersion, version);
    } catch (const UpdatePackageInstallError&) {
        updatePackageBuilderFail(UpdatePackageBuilderCase::invalidVersion, version);
    }
    std::error_code error;
    if (!fs::is_directory(buildFolder, error)) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, buildFolder.string());
    std::vector<fs::path> entries;
    // With no options set, a link to a folder is listed but not entered. An error ends the loop
    // and is reported after it, so a partial list is never packed.
    for (fs::recursive_directory_iterator it(buildFolder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        // Names are stored relative to the build folder: for /build, the file /build/bin/app
        // becomes bin/app.
        entries.push_back(it->path().lexically_relative(buildFolder));
    }
    if (error) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, error.message());
    // Paths compare component by component, so a folder comes before its contents, and the order
    // does not depend on how the file system lists them.
    std::sort(entries.begin(), entries.end());
    // addManifest writes this name itself. A second entry with it would make the unpacker refuse
    // the package as a duplicate.
    if (std::find(entries.begin(), entries.end(), fs::path(kUpdatePackageManifestName)) != entries.end())
        updatePackageBuilderFail(UpdatePackageBuilderCase::unsupportedEntry, "the build folder holds " + std::string(kUpdatePackageManifestName));

    // The archive is streamed into a durable write: the package appears whole under its name or
    // not at all, and a failed sync of its folder is reported.
    const auto archiveInto = [&](const std::function<void(std::string_view)>& write) {
        // Lives inside the lambda, so it is freed while `write` still exists; libarchive holds a
        // pointer to that function.
        std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
        if (!writer) updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, "archive_write_new");
        archive_write_add_filter_gzip(writer.get());
        archive_write_set_format_pax_restricted(writer.get());
        // No padding after the last block: the package is a file.
        archive_write_set_bytes_in_last_block(writer.get(), 1);
        // libarchive takes a plain void pointer, hence the const_cast; the callback turns it back
        // into a const pointer and does not modify the function.
        if (archive_write_open2(writer.get(), const_cast<std::function<void(std::string_view)>*>(&write), nullptr, &updatePackageBuilderWrite, nullptr, nullptr) != ARCHIVE_OK)
            updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, archive_error_string(writer.get()));
        addManifest(writer.get(), version);
        for (const fs::path& entry : entries) addEntry(writer.get(), buildFolder, entry);
        // Closing writes out the data still buffered and the end of the archive, so an error may
        // appear only here. The destructor could not report it.
        if (archive_write_close(writer.get()) != ARCHIVE_OK)
            updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, archive_error_string(writer.get()));
    };
    LQBatchRename::Infrastructure::DurableWriteOptions options;
    options.mode = 0644;
    try {
        // The target is passed as an absolute path without "." or ".." parts, whatever form the
        // caller gave.
        LQBatchRename::Infrastructure::writeFileDurably(LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(),
                                                        fs::absolute(packageFile).lexically_normal().string(),
                                                        archiveInto, options);
    } catch (const LQBatchRename::Infrastructure::DurableWriteError& error) {
        updatePackageBuilderFail(UpdatePackageBuilderCase::writeFailed, error.what());
    }
}

// Signs the file as it is on disk, so a later change to even one byte makes the signature invalid.
UpdatePackageSummary signUpdatePackage(const fs::path& packageFile, std::string_view privateKey) {
    const KeyPointer key = privateKeyFrom(privateKey);
    std::ifstream input(packageFile, std::ios::binary);
    if (!input) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, packageFile.string());
    // Ed25519 in OpenSSL signs in a single call over the whole message, so the package is read
    // into memory completely. The extra parentheses keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (input.bad()) updatePackageBuilderFail(UpdatePackageBuilderCase::unreadableBuildFolder, packageFile.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<unsigned char, 64> signature{};
    std::size_t length = signature.size();
    // No digest is named, because Ed25519 includes its own hashing and OpenSSL expects null here.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size()) != 1 ||
        length != signature.size())
        updatePackageBuilderFail(UpdatePackageBuilderCase::cryptoFailed, "signing");
    // The size is that of the bytes just signed rather than a second look at the file, so size and
    // signature describe the same content.
    return UpdatePackageSummary{encodeBase64(signature.data(), signature.size()), bytes.size()};
}

} // namespace Utility
