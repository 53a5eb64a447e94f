/*
 * Holds the settings for creating new files and folders and turns them into planned rows, one for
 * each item to be made. Setters that need a reaction go through publishSetting: a real change
 * makes the host react, while values from a session being applied are stored quietly.
 * rebuildCreationPreviewRows builds names from the pattern and its sequence tokens, or takes the
 * imported ones, adds the extension, resolves the folder and hands rows and status to the host.
 * Removed item numbers and random tokens outlive a rebuild, so the list stays stable. A file
 * template is accepted by its content, read from disk.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/CreationPreviewNaming.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceRuleNameImport.h"
#include "App/Workspace/WorkspaceText.h"
#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/KeyValueStoring.h"


#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace LQBatchRename {

namespace {

namespace Paths = Infrastructure::ProcessingPaths;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

constexpr std::string_view kPlaceholder = CreationDraftAdapterV1::sequencePlaceholder;
constexpr std::int64_t kMaximumCount = CreationDraftAdapterV1::maximumCount;
constexpr std::int64_t kMaximumWidth = CreationDraftAdapterV1::maximumSequenceWidth;
constexpr std::string_view kUnnamedItem = "新建文件";
constexpr std::string_view kFolderPattern = WorkspaceFeatureSession::defaultCreationPattern; // "{序号}新建文件"
constexpr std::string_view kFilePattern = "新建文件{序号}.txt";
// Name of the subfolder that creationResolvedOutputURL adds to the chosen folder while the output
// folder switch is on.
constexpr std::string_view kProductFolderName = "LQBatchRename";
// A file name holds at most 255 bytes, so a name built from a longer base can never be created
// and the list only shows it as too long. Bases are cut here so that a pasted or stored pattern of
// megabytes does not become ten thousand names of megabytes; names of a shorter base are unchanged.
constexpr std::size_t kMaximumBaseBytes = 1024;

bool containsPlaceholder(std::string_view pattern) { return pattern.find(kPlaceholder) != std::string_view::npos; }

std::string withoutPlaceholders(std::string_view pattern) { return CreationDraftAdapterV1::withoutSequencePlaceholders(pattern); }

// `base` cut to kMaximumBaseBytes at a character boundary of its UTF-8.
std::string boundedBase(std::string base) {
    if (base.size() <= kMaximumBaseBytes) return base;
    // The text is longer than the limit here, so base[1024] exists. If that byte continues a
    // character, the loop steps back to the character's first byte and the whole character is
    // dropped: one that starts at byte 1023 leaves 1023 bytes.
    std::size_t cut = kMaximumBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
    return base;
}

// `name` ends in "." + `extension` in any letter case (the extensions are ASCII).
bool endsWithExtension(std::string_view name, std::string_view extension) {
    // The extra 1 is the dot. A name that is nothing but the extension, such as ".txt", has
    // exactly the needed length and passes; "txt" is too short and fails, which also keeps the
    // subtraction below from wrapping.
    if (name.size() < extension.size() + 1) return false;
    const std::string_view tail = name.substr(name.size() - extension.size() - 1);
    if (tail.front() != '.') return false;
    // Only the name's letters are lowered, so the extension has to be given in lower case: "A.TXT"
    // matches "txt", but no name would match "TXT".
    return std::equal(extension.begin(), extension.end(), tail.begin() + 1, [](char wanted, char actual) {
        return wanted == (actual >= 'A' && actual <= 'Z' ? static_cast<char>(actual - 'A' + 'a') : actual);
    });
}

// The length of the ".ext" that ends `name` when ext is a file kind's extension (any letter
// case), else 0. A name that is only the extension keeps it.
std::size_t creationOtherKindExtensionLength(std::string_view name) {
    // Kinds without a required extension are passed over. For "a.pdf" the result is 4 when pdf is
    // one of the extensions, so that cutting 4 bytes leaves "a".
    for (const auto kind : BatchRenameCore::allCases<CreationOutputKindV1>()) {
        const auto extension = requiredFileExtension(kind);
        if (extension && name.size() > extension->size() + 1 && endsWithExtension(name, *extension)) {
            return extension->size() + 1;
        }
    }
    return 0;
}

// first + index × step, or the largest value when that does not fit (first ≥ 0, step ≥ 1).
std::int64_t sequenceValue(std::int64_t first, std::int64_t index, std::int64_t step) {
    std::int64_t product = 0;
    std::int64_t value = 0;
    // The sum is tried only when the product fits, because the second test is skipped after a
    // first overflow. With first 1, index 3 and step 10 the product is 30 and the value 31.
    if (__builtin_mul_overflow(index, step, &product) || __builtin_add_overflow(first, product, &value)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return value;
}

std::string zeroPadded(std::int64_t value, std::int64_t width) {
    std::string digits = std::to_string(value);
    // Pads but does not cut: 7 at width 3 gives "007", while 1234 at width 3 stays "1234", so long
    // runs keep distinct numbers. Callers pass values of 0 or more, so no minus sign ends up
    // behind the zeros.
    if (static_cast<std::int64_t>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

// The pattern without the characters no file name may hold.
std::string withoutForbiddenCharacters(std::string_view pattern) {
    std::string kept;
    kept.reserve(pattern.size());
    for (const char c : pattern) {
        if (!WorkspaceRuleDraft::containsForbiddenFilenamePunctuation(std::string_view(&c, 1))) kept.push_back(c);
    }
    return kept;
}

// The first bytes of a PDF and of the ZIP package of an Office Open XML document, and of the
// compound file of the older Office formats.
constexpr std::string_view kPDFSignature = "%PDF-";
constexpr std::string_view kZIPSignature("PK\x03\x04", 4);
constexpr std::string_view kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// How much of a template is read to judge its type. The search for NUL bytes in a text template
// therefore covers these first bytes and not the whole file.
constexpr std::size_t kTemplateHeadBytes = 4096;
// The end record of a ZIP archive lies in its last 22 + 65,535 bytes (the longest comment); its
// central directory is read only up to this size (an Office document lists a few hundred parts).
constexpr std::size_t kCreationTemplateZIPEndSearchBytes = 22 + 65'535;
// 16 MiB. The directory's size is taken from the archive itself, and this bound is checked before
// a buffer of that size is allocated.
constexpr std::uint64_t kCreationTemplateMaximumCentralDirectoryBytes = 16U << 20;

// The part an Office Open XML package of `kind` cannot be without.
std::optional<std::string_view> creationTemplateOfficeMainPart(CreationOutputKindV1 kind) {
    switch (kind) {
    case CreationOutputKindV1::wordDocument: return "word/document.xml";
    case CreationOutputKindV1::excelWorkbook: return "xl/workbook.xml";
    case CreationOutputKindV1::powerPointPresentation: return "ppt/presentation.xml";
    default: return std::nullopt;
    }
}

// Reads the highest byte first and shifts it up, so the bytes 2E 00 give 0x002E, or 46. The
// indexing is unchecked: callers make sure that at + width lies within the bytes, and a width
// above 8 would push the high bytes out of the result.
std::uint64_t creationTemplateLittleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool creationTemplateEqualIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// `size` bytes of the file open at `fd` from `offset`; nothing when they cannot all be read.
std::optional<std::string> creationTemplateReadExactly(Infrastructure::FileSystemCalling& fileSystem, int fd, std::uint64_t offset,
                                       std::size_t size) {
    // The whole buffer is allocated before the first read, so callers have to bound the size
    // beforehand.
    std::string bytes(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = fileSystem.readAt(fd, bytes.data() + filled, size - filled,
                                              static_cast<off_t>(offset + filled));
        // A read broken off by a signal is repeated at the same offset. Any other error, or the
        // end of the file before the buffer is full, gives nothing, so callers can use fixed
        // positions in the result without a length check.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

// Whether the ZIP archive open at `fd` (`size` bytes) lists an entry named `part` in its central
// directory (classic or ZIP64); false when the directory cannot be found or read.
bool creationTemplateZIPListsEntry(Infrastructure::FileSystemCalling& fileSystem, int fd, std::uint64_t size, std::string_view part) {
    // A file smaller than the search range is read whole: with 5,000 bytes the tail is 5,000 bytes
    // from offset 0. The minimum also keeps size - tailSize from wrapping.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCreationTemplateZIPEndSearchBytes));
    const auto tail = creationTemplateReadExactly(fileSystem, fd, size - tailSize, tailSize);
    // An end record takes at least 22 bytes, and without this test the start position of the
    // search below would wrap around for a shorter tail.
    if (!tail || tailSize < 22) return false;
    std::size_t end = std::string::npos;
    // Searches backwards from the last place where a full record still fits, and takes the first
    // hit. For a tail of 100 bytes the first position tried is 78 and the last is 0, so the fixed
    // fields read afterwards lie inside the tail.
    for (std::size_t at = tailSize - 22 + 1; at-- > 0;) {
        if (tail->compare(at, 4, "PK\x05\x06", 4) == 0) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) return false;
    // In the end record, the central directory's size stands at byte 12 and its offset from the
    // start of the file at byte 16, both four bytes wide.
    std::uint64_t directorySize = creationTemplateLittleEndian(*tail, end + 12, 4);
    std::uint64_t directoryOffset = creationTemplateLittleEndian(*tail, end + 16, 4);
    // All ones in a 32-bit field mean that the real value is kept in the ZIP64 record, so either
    // field being full sends the code there for both values.
    if (directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF) {
        // ZIP64: its locator stands just before the end record and names the ZIP64 end record.
        if (end < 20 || tail->compare(end - 20, 4, "PK\x06\x07", 4) != 0) return false;
        // The locator is 20 bytes long and ends where the end record begins; the offset of the
        // ZIP64 end record is the 8-byte value at its byte 8.
        const std::uint64_t recordOffset = creationTemplateLittleEndian(*tail, end - 20 + 8, 8);
        // Written as a subtraction after the first comparison, since adding 56 to an offset read
        // from the file could overflow. The 56 bytes are the fixed part of the record, which
        // reaches past both fields read below.
        if (recordOffset > size || size - recordOffset < 56) return false;
        const auto record = creationTemplateReadExactly(fileSystem, fd, recordOffset, 56);
        if (!record || record->compare(0, 4, "PK\x06\x06", 4) != 0) return false;
        directorySize = creationTemplateLittleEndian(*record, 40, 8);
        directoryOffset = creationTemplateLittleEndian(*record, 48, 8);
    }
    // The order matters: the offset is compared with the size before it is subtracted. In a file
    // of 1,000 bytes, a directory of 150 bytes at offset 900 is turned down because only 100 bytes
    // are left.
    if (directorySize > kCreationTemplateMaximumCentralDirectoryBytes || directoryOffset > size || size - directoryOffset < directorySize) {
        return false;
    }
    const auto directory = creationTemplateReadExactly(fileSystem, fd, directoryOffset, static_cast<std::size_t>(directorySize));
    if (!directory) return false;
    // Each entry has a fixed header of 46 bytes followed by name, extra field and comment, and the
    // next entry starts right after them. The position grows by at least 46 each time, so the loop
    // ends even when all three lengths are 0.
    for (std::size_t at = 0; at + 46 <= directory->size();) {
        // An entry without its signature means the position is no longer on an entry border, so
        // the rest of the directory is not interpreted.
        if (directory->compare(at, 4, "PK\x01\x02", 4) != 0) return false;
        const std::size_t nameLength = creationTemplateLittleEndian(*directory, at + 28, 2);
        const std::size_t extraLength = creationTemplateLittleEndian(*directory, at + 30, 2);
        const std::size_t commentLength = creationTemplateLittleEndian(*directory, at + 32, 2);
        // The name has to lie wholly inside the directory before it is compared. The extra field
        // and comment need no such test: lengths that reach past the end simply make the loop
        // condition fail.
        if (directory->size() - at - 46 < nameLength) return false;
        if (creationTemplateEqualIgnoringASCIICase(std::string_view(*directory).substr(at + 46, nameLength), part)) return true;
        // For "word/document.xml", a name of 17 bytes without extra field or comment, the step
        // would be 46 + 17 = 63 bytes.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return false;
}

// Whether a file that begins with `head` is of `kind`: a PDF by its signature, an Office Open XML
// package by its signature and then its main part (checked by the caller); a text file holds no
// NUL byte and is none of those; other kinds take any file.
bool templateContentMatches(CreationOutputKindV1 kind, std::string_view head) {
    switch (kind) {
    case CreationOutputKindV1::pdfDocument: return head.starts_with(kPDFSignature);
    case CreationOutputKindV1::wordDocument:
    case CreationOutputKindV1::excelWorkbook:
    case CreationOutputKindV1::powerPointPresentation: return head.starts_with(kZIPSignature);
    // An empty file passes here, since it holds no NUL byte and no signature; for the PDF and
    // Office kinds an empty file fails.
    case CreationOutputKindV1::textFile:
        return head.find('\0') == std::string_view::npos && !head.starts_with(kPDFSignature) &&
               !head.starts_with(kZIPSignature) && !head.starts_with(kCompoundFileSignature);
    case CreationOutputKindV1::directory: return false;
    case CreationOutputKindV1::other: return true;
    }
    // Reached only by a value outside the listed cases; it is treated as no match.
    return false;
}

// Why the file at `path` cannot be a template of `kind`, as the status line says it; none when it
// can. The file's type is judged by its content: the copies take the kind's extension whatever the
// template's own name. An Office template must hold its kind's main part (a workbook is no Word
// template, though both are ZIP packages).
std::optional<std::string> creationTemplateRefusal(CreationOutputKindV1 kind, const std::string& path,
                                                   Infrastructure::FileSystemCalling& fileSystem) {
    // Asked first, so that for a folder the path is not looked at in any way.
    if (kind == CreationOutputKindV1::directory) return std::string("创建文件夹不使用文件模板");
    struct stat facts {};
    // With no flags statAt follows a symbolic link, so a link to a regular file is accepted while
    // folders, devices and pipes are not. The size found here is later used to locate the end of a
    // ZIP archive.
    if (fileSystem.statAt(AT_FDCWD, path.c_str(), &facts, 0) != 0 || !S_ISREG(facts.st_mode)) {
        return std::string("无法读取所选模板，请确认文件存在后重新选择");
    }
    // O_NONBLOCK keeps the open from waiting should the path have become a pipe since the check
    // above, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = fileSystem.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return std::string("无法读取所选模板，请检查文件权限后重新选择");
    std::string head(kTemplateHeadBytes, '\0');
    std::size_t filled = 0;
    bool readFailed = false;
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // the file ends. A file of 10 bytes leaves filled at 10, and the resize below drops the
    // remaining zero bytes, which would otherwise count as NUL bytes of a text file.
    while (filled < head.size()) {
        const ssize_t got = fileSystem.read(fd, head.data() + filled, head.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readFailed = true;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    head.resize(filled);
    bool matches = !readFailed && templateContentMatches(kind, head);
    if (matches) {
        // The archive is searched only after its signature has matched, and only for the Office
        // kinds, so text and PDF templates cost no further reads.
        if (const auto part = creationTemplateOfficeMainPart(kind)) {
            matches = creationTemplateZIPListsEntry(fileSystem, fd, static_cast<std::uint64_t>(facts.st_size), *part);
        }
    }
    // Every path after the successful open comes through here, so the descriptor is closed once,
    // before any of the three results is returned.
    fileSystem.close(fd);
    if (readFailed) return std::string("无法读取所选模板，请检查文件权限后重新选择");
    if (matches) return std::nullopt;
    const auto extension = requiredFileExtension(kind);
    // Only kinds with a content test get this far: a folder was turned away at the top, and the
    // kind that takes any file has matched unless reading failed.
    return "所选模板不是 ." + std::string(extension.value_or("")) + " 文件，请选择与文件类型一致的模板";
}

// A row's identifier is this prefix plus its item number, counted from 1. creationRowsRemoved
// reads the number back out of it, so both places depend on this form.
constexpr std::string_view kCreationItemIDPrefix = "create-item-";

bool workspaceCreationPartIsBlank(std::string_view text) { return WorkspaceText::trimmingWhitespaceAndNewlines(text).empty(); }


using Property = WorkspacePublishedProperty;

} // namespace

WorkspaceCreationPart::WorkspaceCreationPart(WorkspaceCreationHost& host) : m_host(host) {}

// MARK: - Publication

template <class T>
void WorkspaceCreationPart::publish(WorkspacePublishedProperty property, T& field, T value) {
    publishThroughHost(m_changes, m_host, property, field, std::move(value));
}

// The result tells the setter whether to run its reaction: true only for a value that differs, was
// not refused, and did not come from a session being applied. Setting a count of 5 to 5 publishes
// it again but returns false; setting it to 8 returns true.
template <class T>
bool WorkspaceCreationPart::publishSetting(WorkspacePublishedProperty property, T& field, T value) {
    // Compared before the value is moved away below. An unchanged value skips the host's refusal
    // check altogether, because the next condition stops at the first false.
    const bool changed = !(field == value);
    if (changed && m_host.refuseEditWhileOperationRuns()) {
        // The value stays; observers hear of it so that a view shows it again.
        publish(property, field, T(field));
        return false;
    }
    publish(property, field, std::move(value));
    return changed && !m_host.isApplyingFeatureSession();
}

// MARK: - Settings with a reaction

void WorkspaceCreationPart::setCreationCount(std::int64_t value) {
    if (publishSetting(Property::creationCount, m_creationCount, value)) {
        // Removed numbers belong to the old run, so a new count brings every item back: 10 items
        // with number 3 taken out become a full 12 when the count is set to 12. Cleared before the
        // host reacts, so that rows built by the reaction no longer leave them out.
        m_creationRemovedItems.clear();
        m_host.reactToCreationSettingChange("创建数量已更改，请重新预览", true, true);
    }
}

void WorkspaceCreationPart::setCreationPattern(std::string value) {
    // Copied before publishing overwrites the field, because creationPatternDidChange may have to
    // put the old pattern back.
    auto oldValue = m_creationPattern;
    if (publishSetting(Property::creationPattern, m_creationPattern, std::move(value))) {
        creationPatternDidChange(oldValue);
    }
}

void WorkspaceCreationPart::setCreationSequenceWidth(std::int64_t value) {
    // The width is stored as given and brought into 1 to kMaximumWidth only when rows are built,
    // so a stored 0 acts as 1.
    if (publishSetting(Property::creationSequenceWidth, m_creationSequenceWidth, value)) {
        m_host.reactToCreationSettingChange("创建序号位数已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequenceStart(std::int64_t value) {
    // Stored without a range check. When rows are built, a start below 0 counts as 0 for numbers,
    // and one below 1 counts as 1 for letters.
    if (publishSetting(Property::creationSequenceStart, m_creationSequenceStart, value)) {
        m_host.reactToCreationSettingChange("创建序号起始值已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequenceIncrement(std::int64_t value) {
    // Stored as given; rows use a step of at least 1, so 0 or a negative step still makes the
    // sequence rise.
    if (publishSetting(Property::creationSequenceIncrement, m_creationSequenceIncrement, value)) {
        m_host.reactToCreationSettingChange("创建序号增量已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequenceMode(WorkspaceSequenceMode value) {
    if (publishSetting(Property::creationSequenceMode, m_creationSequenceMode, value)) creationSequenceModeDidChange();
}

void WorkspaceCreationPart::setCreationSequenceRandomRule(WorkspaceRandomRule value) {
    if (publishSetting(Property::creationSequenceRandomRule, m_creationSequenceRandomRule, value)) {
        creationSequenceRandomSettingDidChange("创建随机规则已更改，请重新预览");
    }
}

void WorkspaceCreationPart::setCreationSequenceRandomLength(std::int64_t value) {
    if (publishSetting(Property::creationSequenceRandomLength, m_creationSequenceRandomLength, value)) {
        creationSequenceRandomSettingDidChange("创建随机字符数已更改，请重新预览");
    }
}

void WorkspaceCreationPart::setCreationSequenceDateSource(BatchRenameCore::RuleDateSource value) {
    if (publishSetting(Property::creationSequenceDateSource, m_creationSequenceDateSource, value)) {
        m_host.reactToCreationSettingChange("创建时间类型已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequenceDateFormat(BatchRenameCore::WindowsDateFormat value) {
    if (publishSetting(Property::creationSequenceDateFormat, m_creationSequenceDateFormat, value)) {
        m_host.reactToCreationSettingChange("创建时间样式已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequencePosition(WorkspaceSequencePosition value) {
    if (publishSetting(Property::creationSequencePosition, m_creationSequencePosition, value)) {
        // The pattern is what decides where the token goes, so the placeholder is moved before the
        // host reacts. A pattern that really changes runs its own reaction first, and the message
        // about the position follows it.
        placeCreationSequencePlaceholder();
        m_host.reactToCreationSettingChange("创建序号位置已更改，请重新预览", true, false);
    }
}

void WorkspaceCreationPart::setCreationSequencePositionOffset(std::int64_t value) {
    if (publishSetting(Property::creationSequencePositionOffset, m_creationSequencePositionOffset, value)) {
        creationSequencePositionOffsetDidChange();
    }
}

void WorkspaceCreationPart::setCreationTab(WorkspaceCreationTab value) {
    if (publishSetting(Property::creationTab, m_creationTab, value)) {
        // The removed numbers count the custom tab's items and mean nothing for imported names, so
        // a change of tab in either direction drops them.
        m_creationRemovedItems.clear();
        m_host.reactToCreationSettingChange("创建方式已更改，请重新预览", true, true);
    }
}

void WorkspaceCreationPart::setCreationKind(CreationOutputKindV1 value) {
    // Needed after the change to know which extension the pattern still carries.
    const auto oldValue = m_creationKind;
    if (publishSetting(Property::creationKind, m_creationKind, value)) creationKindDidChange(oldValue);
}

void WorkspaceCreationPart::setCreationTemplatePath(std::string value) {
    // Takes the path without looking at the file. The content is checked by applyCreationTemplate
    // before it calls this, and by creationKindDidChange when the kind changes later.
    if (publishSetting(Property::creationTemplatePath, m_creationTemplatePath, std::move(value))) {
        m_host.reactToCreationSettingChange("文件模板已更改，请重新预览", false, false);
    }
}

// MARK: - Published state without a reaction

void WorkspaceCreationPart::setCreationOutputPath(std::string value) {
    // Calls publish rather than publishSetting, as do the setters that follow: no refusal check is
    // made here and no reaction runs, so a caller that needs fresh rows has to rebuild them
    // itself.
    publish(Property::creationOutputPath, m_creationOutputPath, std::move(value));
}
void WorkspaceCreationPart::setCreationOutputGrantID(std::string value) {
    publish(Property::creationOutputGrantID, m_creationOutputGrantID, std::move(value));
}
void WorkspaceCreationPart::setCreationImportedNames(std::vector<std::string> value) {
    publish(Property::creationImportedNames, m_creationImportedNames, std::move(value));
}
void WorkspaceCreationPart::setCreationImportFileName(std::string value) {
    publish(Property::creationImportFileName, m_creationImportFileName, std::move(value));
}
void WorkspaceCreationPart::setCreationImportFilePath(std::string value) {
    publish(Property::creationImportFilePath, m_creationImportFilePath, std::move(value));
}
void WorkspaceCreationPart::setCreationImportPresentation(std::optional<WorkspaceImportFeedback> value) {
    publish(Property::creationImportPresentation, m_creationImportPresentation, std::move(value));
}
void WorkspaceCreationPart::setCreationResultPresentation(std::optional<WorkspaceCreationResultPresentation> value) {
    publish(Property::creationResultPresentation, m_creationResultPresentation, std::move(value));
}

// MARK: - Sessions

void WorkspaceCreationPart::copySettings(WorkspaceFeatureSession& session) const {
    // This list and the one in applySettings have to stay in step: a field present in only one of
    // them would be lost or reset when a session is saved and applied. The random tokens and the
    // import and result messages are not carried over.
    session.creationCount = m_creationCount;
    session.creationPattern = m_creationPattern;
    session.creationSequenceWidth = m_creationSequenceWidth;
    session.creationSequenceStart = m_creationSequenceStart;
    session.creationSequenceIncrement = m_creationSequenceIncrement;
    session.creationSequenceMode = m_creationSequenceMode;
    session.creationSequenceRandomRule = m_creationSequenceRandomRule;
    session.creationSequenceRandomLength = m_creationSequenceRandomLength;
    session.creationSequenceDateSource = m_creationSequenceDateSource;
    session.creationSequenceDateFormat = m_creationSequenceDateFormat;
    session.creationSequencePosition = m_creationSequencePosition;
    session.creationSequencePositionOffset = m_creationSequencePositionOffset;
    session.creationTab = m_creationTab;
    session.creationKind = m_creationKind;
    session.creationOutputPath = m_creationOutputPath;
    session.creationOutputGrantID = m_creationOutputGrantID;
    session.creationTemplatePath = m_creationTemplatePath;
    session.creationImportedNames = m_creationImportedNames;
    session.creationImportFileName = m_creationImportFileName;
    session.creationImportFilePath = m_creationImportFilePath;
    session.creationRemovedItems = m_creationRemovedItems;
}

void WorkspaceCreationPart::applySettings(WorkspaceFeatureSession& session) {
    // Meant to run while the host reports that a session is being applied; otherwise each changed
    // value would react on its own, and the new kind would even rewrite the extension of the
    // pattern set before it. Strings and lists are moved out of the session, so the caller should
    // not read them afterwards.
    setCreationCount(session.creationCount);
    setCreationPattern(std::move(session.creationPattern));
    setCreationSequenceWidth(session.creationSequenceWidth);
    setCreationSequenceStart(session.creationSequenceStart);
    setCreationSequenceIncrement(session.creationSequenceIncrement);
    setCreationSequenceMode(session.creationSequenceMode);
    setCreationSequenceRandomRule(session.creationSequenceRandomRule);
    setCreationSequenceRandomLength(session.creationSequenceRandomLength);
    setCreationSequenceDateSource(session.creationSequenceDateSource);
    setCreationSequenceDateFormat(session.creationSequenceDateFormat);
    setCreationSequencePosition(session.creationSequencePosition);
    setCreationSequencePositionOffset(session.creationSequencePositionOffset);
    setCreationTab(session.creationTab);
    setCreationKind(session.creationKind);
    setCreationOutputPath(std::move(session.creationOutputPath));
    setCreationOutputGrantID(std::move(session.creationOutputGrantID));
    setCreationTemplatePath(std::move(session.creationTemplatePath));
    setCreationImportedNames(std::move(session.creationImportedNames));
    setCreationImportFileName(std::move(session.creationImportFileName));
    setCreationImportFilePath(std::move(session.creationImportFilePath));
    // Set last and directly, because the setters of count and tab empty this list whenever their
    // reaction runs. It has to be in ascending order without duplicates, as
    // rebuildCreationPreviewRows looks numbers up by binary search.
    m_creationRemovedItems = std::move(session.creationRemovedItems);
}

// MARK: - Derived values

bool WorkspaceCreationPart::creationUsesSequence() const { return containsPlaceholder(m_creationPattern); }

// An exact comparison, so it depends on the kind as well: for an extension of "txt" only
// "{序号}.txt" qualifies, and a placeholder with any further text does not.
bool WorkspaceCreationPart::creationSequenceOnly() const { return m_creationPattern == creationSequenceOnlyPattern(); }

std::string WorkspaceCreationPart::creationSequenceOnlyPattern() const {
    std::string pattern(kPlaceholder);
    if (const auto extension = requiredFileExtension(m_creationKind)) pattern.append(".").append(*extension);
    return pattern;
}

std::string WorkspaceCreationPart::defaultCreationFilePattern() const {
    // Gives "新建文件{序号}.txt" for a kind whose extension is "txt", and "新建文件{序号}" for one that
    // requires none.
    std::string pattern = std::string(kUnnamedItem) + std::string(kPlaceholder);
    if (const auto extension = requiredFileExtension(m_creationKind)) pattern.append(".").append(*extension);
    return pattern;
}

std::string WorkspaceCreationPart::patternByReplacingExtension(const std::string& pattern, CreationOutputKindV1 from,
                                                                CreationOutputKindV1 to) {
    std::string result = pattern;
    // Takes the old extension off in any letter case, so "报告.TXT" going from txt to pdf becomes
    // "报告.pdf". An ending that is not the old kind's extension is left as part of the name.
    if (const auto extension = requiredFileExtension(from); extension && endsWithExtension(result, *extension)) {
        result.resize(result.size() - extension->size() - 1);
    }
    // Appended even when the pattern already ends in it: only the old kind's extension is taken off.
    if (const auto extension = requiredFileExtension(to)) result.append(".").append(*extension);
    return result;
}

// MARK: - Output folder

bool WorkspaceCreationPart::hasAuthorizedCreationOutputDirectory() const {
    // Both the path and the grant are needed, and text made up of whitespace counts as missing.
    // This looks at the stored strings alone and does not check the folder on disk.
    return !workspaceCreationPartIsBlank(m_creationOutputPath) && !workspaceCreationPartIsBlank(m_creationOutputGrantID);
}

bool WorkspaceCreationPart::creationCreatesOutputFolder() const {
    // Loaded again on each call, so a change made elsewhere in the settings takes effect at the
    // next rebuild. Settings that cannot be read count as switched off.
    const auto settings = UserDefaultsAppSettingsStore(m_host.environment().userDefaults).loadIfReadable();
    return settings && settings->creationCreatesOutputFolder();
}

void WorkspaceCreationPart::setCreationCreatesOutputFolder(bool value) { m_host.saveCreationOutputFolderSetting(value); }

std::optional<std::string> WorkspaceCreationPart::creationDesktopDirectory() const {
    // The lookup function may be unset, and its answer may be missing, empty or relative; all of
    // these count as having no desktop folder.
    if (!m_host.environment().desktopDirectory) return std::nullopt;
    const auto desktop = m_host.environment().desktopDirectory();
    if (!desktop || desktop->empty() || desktop->front() != '/') return std::nullopt;
    return Paths::standardized(*desktop);
}

std::string WorkspaceCreationPart::creationResolvedOutputURL() const {
    std::string base = m_creationOutputPath;
    // Falls back to the desktop without storing it; ensureDefaultCreationDirectory is the method
    // that writes the default into the setting. If there is no desktop either, the empty result
    // tells callers that no place is known.
    if (base.empty()) base = creationDesktopDirectory().value_or(std::string());
    // Only an absolute folder is a place to create in; a relative one would depend on the
    // process's working folder.
    if (base.empty() || base.front() != '/') return {};
    std::string url = Paths::standardized(base);
    // With the switch on, "/tmp/out" becomes that path plus kProductFolderName. The result is only
    // a path: nothing is created here, and the folder need not exist.
    if (creationCreatesOutputFolder()) url = Paths::standardized(Paths::appending(url, kProductFolderName));
    return url;
}

std::optional<std::string> WorkspaceCreationPart::validCreationOutputDirectoryPath() const {
    const std::string path = creationResolvedOutputURL();
    if (path.empty()) return std::nullopt;
    struct stat facts {};
    // Tests the resolved path, including the added subfolder. With the switch on and the subfolder
    // not yet on disk, the result is nothing even if the chosen folder exists. A symbolic link to
    // a folder is accepted.
    if (m_host.environment().fileSystem->statAt(AT_FDCWD, path.c_str(), &facts, 0) != 0 || !S_ISDIR(facts.st_mode)) {
        return std::nullopt;
    }
    return path;
}

void WorkspaceCreationPart::ensureDefaultCreationDirectory() {
    if (m_creationOutputPath.empty()) {
        if (auto desktop = creationDesktopDirectory()) setCreationOutputPath(std::move(*desktop));
    }
    // A path that already had a value but no grant is also authorized here, not just the desktop
    // set above. An existing grant is kept, so repeated rebuilds do not ask again.
    if (!m_creationOutputGrantID.empty() || m_creationOutputPath.empty()) return;
    m_host.importedAccess().retain({m_creationOutputPath});
    const auto grant = m_host.authorizeDirectory(m_creationOutputPath);
    // After a failed attempt the grant stays empty, so rebuildCreationPreviewRows asks the user
    // for a folder, and the next rebuild tries once more.
    if (grant && !grant->empty()) setCreationOutputGrantID(*grant);
}

void WorkspaceCreationPart::applyCreationOutputDirectory(const std::string& url) {
    m_host.importedAccess().retain({url});
    const std::string folder = Paths::standardized(url);
    std::optional<std::string> grant;
    // A path that is not absolute after standardizing is not offered for authorization; it ends in
    // the same message as a refused one.
    if (!folder.empty() && folder.front() == '/') {
        grant = m_host.authorizeDirectory(folder);
    }
    auto status = m_host.operationStatus();
    // The folder and grant chosen before stay in use when the new one is refused; only the status
    // message changes.
    if (!grant || grant->empty()) {
        status.message = "无法授权创建目录";
        m_host.setOperationStatus(std::move(status));
        return;
    }
    // Path and grant are replaced together before the rebuild. The rebuild calls
    // ensureDefaultCreationDirectory, which would otherwise find the old grant next to the new
    // path and leave it.
    setCreationOutputPath(folder);
    setCreationOutputGrantID(*grant);
    rebuildCreationPreviewRows();
    // Read again because the rebuild has just written its own phase, total and message. Reusing
    // the earlier copy would put the old phase and total back.
    status = m_host.operationStatus();
    status.message = "已选择创建目录";
    m_host.setOperationStatus(std::move(status));
}

void WorkspaceCreationPart::applyCreationTemplate(const std::string& url) {
    // A template of another type would be copied under the kind's extension: "报告.pdf" holding
    // plain text. It is refused, and the template chosen before stays.
    const std::string path = Paths::standardized(url);
    if (auto refusal = creationTemplateRefusal(m_creationKind, path, *m_host.environment().fileSystem)) {
        m_host.replaceStatusMessage(*refusal);
        m_host.reportOperationNotice(*refusal);
        return;
    }
    // Access is retained only after the file has passed the check, so a refused template leaves
    // nothing behind.
    m_host.importedAccess().retain({url});
    setCreationTemplatePath(path);
    auto status = m_host.operationStatus();
    status.message = "已选择文件模板";
    m_host.setOperationStatus(std::move(status));
}

// MARK: - Random tokens and rows

void WorkspaceCreationPart::refillCreationRandomTokens() {
    // Bounded in the same way as the row count in rebuildCreationPreviewRows, so that each
    // possible row has a token at its index.
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(m_creationCount, 1, kMaximumCount));
    // Keeps what is already drawn and changes only the end of the list, so existing rows keep
    // their names from one rebuild to the next. With 3 tokens and a count of 5, two more are
    // drawn; with a count of 2, the last one is dropped.
    if (m_creationRandomTokens.size() > count) m_creationRandomTokens.resize(count);
    m_creationRandomTokens.reserve(count);
    while (m_creationRandomTokens.size() < count) {
        m_creationRandomTokens.push_back(CreationPreviewNaming::makeRandomToken(
            m_creationSequenceRandomLength, m_creationSequenceRandomRule, *m_host.environment().random));
    }
}

void WorkspaceCreationPart::rebuildCreationPreviewRows() {
    // The rows belong to whichever feature is selected, so a rebuild asked for by a setting or an
    // import must not replace the list of another feature.
    if (!isCreationFeature(m_host.selectedFeature())) return;
    // Done before anything else because the rows need the resolved folder, and the status at the
    // end depends on whether a grant exists.
    ensureDefaultCreationDirectory();
    if (m_creationSequenceMode == WorkspaceSequenceMode::random) refillCreationRandomTokens();

    const auto extension = requiredFileExtension(m_creationKind);
    std::vector<std::string> names;
    // Each row's item number: its place in the custom tab's count, or in the imported names.
    std::vector<std::size_t> itemNumbers;
    if (m_creationTab == WorkspaceCreationTab::custom) {
        const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(m_creationCount, 1, kMaximumCount));
        const bool usesSequence = creationUsesSequence();
        // The token goes where the pattern shows its placeholder: the name the list shows is the
        // name the pattern reads.
        const std::string pattern = boundedBase(m_creationPattern);
        // Used for patterns without a placeholder; a pattern that has one is passed whole to
        // nameFromPattern, so the token lands in its place.
        const std::string base = withoutPlaceholders(pattern);
        // In random mode the width is the number of characters in the token; in number mode it is
        // the least number of digits.
        const std::int64_t width = std::clamp<std::int64_t>(
            m_creationSequenceMode == WorkspaceSequenceMode::random ? m_creationSequenceRandomLength
                                                                    : m_creationSequenceWidth,
            1, kMaximumWidth);
        const std::int64_t step = std::max<std::int64_t>(m_creationSequenceIncrement, 1);
        // Worked out once for the whole list, so all rows carry the same moment even if the clock
        // passes a border while they are built.
        const std::string dateToken =
            m_creationSequenceMode == WorkspaceSequenceMode::date
                ? CreationPreviewNaming::formatDate(
                      std::chrono::floor<std::chrono::milliseconds>(m_host.environment().clock->now()),
                      m_creationSequenceDateFormat)
                : std::string();

        // The index counts from 0 and includes removed items, so taking a row out leaves a gap
        // rather than renumbering the rest. With start 1, step 2 and width 3, index 2 gives 1 + 2
        // × 2 = 5, shown as "005".
        const auto token = [&](std::size_t i) -> std::string {
            const auto index = static_cast<std::int64_t>(i);
            switch (m_creationSequenceMode) {
            case WorkspaceSequenceMode::number:
                return zeroPadded(sequenceValue(std::max<std::int64_t>(m_creationSequenceStart, 0), index, step), width);
            case WorkspaceSequenceMode::letter:
                return CreationPreviewNaming::letterToken(
                    sequenceValue(std::max<std::int64_t>(m_creationSequenceStart, 1), index, step));
            case WorkspaceSequenceMode::random:
                if (i < m_creationRandomTokens.size()) {
                    // Stored tokens are drawn at the unbounded length setting, so they are cut
                    // here to the bounded width. A shorter token is used as it is.
                    return m_creationRandomTokens[i].substr(0, static_cast<std::size_t>(width));
                }
                return CreationPreviewNaming::makeRandomToken(width, m_creationSequenceRandomRule, *m_host.environment().random);
            case WorkspaceSequenceMode::date: return dateToken;
            }
            return {};
        };

        names.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Removed numbers count from 1 while i counts from 0. With a count of 5 and number 2
            // removed, the items 1, 3, 4 and 5 remain.
            if (std::binary_search(m_creationRemovedItems.begin(), m_creationRemovedItems.end(),
                                   static_cast<std::int64_t>(i + 1))) {
                continue;
            }
            // Grows in step with names, so that both have the same index for the same row.
            itemNumbers.push_back(i + 1);
            // Without a placeholder nothing tells the items apart, so each row gets the same name;
            // an empty pattern falls back to "新建文件".
            if (!usesSequence) {
                names.emplace_back(base.empty() ? std::string(kUnnamedItem) : base);
                continue;
            }
            names.push_back(CreationPreviewNaming::nameFromPattern(pattern, token(i)));
        }
    } else {
        // itemNumbers stays empty on this path, and each row is numbered by its place in the list
        // instead.
        names = m_creationImportedNames;
    }
    if (extension) {
        const bool imported = m_creationTab != WorkspaceCreationTab::custom;
        for (auto& name : names) {
            // A name that already ends in the extension keeps its own spelling, so "A.TXT" does
            // not become "A.TXT.txt".
            if (endsWithExtension(name, *extension)) continue;
            // An imported name that ends in another kind's extension takes this kind's in its place.
            if (imported) name.resize(name.size() - creationOtherKindExtensionLength(name));
            name.append(".").append(*extension);
        }
    }

    const std::string folder = creationResolvedOutputURL();
    const bool isDirectory = m_creationKind == CreationOutputKindV1::directory;
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
        // The identifier carries the original item number, not the row's place: with item 2 of 3
        // removed, the second row is number 3. Removing that row later therefore records 3.
        const std::size_t number = j < itemNumbers.size() ? itemNumbers[j] : j + 1;
        rows.push_back(WorkspaceFileRow::planned(std::string(kCreationItemIDPrefix) + std::to_string(number), names[j], folder,
                                                 isDirectory));
    }

    // The shown names are collected before setRows replaces the rows; they are needed below to
    // tell whether anything changed.
    std::vector<std::string> oldNames;
    oldNames.reserve(m_host.rows().size());
    for (const auto& row : m_host.rows()) oldNames.push_back(row.previewName);
    m_host.setRows(std::move(rows));

    const bool someNameIsInvalid = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return WorkspaceRuleDraft::filenameValidationMessage(name).has_value();
    });
    // The notice is raised only when the list of names differs from the one shown before, so
    // rebuilding with the same invalid names does not repeat it.
    if (someNameIsInvalid && names != oldNames) m_host.reportFilenameValidationNotice();
    m_host.raiseSourceRevision();

    auto status = m_host.operationStatus();
    const bool empty = m_host.rows().empty();
    status.phase = WorkspaceOperationPhase::of(empty ? WorkspaceOperationPhase::Case::empty
                                                     : WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(m_host.rows().size());
    // The first condition that applies decides the message: an empty list, then a missing folder,
    // then invalid names. The list can be empty on the custom tab too, once all items have been
    // removed.
    if (empty) {
        status.message = m_creationTab == WorkspaceCreationTab::importRule ? "请先导入名称表格" : "暂无文件信息";
    } else if (!hasAuthorizedCreationOutputDirectory()) {
        status.message = "请选择创建目录";
    } else if (m_host.hasRestrictedGeneratedNames()) {
        status.message = m_host.currentFilenameValidationMessage();
    } else {
        status.message = "已根据工作台生成 " + std::to_string(m_host.rows().size()) + " 项创建预览";
    }
    m_host.setOperationStatus(std::move(status));
    // Comes after the rows are set and the status is written, because it works on the host's list;
    // without rows or an authorized folder there is nothing to look up.
    if (!empty && hasAuthorizedCreationOutputDirectory()) m_host.markTakenCreationNames();
}

void WorkspaceCreationPart::creationRowsRemoved(const std::vector<std::string>& removedIDs) {
    // Expects the host to have taken the rows out already: what is listed here is what remains,
    // and the imported names and the total are both derived from it.
    const auto& listed = m_host.rows();
    if (m_creationTab == WorkspaceCreationTab::custom) {
        for (const auto& id : removedIDs) {
            if (!id.starts_with(kCreationItemIDPrefix)) continue;
            const std::string digits = id.substr(kCreationItemIDPrefix.size());
            // At most six digits, and nothing but digits, so the conversion below can neither
            // throw nor overflow. An identifier of another form is skipped and the rest are still
            // handled.
            if (digits.empty() || digits.size() > 6 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            const std::int64_t number = std::stoll(digits);
            // Inserted at its sorted place, and only once, which keeps the order that
            // binary_search needs: adding 5 to 2 and 7 gives 2, 5, 7, and adding it again changes
            // nothing.
            const auto at = std::lower_bound(m_creationRemovedItems.begin(), m_creationRemovedItems.end(), number);
            if (at == m_creationRemovedItems.end() || *at != number) m_creationRemovedItems.insert(at, number);
        }
    } else {
        // For imported names the remaining rows become the new list, so no removed numbers are
        // kept, and the next rebuild numbers the rows from 1 without gaps.
        std::vector<std::string> names;
        names.reserve(listed.size());
        for (const auto& row : listed) names.push_back(row.originalName);
        setCreationImportedNames(std::move(names));
    }
    // The list is already right, so only phase, total and message are brought up to date and no
    // rebuild is needed.
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(listed.empty() ? WorkspaceOperationPhase::Case::empty
                                                              : WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(listed.size());
    status.message =
        listed.empty() ? std::string("暂无文件信息") : "已根据工作台生成 " + std::to_string(listed.size()) + " 项创建预览";
    m_host.setOperationStatus(std::move(status));
}

// MARK: - Switches and reset

void WorkspaceCreationPart::setCreationUsesSequence(bool enabled) {
    if (enabled) {
        // Returns early so that a pattern with a placeholder does not get a second one. Otherwise
        // it goes in front: "新建文件" becomes "{序号}新建文件".
        if (creationUsesSequence()) return;
        setCreationPattern(std::string(kPlaceholder) + m_creationPattern);
    } else {
        setCreationPattern(withoutPlaceholders(m_creationPattern));
    }
}

void WorkspaceCreationPart::setCreationSequenceOnly(bool enabled) {
    if (enabled) {
        // Replaces the whole pattern and does not remember the text it held.
        setCreationPattern(creationSequenceOnlyPattern());
    } else if (creationSequenceOnly()) {
        setCreationPattern(m_host.selectedFeature() == WorkspaceFeature::createFolders ? std::string(kFolderPattern)
                                                                                 : defaultCreationFilePattern());
    }
}

void WorkspaceCreationPart::resetCreationWorkbench() {
    const bool folders = m_host.selectedFeature() == WorkspaceFeature::createFolders;
    // Each value goes through its setter, so observers are told and a refused or changed value is
    // handled as if the user had set it.
    setCreationTab(WorkspaceCreationTab::importRule);
    setCreationCount(1);
    setCreationSequenceWidth(1);
    setCreationSequenceStart(1);
    setCreationSequenceIncrement(1);
    setCreationSequenceMode(WorkspaceSequenceMode::number);
    setCreationSequenceRandomRule(WorkspaceRandomRule::digits);
    setCreationSequenceRandomLength(1);
    setCreationSequenceDateSource(BatchRenameCore::RuleDateSource::current);
    setCreationSequenceDateFormat(BatchRenameCore::WindowsDateFormat::dashedDate);
    // Where the default pattern shows its placeholder: in front of a folder's name, behind a
    // file's name and before its extension.
    setCreationSequencePosition(folders ? WorkspaceSequencePosition::beginning : WorkspaceSequencePosition::end);
    setCreationSequencePositionOffset(0);
    setCreationTemplatePath({});
    setCreationImportPresentation(std::nullopt);
    setCreationImportedNames({});
    setCreationImportFileName({});
    setCreationImportFilePath({});
    // With folder and grant both empty, the next rebuild takes the desktop again and asks for a
    // new grant.
    setCreationOutputPath({});
    setCreationOutputGrantID({});
    m_creationRandomTokens.clear();
    m_creationRemovedItems.clear();
    // The kind is set before the pattern, because a change of kind rewrites the extension in the
    // current pattern. In the other order the default pattern could end up altered.
    setCreationKind(folders ? CreationOutputKindV1::directory : CreationOutputKindV1::textFile);
    setCreationPattern(std::string(folders ? kFolderPattern : kFilePattern));
    // Empties the list directly rather than through rebuildCreationPreviewRows, which would also
    // look up the default folder and its grant.
    m_host.setRows({});
    m_host.raiseSourceRevision();
}

// MARK: - Imported name tables

void WorkspaceCreationPart::beginCreationImportAttempt() {
    // Clears what an earlier import left before the new one reports anything, so a failed attempt
    // does not show old names under a new message.
    setCreationImportedNames({});
    setCreationImportFileName({});
    setCreationImportFilePath({});
    setCreationImportPresentation(std::nullopt);
    // The rows then show the empty import state while the import tab is chosen.
    if (isCreationFeature(m_host.selectedFeature())) rebuildCreationPreviewRows();
}

void WorkspaceCreationPart::applyImportedCreationNames(const std::string& fileName, const std::string& filePath,
                                                       const std::vector<WorkspaceImportedRuleName>& names,
                                                       bool exceededRowLimit) {
    const auto rows = WorkspaceImportedRows::split(names);
    setCreationImportFileName(fileName);
    setCreationImportFilePath(filePath);
    setCreationTab(WorkspaceCreationTab::importRule);

    // A sheet without names still shows which file was read, since name and path are set above,
    // but the names of the previous import are dropped.
    if (rows.isEmpty()) {
        setCreationImportedNames({});
        m_host.replaceStatusMessage(std::string(WorkspaceImportFeedback::emptySheetMessage));
        setCreationImportPresentation(WorkspaceImportFeedback::emptySheet());
        rebuildCreationPreviewRows();
        return;
    }
    // The names are the import tab's rows; the count belongs to the custom tab and stays as the
    // user set it there.
    std::vector<std::string> values;
    // Only the usable rows are turned into names; the feedback below is given the full split, and
    // with it whatever was left out.
    values.reserve(rows.usable.size());
    for (const auto& row : rows.usable) values.push_back(row.value);
    setCreationImportedNames(std::move(values));
    m_host.replaceStatusMessage(std::string(WorkspaceImportFeedback::importedStatusMessage(exceededRowLimit)));
    setCreationImportPresentation(WorkspaceImportFeedback::imported(rows, exceededRowLimit));
    rebuildCreationPreviewRows();
}

void WorkspaceCreationPart::reportCreationImportEmpty(const std::string& message, const std::string& fileName,
                                                      const std::string& filePath) {
    // Has to come first, because it clears the very file name and path that are set next.
    beginCreationImportAttempt();
    // When there is no name to show, the path is left empty too, so the two are either both set or
    // both cleared.
    if (auto shown = shownWorkbookName(fileName, filePath)) {
        setCreationImportFileName(std::move(*shown));
        setCreationImportFilePath(filePath);
    }
    setCreationImportPresentation(WorkspaceImportFeedback::emptySheet());
    m_host.replaceStatusMessage(message);
    if (isCreationFeature(m_host.selectedFeature())) rebuildCreationPreviewRows();
}

void WorkspaceCreationPart::reportCreationImportFailure(const std::string& message) {
    // Runs before the failure is stored, since it clears the feedback, and its rebuild writes a
    // status message of its own that the one below replaces.
    beginCreationImportAttempt();
    setCreationImportPresentation(WorkspaceImportFeedback::failure(message));
    m_host.replaceStatusMessage(message);
}

// MARK: - Reactions

void WorkspaceCreationPart::creationPatternDidChange(const std::string& oldValue) {
    if (WorkspaceRuleDraft::containsForbiddenFilenamePunctuation(m_creationPattern)) {
        // The previous pattern comes back. One that holds such a character itself (written while a
        // saved session was applied) comes back without them, so the restore is never refused.
        std::string restored = WorkspaceRuleDraft::containsForbiddenFilenamePunctuation(oldValue)
                                   ? withoutForbiddenCharacters(oldValue)
                                   : oldValue;
        // This call comes back into the present method with the restored pattern, and that inner
        // pass makes the host react. The return below keeps the refused pattern from causing a
        // second reaction.
        setCreationPattern(std::move(restored));
        // Told after the restore, whose sound names would otherwise take the notice down again.
        m_host.reportFilenameValidationNotice();
        return;
    }
    m_host.reactToCreationSettingChange("创建名称规则已更改，请重新预览", true, true);
}

void WorkspaceCreationPart::creationSequenceModeDidChange() {
    // Tokens have to be there before the reaction, so that rows built by it find one for each
    // index.
    if (m_creationSequenceMode == WorkspaceSequenceMode::random) refillCreationRandomTokens();
    m_host.reactToCreationSettingChange("创建序号类型已更改，请重新预览", true, false);
}

void WorkspaceCreationPart::creationSequenceRandomSettingDidChange(const std::string& reason) {
    if (m_creationSequenceMode == WorkspaceSequenceMode::random) {
        // Refilling only adds missing tokens, so the ones drawn with the old rule or length have
        // to be dropped first. As a result all random names change.
        m_creationRandomTokens.clear();
        refillCreationRandomTokens();
    }
    m_host.reactToCreationSettingChange(reason, true, false);
}

void WorkspaceCreationPart::placeCreationSequencePlaceholder() {
    // A pattern without a placeholder is left alone: changing the position must not switch the
    // sequence on.
    if (!creationUsesSequence()) return;
    std::string moved = CreationPreviewNaming::patternPlacingSequence(
        m_creationPattern, true, m_creationSequencePosition, m_creationSequencePositionOffset,
        requiredFileExtension(m_creationKind));
    // Set only when it really differs, which spares a needless publication and the pattern's own
    // reaction.
    if (moved != m_creationPattern) setCreationPattern(std::move(moved));
}

void WorkspaceCreationPart::creationSequencePositionOffsetDidChange() {
    // The offset matters only for the custom position; for the others the new value is stored and
    // the pattern stays as it is.
    if (m_creationSequencePosition == WorkspaceSequencePosition::custom) placeCreationSequencePlaceholder();
    m_host.reactToCreationSettingChange("创建序号自定义位置已更改，请重新预览", true, false);
}

void WorkspaceCreationPart::creationKindDidChange(CreationOutputKindV1 oldValue) {
    // With a change from txt to pdf, "新建文件{序号}.txt" becomes "新建文件{序号}.pdf". This is done before
    // the host reacts, so the reaction sees kind and extension in agreement.
    setCreationPattern(patternByReplacingExtension(m_creationPattern, oldValue, m_creationKind));
    // The template chosen for the kind before is checked against this one: one of another type
    // is let go (a folder kind uses none, and keeps it for a switch back).
    std::optional<std::string> refusal;
    if (!m_creationTemplatePath.empty() && m_creationKind != CreationOutputKindV1::directory) {
        refusal = creationTemplateRefusal(m_creationKind, m_creationTemplatePath, *m_host.environment().fileSystem);
        // Let go before the reaction below, so nothing that runs there can still use the template
        // for the new kind.
        if (refusal) setCreationTemplatePath({});
    }
    m_host.reactToCreationSettingChange("文件类型已更改，请重新预览", true, true);
    // Told after the reaction, which brings its own status message and could cover this one. The
    // reason found by the check is not shown; it only decides whether the template is dropped.
    if (refusal) {
        const std::string message = "原模板与新的文件类型不一致，已移除，请重新选择文件模板";
        m_host.replaceStatusMessage(message);
        m_host.reportOperationNotice(message);
    }
}

} // namespace LQBatchRename
