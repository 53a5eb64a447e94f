/*
 * Describes an update package as a list of plain entries and turns that list into a real archive.
 * A test builds entries with the factories in PackageEntry, hands them to writePackage, which
 * writes a gzip-compressed pax tar in the order given, and passes that file to the code under
 * test. Nothing here checks a path or a link target, so entries that an installer must refuse can
 * be written too. treeListing and readText then read back what the operation left on disk.
 */
#pragma once

// Update packages made entry by entry for tests, hostile ones included, and a listing of a folder
// tree that shows anything a failed installation left behind.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace LQBatchRename::TestSupport {

struct PackageEntry {
    // The kind decides which other fields writePackage reads: content counts for a file only,
    // target for the two link kinds only.
    enum class Kind { file, folder, symbolicLink, hardLink, fifo, characterDevice };
    std::string path;
    Kind kind = Kind::file;
    std::string content;   // a file's bytes
    std::string target;    // a link's target
    unsigned mode = 0644;

    static PackageEntry file(std::string path, std::string content, unsigned mode = 0644) {
        return {std::move(path), Kind::file, std::move(content), {}, mode};
    }
    static PackageEntry folder(std::string path) { return {std::move(path), Kind::folder, {}, {}, 0755}; }
    static PackageEntry symbolicLink(std::string path, std::string target) {
        return {std::move(path), Kind::symbolicLink, {}, std::move(target), 0777};
    }
    static PackageEntry hardLink(std::string path, std::string target) {
        return {std::move(path), Kind::hardLink, {}, std::move(target), 0644};
    }
    static PackageEntry special(std::string path, Kind kind) { return {std::move(path), kind, {}, {}, 0644}; }
};

// Entries are written exactly in list order, so a test can place a link before its target or
// repeat a path. Throws only when the output file cannot be opened; its folder must already exist.
inline void writePackage(const std::filesystem::path& file, const std::vector<PackageEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw std::runtime_error("cannot write the test package");
    }
    for (const PackageEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case PackageEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size is part of the tar header, so it has to be known before the header is
            // written and the bytes follow.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case PackageEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case PackageEntry::Kind::symbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.c_str());
            break;
        case PackageEntry::Kind::hardLink:
            // A tar hard link is a regular-file entry that names an earlier path and carries no
            // bytes, hence the size of 0.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.target.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case PackageEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        case PackageEntry::Kind::characterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 3);
            break;
        }
        archive_write_header(writer, entry);
        if (item.kind == PackageEntry::Kind::file && !item.content.empty())
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// Every path below `folder` (relative, links not followed), so that two listings taken before and
// after an operation show what it added or left.
inline std::set<std::string> treeListing(const std::filesystem::path& folder) {
    std::set<std::string> paths;
    std::error_code error;
    // The error_code overloads keep a missing folder from throwing: the loop does not run and the
    // listing is empty.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        paths.insert(it->path().lexically_relative(folder).string());
    return paths;
}

// Reads in binary, so the length equals the file's size. A file that cannot be opened gives an
// empty string, the same as an empty file.
inline std::string readText(const std::filesystem::path& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

} // namespace LQBatchRename::TestSupport
