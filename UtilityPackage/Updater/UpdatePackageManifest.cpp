/*
 * Makes and reads the small JSON record that names a package's version. Reading opens the tar.gz,
 * takes its first entry alone and checks name, type and declared size before the content is read
 * and parsed. Each failed check answers nullopt, so a caller cannot tell an unreadable package
 * from one without a manifest.
 */
#include "UtilityPackage/Updater/UpdatePackageManifest.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONValue.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <exception>
#include <memory>

namespace Utility {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

} // namespace

std::string updatePackageManifestText(std::string_view version) {
    return BatchRenameCore::encodeCanonicalJSON(
        BatchRenameCore::JSONValue(BatchRenameCore::JSONObject{{"version", BatchRenameCore::JSONValue(std::string(version))}}));
}

std::optional<std::string> readUpdatePackageManifestVersion(const std::filesystem::path& packageFile) {
    // The deleter frees the reader on each of the early returns below.
    const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) return std::nullopt;
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), packageFile.c_str(), 16 * 1024) != ARCHIVE_OK) return std::nullopt;
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) return std::nullopt;
    const char* rawName = archive_entry_pathname(entry);
    // A hard link in a tar can report the regular file type, so it is ruled out separately.
    if (rawName == nullptr || archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) != AE_IFREG)
        return std::nullopt;
    std::string_view name(rawName);
    if (name.starts_with("./")) name.remove_prefix(2);
    if (name != kUpdatePackageManifestName) return std::nullopt;
    if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) < 0 ||
        static_cast<std::size_t>(archive_entry_size(entry)) > kUpdatePackageManifestMaximumBytes)
        return std::nullopt;

    std::string bytes;
    std::array<char, 1024> buffer{};
    for (;;) {
        const la_ssize_t count = archive_read_data(reader.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        // The limit is applied again to the bytes really read: after four full reads of 1024 the
        // text holds 4096, and one more byte is refused.
        if (count < 0 || bytes.size() + static_cast<std::size_t>(count) > kUpdatePackageManifestMaximumBytes)
            return std::nullopt;
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // A parser exception becomes the same empty answer as a missing or non-string version.
    try {
        const BatchRenameCore::JSONValue document =
            BatchRenameCore::parseJSON(bytes, {.maxBytes = kUpdatePackageManifestMaximumBytes, .maxDepth = 2});
        const auto* members = document.ifObject();
        if (members == nullptr) return std::nullopt;
        const auto version = members->find("version");
        if (version == members->end()) return std::nullopt;
        const std::string* text = version->second.ifString();
        if (text == nullptr || text->empty()) return std::nullopt;
        return *text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Utility
