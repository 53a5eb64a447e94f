/*
 * Turns the choices held in a draft into usable values: mode labels, an ordered list of extraction
 * fields, an output file name and an output folder. For the file name, the typed text is reduced
 * to a stem, joined to the extension of the chosen format, and numbered until the existence test
 * reports a free path. Names and folders are only computed here. Nothing is created or reserved,
 * so a name that was free may be taken before it is written.
 */
#include "App/Workspace/WorkspaceDrafts.h"

#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/stat.h>

namespace LQBatchRename {

namespace Paths = Infrastructure::FileAccessPaths;

std::string_view displayName(FileProcessingModeV1 mode) {
    switch (mode) {
    case FileProcessingModeV1::inPlace: return "原地改名";
    case FileProcessingModeV1::moveToFolder: return "改名后移动到…";
    case FileProcessingModeV1::copyToFolder: return "复制并改名到…";
    }
    return "原地改名";
}

WorkspaceExtractionDraft WorkspaceExtractionDraft::defaultFor(WorkspaceFeature feature) {
    WorkspaceExtractionDraft draft;
    draft.includesExtension = feature != WorkspaceFeature::folderExtraction;
    return draft;
}

std::vector<ExtractionFieldV1> WorkspaceExtractionDraft::selectedFields() const {
    // The name field is always present, so the list is never empty, even with every flag off.
    std::vector<ExtractionFieldV1> fields{ExtractionFieldV1::name};
    if (includesExtension) fields.push_back(ExtractionFieldV1::extensionName);
    if (includesPath) fields.push_back(ExtractionFieldV1::path);
    if (includesCreationTime) fields.push_back(ExtractionFieldV1::creationTime);
    if (includesModificationTime) fields.push_back(ExtractionFieldV1::modificationTime);
    return fields;
}

namespace {

// Only the tail of the text is lowered, so the suffix must already be in lower case. Bytes outside
// A to Z are compared unchanged.
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::string candidateName(const WorkspaceExtractionDraft& draft) {
    return draft.outputStem() + "." + std::string(BatchRenameCore::rawValue(draft.outputFormat));
}

} // namespace

std::string WorkspaceExtractionDraft::outputStem() const {
    const std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(outputName);
    for (const auto& [format, extension] : Infrastructure::kExtractionOutputFormatRaw) {
        const std::string suffix = "." + std::string(extension);
        // Returns at the first match, so one extension at most is removed: "List.XLSX" gives
        // "List", while "List.txt.xlsx" gives "List.txt".
        if (endsWithIgnoringASCIICase(trimmed, suffix)) return std::string(trimmed.substr(0, trimmed.size() - suffix.size()));
    }
    return std::string(trimmed);
}

void WorkspaceExtractionDraft::setOutputFormat(ExtractionOutputFormat format) {
    // Stores the trimmed stem: with "List.txt" typed, a change to docx leaves "List" in
    // outputName, and the resolved name starts from "List.docx".
    outputName = outputStem();
    outputFormat = format;
}

std::string WorkspaceExtractionDraft::resolvedOutputName() const {
    // Without a folder there is nothing to collide with, so the plain name is returned and the
    // disk is not consulted.
    if (WorkspaceText::trimmingWhitespaceAndNewlines(targetDirectoryPath).empty()) return candidateName(*this);
    return resolvedOutputName(targetDirectoryPath);
}

std::string WorkspaceExtractionDraft::resolvedOutputName(const std::string& folder) const {
    return WorkspaceExtractionOutputSafety::nextAvailableOutputName(folder, candidateName(*this));
}

namespace WorkspaceExtractionOutputSafety {

bool entryExists(const std::string& path) {
    struct stat info {};
    // errno is read only after lstat has failed. A failure other than ENOENT, such as EACCES, does
    // not prove the name is free, so it counts as taken.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string nextAvailableOutputURL(const std::string& folder, const std::string& outputName, const ExistenceTest& exists) {
    const std::string base = Paths::standardizedPath(folder);
    // The root already ends in a slash; adding another would give "//name".
    const std::string prefix = base == "/" ? "/" : base + "/";
    const std::string first = prefix + outputName;
    if (!exists(first)) return first;
    // Numbering works on the last component only. "a.tar.gz" splits at its last dot, so the first
    // numbered candidate is "a.tar(1).gz".
    const std::string name = Infrastructure::ProcessingPaths::lastComponent(Paths::standardizedPath(first));
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".xlsx" numbers as ".xlsx(1)".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    // Stopping short of the largest value keeps ++n from overflowing. Numbers start at 1 and the
    // lowest free one wins: with "List.xlsx" and "List(1).xlsx" taken, the answer is
    // "List(2).xlsx".
    for (std::int64_t n = 1; n < std::numeric_limits<std::int64_t>::max() - 1; ++n) {
        std::string candidate = prefix + stem + "(" + std::to_string(n) + ")";
        if (!extension.empty()) candidate += "." + extension;
        if (!exists(candidate)) return candidate;
    }
    return first;
}

std::string nextAvailableOutputName(const std::string& folder, const std::string& outputName, const ExistenceTest& exists) {
    return Infrastructure::ProcessingPaths::lastComponent(Paths::standardizedPath(nextAvailableOutputURL(folder, outputName, exists)));
}

bool isDiskSpaceError(const std::exception& error) {
    // Uses the same search through nested errors as the folder checks, so a wrapped ENOSPC is
    // still recognised.
    const std::optional<int> code = WorkspaceDestinationCapability::errnoBehind(error);
    return code && (*code == ENOSPC || *code == EDQUOT);
}

} // namespace WorkspaceExtractionOutputSafety

namespace WorkspaceAutomaticOutputFolderPolicy {

std::string outputDirectory(const std::string& base, bool isEnabled) {
    const std::string standardized = Paths::standardizedPath(base);
    if (!isEnabled) return standardized;
    // "/out" becomes "/out/LQBatchRename". The joined path is standardized again, since a base of
    // "/" would join to "//LQBatchRename".
    return Paths::standardizedPath(standardized + "/" + std::string(folderName));
}

} // namespace WorkspaceAutomaticOutputFolderPolicy
} // namespace LQBatchRename
