/*
 * Turns one update item into an RSS feed and stores it in a folder, returning the file's URL. The
 * item is validated first, then the folder is created, the text is built and checked, and last the
 * file is written through the folder's open descriptor. The text is built twice: once without
 * release notes to learn how many bytes remain under the size limit, then again with the notes cut
 * to that budget. File-system work goes through the injected calls, and one write leaves nothing
 * in the writer for the next.
 */
#include "UtilityPackage/Updater/LocalAppcastWriter.h"

#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace Utility {

namespace {

using LQBatchRename::Infrastructure::FileSystemCalling;
using LQBatchRename::Infrastructure::ScopedDescriptor;

// Takes an errno value; the generic category lets a caller compare the code with std::errc.
[[noreturn]] void throwSystemError(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

// One pass over the input, so the ampersand of an entity just written is not escaped again. Quotes
// are covered because the same function fills attributes. Bytes of multi-byte characters match
// none of the cases and pass unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The bytes of the UTF-8 sequence that `lead` opens (1 for a byte that opens none).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Bytes 0xF5 to 0xFF also come here and count as 1, as 0x80 to 0xC1 do further down.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The escaped text of the longest run of whole characters at the start of `text` whose escaped
// form fits in `budget` bytes.
std::string escapedWithin(std::string_view text, std::size_t budget) {
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        // The length is capped at what remains, so a sequence broken off at the end of the text is
        // not read past the end.
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[position])),
                                            text.size() - position);
        const std::string piece = escaped(text.substr(position, length));
        // The budget counts escaped bytes: with "a&b" and a budget of 5, "a" takes 1, the
        // ampersand's 5 would make 6, and the result is "a". Stopping here instead of skipping
        // keeps the result a true beginning of the notes.
        if (out.size() + piece.size() > budget) break;
        out += piece;
        position += length;
    }
    return out;
}

// "EEE, dd MMM yyyy HH:mm:ss Z" in English, at UTC, whole seconds.
std::string rfc822DateString(std::chrono::system_clock::time_point date) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor rounds toward the past, so a time before 1970 with a fraction is not moved up to the
    // next second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[64];
    // The names come from the tables and not from the locale. tm_mon counts from 0 and tm_year
    // from 1900, so a tm_year of 124 prints as 2024.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday % 7],
                  parts.tm_mday, kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return buffer;
}

// Creates `directory` and its missing parents; an existing folder is accepted.
void createDirectories(FileSystemCalling& calls, const std::filesystem::path& directory) {
    // Grows one component at a time: "/a/b" skips the root, then tries "/a" and "/a/b".
    std::filesystem::path prefix;
    for (const auto& component : directory) {
        prefix /= component;
        if (prefix == prefix.root_path()) continue;
        // Creating first and looking at EEXIST afterwards leaves no gap in which another process
        // could make the folder between a check and the call.
        if (calls.makeDirectoryAt(AT_FDCWD, prefix.c_str(), 0755) == 0) continue;
        const int error = errno;
        if (error != EEXIST) throwSystemError(error, "Cannot create the folder " + prefix.string());
        // Flags of 0 follow a symbolic link, so a link to a folder is accepted like a folder.
        struct stat status {};
        if (calls.statAt(AT_FDCWD, prefix.c_str(), &status, 0) != 0)
            throwSystemError(errno, "Cannot read the folder " + prefix.string());
        if (!S_ISDIR(status.st_mode)) throwSystemError(ENOTDIR, "Not a folder: " + prefix.string());
    }
}

// A slash or ".." would let the write leave the opened folder, and a NUL byte would cut the name
// short in a system call.
bool isSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

LocalAppcastWriter::LocalAppcastWriter(std::string fileName_, std::string channelTitle_,
                                       LQBatchRename::Infrastructure::FileSystemCalling& fileManager_)
    : fileName(std::move(fileName_)), channelTitle(std::move(channelTitle_)), fileManager(&fileManager_) {}

std::string LocalAppcastWriter::writeAppcast(const BriscoAppcastItem& item, const std::string& directoryURL) const {
    BriscoUpdateMetadataValidator::validate(item);

    const auto path = StorageFileURL::path(directoryURL);
    if (!path || !isSingleComponent(fileName)) throwSystemError(EINVAL, "Not a local feed location");
    // Resolves "." and ".." by text alone, without asking the disk: "/a/../b" becomes "/b".
    const auto directory = std::filesystem::path(*path).lexically_normal();
    if (!directory.is_absolute()) throwSystemError(EINVAL, "Not a local feed location");

    createDirectories(*fileManager, directory);

    const std::string text = appcastXML(item, channelTitle);
    // Escaping copies bytes without judging them, so a malformed sequence from a field or the
    // channel title is caught here, after the folder exists but before the file is written.
    if (!BatchRenameCore::UnicodeText::isValidUTF8(text)) throw BriscoUpdateAdapterError::localAppcastUnavailable();
    // Only facts other than the notes can still make the feed too large for the engine.
    if (text.size() > kLocalAppcastMaxBytes) throw BriscoUpdateAdapterError::localAppcastUnavailable();

    // The open descriptor keeps the write tied to this folder even if its path is renamed
    // meanwhile.
    ScopedDescriptor folder(*fileManager,
                            fileManager->openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.valid()) throwSystemError(errno, "Cannot open the feed's folder");
    // The feed is world-readable; a failed step (the folder's sync included) throws DurableWriteError.
    LQBatchRename::Infrastructure::writeFileDurably(*fileManager, folder.get(), fileName, text, {.mode = 0644});

    // Built from the normalised path, so the text can differ from the directoryURL passed in.
    return StorageFileURL::appendingFile(StorageFileURL::directoryURL(directory.string()), fileName);
}

std::string LocalAppcastWriter::appcastXML(const BriscoAppcastItem& item, std::string_view channelTitle) {
    // The notes get what the rest of the feed leaves of the engine's limit.
    const std::string withoutNotes = appcastXML(item, channelTitle, "");
    // The comparison guards the unsigned subtraction, which would wrap to a huge budget when the
    // rest already fills the limit. With a limit of 1,000 bytes and 400 bytes of other text, 600
    // remain for the notes.
    const std::size_t budget =
        withoutNotes.size() < kLocalAppcastMaxBytes ? static_cast<std::size_t>(kLocalAppcastMaxBytes) - withoutNotes.size() : 0;
    return appcastXML(item, channelTitle, escapedWithin(item.releaseNotes, budget));
}

// Inserts escapedNotes as given, so the caller must have escaped it; the item's other strings are
// escaped here. The notes occur once, so the feed's size is the size without them plus their
// length, which the budget relies on.
std::string LocalAppcastWriter::appcastXML(const BriscoAppcastItem& item, std::string_view channelTitle,
                                           std::string_view escapedNotes) {
    std::string xml;
    const auto line = [&xml](std::string_view text) {
        // The break goes before a line and not after it, so the text ends without one.
        if (!xml.empty()) xml += '\n';
        xml += text;
    };
    line(R"(<?xml version="1.0" encoding="utf-8"?>)");
    line(R"(<rss version="2.0" xmlns:brisco=")" + std::string(kBriscoXMLNamespaceURI) + R"(">)");
    line("  <channel>");
    line("    <title>" + escaped(channelTitle) + "</title>");
    line("    <item>");
    line("      <title>Version " + escaped(item.shortVersion) + "</title>");
    line("      <description>" + std::string(escapedNotes) + "</description>");
    line("      <pubDate>" + rfc822DateString(item.publicationDate) + "</pubDate>");
    line("      ");
    if (item.minimumSystemVersion) {
        const auto trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*item.minimumSystemVersion);
        // A version that is blank after trimming leaves the element out.
        if (!trimmed.empty())
            line("      <brisco:minimumSystemVersion>" + escaped(trimmed) + "</brisco:minimumSystemVersion>");
    }
    // The enclosure is a single element spread over seven lines; the last of them closes it.
    line(R"(      <enclosure url=")" + escaped(item.downloadURL) + R"(")");
    line(R"(                 brisco:version=")" + escaped(item.version) + R"(")");
    line(R"(                 brisco:shortVersionString=")" + escaped(item.shortVersion) + R"(")");
    line(R"(                 length=")" + std::to_string(item.fileSize) + R"(")");
    line(R"(                 type="application/octet-stream")");
    line(R"(                 brisco:edSignature=")" + escaped(item.edSignature) + R"(")");
    line(R"(                 brisco:installationType=")" + escaped(item.installationType) + R"(" />)");
    line("    </item>");
    line("  </channel>");
    line("</rss>");
    return xml;
}

} // namespace Utility
