/*
 * Builds the rows of the file list and keeps their location, names and dates in step with the
 * disk. A path is split by setSourceURL into folder and name, and sourceURL() and liesAt() rebuild
 * or test it from those parts; planned rows set the parts directly. After an operation the row is
 * moved first, and its dates are read at the new place second. Folder texts are shared within a
 * thread, while labels in the host's zone share one formatter behind a mutex.
 */
#include "App/Workspace/WorkspaceFileRow.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UUID.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>
#include <ostream>

namespace LQBatchRename {

namespace ProcessingPaths = Infrastructure::ProcessingPaths;

namespace {

constexpr std::string_view kAbsentDate = "—";

std::unique_ptr<icu::SimpleDateFormat> makeTimestampFormatter(const std::string& zoneIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("zh_CN");
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8("yyyy-MM-dd HH:mm:ss"),
                                                             locale, status);
    if (U_FAILURE(status)) return nullptr;
    // The calendar takes ownership of the zone, and the formatter later takes the calendar, so
    // neither is deleted here. ICU answers an unknown identifier with a zone that behaves as GMT,
    // so labels are still made.
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneIdentifier));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status)) return nullptr;
    formatter->adoptCalendar(calendar.release());
    return formatter;
}

std::string format(icu::SimpleDateFormat& formatter, BatchRenameCore::RuleDate date) {
    icu::UnicodeString text;
    // UDate is milliseconds since 1970 as a double, so the count passes over unscaled; this holds
    // only while RuleDate counts in milliseconds.
    formatter.format(static_cast<UDate>(date.time_since_epoch().count()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The one formatter of the host's zone shared by every row: built on first use (the zone is
// read then), used under a lock because an ICU formatter is not safe to share between threads.
struct SharedTimestampFormatter {
    std::mutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> formatter = makeTimestampFormatter(BatchRenameCore::RuleTimeZone::current().identifier);

    static SharedTimestampFormatter& instance() {
        static SharedTimestampFormatter shared;
        return shared;
    }
};

} // namespace

WorkspaceFolderPath::WorkspaceFolderPath(std::string path) {
    if (path.empty()) return;
    // Rows are made folder by folder: the text the last row of this thread got is mostly the one.
    thread_local std::shared_ptr<const std::string> last;
    // Replacing `last` leaves earlier rows alone, since they hold their own reference to the old
    // text. Only the latest text is remembered: folders coming as /a, /b, /a make three texts.
    if (!last || *last != path) last = std::make_shared<const std::string>(std::move(path));
    m_path = last;
}

const std::string& WorkspaceFolderPath::str() const {
    static const std::string empty;
    return m_path ? *m_path : empty;
}

std::ostream& operator<<(std::ostream& out, const WorkspaceFolderPath& path) { return out << path.str(); }

std::optional<WorkspaceFileImportMetadata> WorkspaceFileImportMetadata::discover(const std::string& url,
                                                                                 const WorkspaceFileFactsReading& reader) {
    const auto facts = reader.read(url);
    if (!facts) return std::nullopt;
    return WorkspaceFileImportMetadata{url, facts->isDirectory, facts->creationDate, facts->modificationDate};
}

WorkspaceFileRow::WorkspaceFileRow(std::string id, const std::string& url, const WorkspaceFileFactsReading& reader)
    : WorkspaceFileRow(std::move(id), [&] {
          const auto facts = reader.read(url);
          // The closing slash counts even when the read fails: "/a/b/" then still becomes a folder
          // row, without dates.
          const bool directoryURL = !url.empty() && url.back() == '/';
          WorkspaceFileImportMetadata metadata{url, directoryURL, std::nullopt, std::nullopt};
          if (facts) {
              metadata.isDirectory = facts->isDirectory || directoryURL;
              metadata.createdAt = facts->creationDate;
              metadata.modifiedAt = facts->modificationDate;
          }
          return metadata;
      }()) {}

WorkspaceFileRow::WorkspaceFileRow(std::string id, const WorkspaceFileImportMetadata& metadata)
    : createdAt(metadata.createdAt),
      modifiedAt(metadata.modifiedAt),
      m_id(std::move(id)),
      m_isDirectory(metadata.isDirectory) {
    // This call fills originalName, so the preview name can be copied only after it.
    setSourceURL(metadata.url);
    previewName = originalName;
}

WorkspaceFileRow WorkspaceFileRow::planned(std::string id, const std::string& previewName,
                                           const std::string& parentDirectory, bool isDirectory) {
    WorkspaceFileRow row;
    row.m_id = std::move(id);
    row.m_isDirectory = isDirectory;
    row.m_endsInSeparator = isDirectory;
    // The name is taken whole, not read out of a path, and no given path is kept. sourceURL()
    // therefore joins the parts: a folder "x" planned in "/out" lies at "/out/x/".
    row.originalName = previewName;
    row.previewName = previewName;
    row.parentPath = parentDirectory;
    return row;
}

std::string WorkspaceFileRow::sourceURL() const {
    std::string url;
    appendSourceURL(url);
    return url;
}

void WorkspaceFileRow::appendSourceURL(std::string& out) const {
    // A path given in another form stands while it still names this folder and this name.
    if (m_givenURL && ProcessingPaths::lastComponent(*m_givenURL) == originalName &&
        ProcessingPaths::parent(*m_givenURL) == parentPath.str()) {
        out += *m_givenURL;
        return;
    }
    ProcessingPaths::appendTo(out, parentPath.str(), originalName);
    if (m_endsInSeparator) out += '/';
}

void WorkspaceFileRow::setSourceURL(const std::string& url) {
    originalName = ProcessingPaths::lastComponent(url);
    parentPath = ProcessingPaths::parent(url);
    // In "/" alone the slash is the root itself, not a closing separator, hence the length test.
    m_endsInSeparator = url.size() > 1 && url.back() == '/';
    // Must come before liesAt: with an old path still set, liesAt would compare through
    // sourceURL() instead of testing the plain join of the new folder and name.
    m_givenURL.reset();
    if (!liesAt(url)) m_givenURL = std::make_shared<const std::string>(url);
}

// Strips the expected parts off the front of `url` and looks at what is left. For folder "/a" and
// name "b", "/a/b" shrinks to "/b", "b" and then nothing, which matches; "/a/bc" leaves "c" and
// does not.
bool WorkspaceFileRow::liesAt(std::string_view url) const {
    if (m_givenURL) return sourceURL() == url;
    const std::string& folder = parentPath.str();
    if (!url.starts_with(folder)) return false;
    url.remove_prefix(folder.size());
    // The root folder already ends in the separator, and an empty folder has none, so neither
    // expects another slash before the name.
    if (!folder.empty() && folder.back() != '/') {
        if (!url.starts_with('/')) return false;
        url.remove_prefix(1);
    }
    if (!url.starts_with(originalName)) return false;
    url.remove_prefix(originalName.size());
    return m_endsInSeparator ? url == "/" : url.empty();
}

bool operator==(const WorkspaceFileRow& a, const WorkspaceFileRow& b) {
    if (a.m_id != b.m_id || a.m_isDirectory != b.m_isDirectory || a.originalName != b.originalName ||
        !(a.parentPath == b.parentPath) || a.createdAt != b.createdAt || a.modifiedAt != b.modifiedAt ||
        a.previewName != b.previewName || !(a.status == b.status) || a.isSelected != b.isSelected) {
        return false;
    }
    // Folder and name are equal by now, so without given paths only the closing slash can still
    // differ and no text needs building. With a given path on either side, the full locations
    // decide.
    if (!a.m_givenURL && !b.m_givenURL) return a.m_endsInSeparator == b.m_endsInSeparator;
    return a.sourceURL() == b.sourceURL();
}

std::string WorkspaceFileRow::makeID() { return BatchRenameCore::UUID::random().uuidString(); }

WorkspaceFileRow::NameParts WorkspaceFileRow::nameParts() const {
    const std::string_view name = originalName;
    // The last dot splits the name: "archive.tar.gz" gives "archive.tar" and "gz". A folder is
    // never split, so "v1.2" stays whole.
    const std::size_t dot = m_isDirectory ? std::string_view::npos : name.rfind('.');
    // A name that ends in a dot ("notes.") has no extension: its base name is the whole name.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string WorkspaceFileRow::extensionName() const { return std::string(nameParts().extensionName); }

BatchRenameCore::RuleInput WorkspaceFileRow::ruleInput(std::string importedBaseName) const {
    const NameParts parts = nameParts();
    BatchRenameCore::RuleInput input;
    // Each part is made at its own length: a whole name's copy cut short would keep the whole
    // name's buffer, on the heap where the part alone fits inside the string.
    input.baseName = parts.baseName;
    input.extensionName = parts.extensionName;
    input.isDirectory = m_isDirectory;
    input.importedBaseName = std::move(importedBaseName);
    input.creationDate = createdAt;
    input.modificationDate = modifiedAt;
    return input;
}

bool WorkspaceFileRow::ruleInputIs(const BatchRenameCore::RuleInput& input) const {
    const NameParts parts = nameParts();
    // The last test is there because ruleInput() without an argument leaves importedBaseName
    // empty; an input made with an imported name never matches.
    return input.isDirectory == m_isDirectory && input.creationDate == createdAt &&
           input.modificationDate == modifiedAt && input.baseName == parts.baseName &&
           input.extensionName == parts.extensionName && input.importedBaseName.empty();
}

void WorkspaceFileRow::applyCommittedLocation(const std::string& url, const WorkspaceFileFactsReading& reader) {
    moveToCommittedLocation(url);
    // Reads at sourceURL(), which already names the new place because the move came first.
    if (const auto facts = reader.read(sourceURL())) applyCommittedFacts(*facts);
}

void WorkspaceFileRow::moveToCommittedLocation(const std::string& url) {
    setSourceURL(ProcessingPaths::standardized(url));
    previewName = originalName;
}

bool WorkspaceFileRow::applyCommittedFacts(const WorkspaceFileFacts& facts) {
    bool changed = false;
    // An absent date differs from any value read, so filling it in counts as a change; applying
    // the same facts twice gives false the second time.
    if (facts.creationDate && facts.creationDate != createdAt) {
        createdAt = facts.creationDate;
        changed = true;
    }
    if (facts.modificationDate && facts.modificationDate != modifiedAt) {
        modifiedAt = facts.modificationDate;
        changed = true;
    }
    return changed;
}

void WorkspaceFileRow::applyCommittedTimestampsFromDisk(const WorkspaceFileFactsReading& reader) {
    const auto facts = reader.read(sourceURL());
    if (!facts) return;
    if (facts->creationDate) createdAt = facts->creationDate;
    if (facts->modificationDate) modifiedAt = facts->modificationDate;
}

std::string WorkspaceFileRow::timestampLabel(const std::optional<BatchRenameCore::RuleDate>& date) {
    if (!date) return std::string(kAbsentDate);
    auto& shared = SharedTimestampFormatter::instance();
    // Held until the text is made, because formatting changes the formatter's own calendar. Absent
    // dates have returned before this and never wait.
    std::scoped_lock lock(shared.mutex);
    // Building the shared formatter failed; it is not tried again, so these labels stay "—" for
    // the rest of the run.
    if (!shared.formatter) return std::string(kAbsentDate);
    return format(*shared.formatter, *date);
}

std::string WorkspaceFileRow::timestampLabel(const std::optional<BatchRenameCore::RuleDate>& date,
                                             const BatchRenameCore::RuleTimeZone& timeZone) {
    if (!date) return std::string(kAbsentDate);
    // Made anew on each call, so no lock is needed, but each label bears the cost of building a
    // formatter.
    const auto formatter = makeTimestampFormatter(timeZone.identifier);
    if (!formatter) return std::string(kAbsentDate);
    return format(*formatter, *date);
}

} // namespace LQBatchRename
