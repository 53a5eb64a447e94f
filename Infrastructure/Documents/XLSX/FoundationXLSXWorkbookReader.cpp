/*
 * Turns an .xlsx file into decoded sheets: the bytes are read from disk under a size limit, opened
 * as a ZIP archive, and the parts inside are parsed in dependency order. The opening type takes a
 * path or a file URL and checks only the name extension; the file itself is first touched when the
 * reader it hands out runs. One budget object passes through the parsing calls of a decode, so
 * their charges add up.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace LQBatchRename::Infrastructure {

namespace {

// Password-protected Office workbooks are stored in a compound file instead of a ZIP archive, so
// this signature at the start is reported as encryption.
constexpr unsigned char kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool hasCompoundFileSignature(std::string_view bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kCompoundFileSignature, 8) == 0;
}

class FileDescriptor {
public:
    // A negative descriptor is accepted, so the result of open can be passed in directly and
    // tested afterwards; the destructor then closes nothing.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to `length` bytes at `offset`; fewer only at the end of the file.
bool readFully(int fd, char* buffer, std::size_t length, off_t offset, std::size_t& got) {
    got = 0;
    while (got < length) {
        // One call may return less than asked: for 100 bytes with 60 delivered first, the next
        // call asks for 40 at offset + 60. The explicit offset leaves the descriptor's own
        // position alone.
        const ssize_t n = ::pread(fd, buffer + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The end of the file counts as success, so the caller has to look at got, which may be
        // below length.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, read with read(2) after a size check; never mapped, so a file truncated
// while it is read cannot bring the process down.
std::string readWorkbookFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal from becoming the controlling one; both are then refused by the S_ISREG test.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw XLSXReaderFailure::readFailed();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw XLSXReaderFailure::readFailed();
    if (status.st_size > SafeXLSXZIPArchive::maximumArchiveBytes) {
        // A compound file is refused as encrypted whatever its size.
        char head[8];
        std::size_t got = 0;
        if (!readFully(fd.get(), head, sizeof head, 0, got)) throw XLSXReaderFailure::readFailed();
        if (hasCompoundFileSignature(std::string_view(head, got))) throw XLSXReaderFailure::encrypted();
        throw XLSXReaderFailure::unsupportedFeature();
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    if (!readFully(fd.get(), bytes.data(), bytes.size(), 0, got)) throw XLSXReaderFailure::readFailed();
    // If the file shrank after fstat, the zero-filled tail is cut off; bytes appended since then
    // are not read.
    bytes.resize(got);
    return bytes;
}

// The package path of the first relationship of the type, when it has one that resolves.
std::optional<std::string> optionalPartPath(const WorkbookRelationships& relationships, std::string_view typeSuffix) {
    // Only the end of the type is compared, because the transitional and strict forms of the
    // format use different leading parts in their type URIs.
    const auto* relationship = relationships.firstOfTypeEndingWith(typeSuffix);
    if (!relationship) return std::nullopt;
    return normalizedWorkbookTarget(relationship->target);
}

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

FoundationXLSXWorkbookReader::FoundationXLSXWorkbookReader(std::filesystem::path url) : m_url(std::move(url)) {}

XLSXDecodedWorkbook FoundationXLSXWorkbookReader::readWorkbook() const { return decode(readWorkbookFile(m_url)); }

XLSXDecodedWorkbook FoundationXLSXWorkbookReader::readWorkbookUntilStopped(std::stop_token stop) const {
    XLSXDecodeBudget budget({}, std::move(stop));
    // Checked ahead of the file read, which itself takes no stop token.
    budget.checkStop();
    return decode(readWorkbookFile(m_url), budget);
}

XLSXDecodedWorkbook FoundationXLSXWorkbookReader::decode(std::string bytes) {
    XLSXDecodeBudget budget;
    return decode(std::move(bytes), budget);
}

XLSXDecodedWorkbook FoundationXLSXWorkbookReader::decode(std::string bytes, XLSXDecodeBudget& budget) {
    // Tested while bytes still holds the file, since the archive takes it over on the next line.
    if (hasCompoundFileSignature(bytes)) throw XLSXReaderFailure::encrypted();
    const SafeXLSXZIPArchive archive(std::move(bytes));

    // Every part is inflated and parsed piece by piece, never held whole.
    constexpr std::string_view kWorkbookPath = "xl/workbook.xml";
    constexpr std::string_view kRelationshipsPath = "xl/_rels/workbook.xml.rels";
    if (!archive.entrySize(kWorkbookPath) || !archive.entrySize(kRelationshipsPath)) throw XLSXReaderFailure::corrupt();
    const auto manifest = WorkbookSheetManifest::parse(archive, kWorkbookPath, budget);
    const auto relationships = WorkbookRelationships::parse(archive, kRelationshipsPath, budget);
    if (!manifest || !relationships) throw XLSXReaderFailure::corrupt();

    // Each part plays one role: a part named as shared strings, styles or a worksheet, or named by
    // two sheets, is refused before any of them is read, so one part is never parsed twice nor
    // its rows held once per name.
    std::set<std::string> partsInUse{SafeXLSXZIPArchive::lookupName(kWorkbookPath),
                                     SafeXLSXZIPArchive::lookupName(kRelationshipsPath)};
    const auto claim = [&](const std::string& path) {
        // Names are compared in their lookup form: if two sheets lead to the same part, the second
        // insert reports false and the workbook is refused.
        if (!partsInUse.insert(SafeXLSXZIPArchive::lookupName(path)).second) throw XLSXReaderFailure::corrupt();
    };
    // The shared strings and styles, when their part is there (else they are empty).
    const auto presentPart = [&](std::string_view typeSuffix) -> std::optional<std::string> {
        auto path = optionalPartPath(*relationships, typeSuffix);
        // An absent part is not claimed, so its name stays free for another role.
        if (!path || !archive.entrySize(*path)) return std::nullopt;
        claim(*path);
        return path;
    };
    const auto sharedStringsPath = presentPart("/sharedStrings");
    const auto stylesPath = presentPart("/styles");
    // Every sheet's worksheet part, found before any is decoded.
    std::vector<std::string> sheetPaths;
    sheetPaths.reserve(manifest->sheets.size());
    for (const auto& sheet : manifest->sheets) {
        // A sheet reaches its part in two steps, relationship id to target to package path, and
        // unlike the optional parts a gap in either is fatal. sheetPaths ends up index for index
        // with manifest->sheets, which the decode loop relies on.
        const auto relationship = relationships->relationships.find(sheet.relationshipID);
        if (relationship == relationships->relationships.end()) throw XLSXReaderFailure::corrupt();
        auto path = normalizedWorkbookTarget(relationship->second.target);
        if (!path) throw XLSXReaderFailure::corrupt();
        claim(*path);
        sheetPaths.push_back(std::move(*path));
    }

    // Cells refer to shared strings and styles by index, so both tables must be ready before the
    // worksheets are parsed.
    XLSXSharedStringTable sharedStrings;
    if (sharedStringsPath) {
        if (auto strings = XLSXSharedStrings::parse(archive, *sharedStringsPath, budget)) {
            sharedStrings = XLSXSharedStringTable(std::move(*strings));
        }
    }
    XLSXNumberFormats numberFormats = XLSXNumberFormats::empty();
    if (stylesPath) {
        if (auto formats = XLSXNumberFormats::parse(archive, *stylesPath, manifest->uses1904DateSystem, budget)) {
            numberFormats = std::move(*formats);
        }
    }

    XLSXDecodedWorkbook workbook;
    // Charged before the reserve it pays for.
    budget.chargeBytes(manifest->sheets.size() * sizeof(XLSXDecodedSheet));
    workbook.sheets.reserve(manifest->sheets.size());
    for (std::size_t i = 0; i < manifest->sheets.size(); ++i) {
        const std::string& name = manifest->sheets[i].name;
        budget.chargeBytes(name.size());
        auto rows = WorksheetRows::parse(archive, sheetPaths[i], sharedStrings, numberFormats, budget);
        if (!rows) throw XLSXReaderFailure::corrupt();
        workbook.sheets.push_back({name, std::move(*rows)});
    }
    // Reached when the manifest lists no sheets.
    if (workbook.sheets.empty()) throw XLSXReaderFailure::corrupt();
    return workbook;
}

FoundationXLSXWorkbookReaderOpening::FoundationXLSXWorkbookReaderOpening(std::filesystem::path url)
    : m_url(url.lexically_normal()) {}

// Each early return hands back an opening without a path, which openReader answers with
// readFailed; a URL with another scheme or a remote host ends that way.
FoundationXLSXWorkbookReaderOpening FoundationXLSXWorkbookReaderOpening::fromURL(std::string_view url) {
    FoundationXLSXWorkbookReaderOpening opening;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || lowercasedASCII(std::string(url.substr(0, colon))) != "file") return opening;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return opening;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return opening;
    const std::string host = lowercasedASCII(std::string(rest.substr(0, slash)));
    if (!host.empty() && host != "localhost") return opening;
    std::string_view encoded = rest.substr(slash);
    // Cut before percent-decoding, so an encoded %3F or %23 stays part of the file name.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.push_back(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size()) return opening;
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        // %00 is refused because the path goes to open as a C string and would end there. %20
        // gives 2 * 16 + 0 = 32, a space.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return opening;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    opening.m_url = std::filesystem::path(decoded).lexically_normal();
    return opening;
}

std::unique_ptr<XLSXWorkbookReading> FoundationXLSXWorkbookReaderOpening::openReader() const {
    if (!m_url) throw XLSXReaderFailure::readFailed();
    // A file named just .xlsx has no extension for std::filesystem and is refused.
    const std::string extension = lowercasedASCII(m_url->extension().string());
    if (extension != ".xlsx" && extension != ".xlsm" && extension != ".xltx" && extension != ".xltm") {
        throw XLSXReaderFailure::unsupportedFeature();
    }
    return std::make_unique<FoundationXLSXWorkbookReader>(*m_url);
}

} // namespace LQBatchRename::Infrastructure
