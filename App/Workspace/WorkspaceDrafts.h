#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "Features/Extraction/ExtractionDomainV1.h"
#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

using Infrastructure::ExtractionOutputFormat;
using Infrastructure::FileProcessingConflictPolicyV1;
using Infrastructure::FileProcessingModeV1;

// "原地改名", "改名后移动到…", "复制并改名到…" (the last character is U+2026).
std::string_view displayName(FileProcessingModeV1 mode);
// automaticRename when the settings flag is on, else noOverwrite.
constexpr FileProcessingConflictPolicyV1 fileProcessingConflictPolicy(bool appSettingsAutomaticallyResolveNameConflicts) {
    return appSettingsAutomaticallyResolveNameConflicts ? FileProcessingConflictPolicyV1::automaticRename
                                                        : FileProcessingConflictPolicyV1::noOverwrite;
}

// What the user chose for a time-attribute batch. The times stay whatever the flags say.
struct WorkspaceAttributeDraft {
    using TimePoint = std::chrono::system_clock::time_point;

    bool changeCreationTime = false;
    bool changeModificationTime = false;
    TimePoint creationTime;
    TimePoint modificationTime;

    // Both times are `now` to the second: the picker shows seconds, and a start writes what it shows.
    explicit WorkspaceAttributeDraft(TimePoint now)
        : creationTime(std::chrono::floor<std::chrono::seconds>(now)),
          modificationTime(std::chrono::floor<std::chrono::seconds>(now)) {}
    // Both times are this moment (the system clock).
    WorkspaceAttributeDraft() : WorkspaceAttributeDraft(std::chrono::system_clock::now()) {}

    bool hasMutation() const { return changeCreationTime || changeModificationTime; }

    friend bool operator==(const WorkspaceAttributeDraft&, const WorkspaceAttributeDraft&) = default;
};

// What the user chose for an extraction document.
struct WorkspaceExtractionDraft {
    bool includesExtension = true;
    bool includesPath = false;
    bool includesCreationTime = false;
    bool includesModificationTime = false;
    std::string outputName = "文件名提取"; // as typed: may carry blanks or an extension
    ExtractionOutputFormat outputFormat = ExtractionOutputFormat::xlsx;
    std::string targetDirectoryPath; // empty while no folder is chosen
    std::string targetGrantID;       // empty while there is no grant

    // The defaults, without the extension column for folderExtraction.
    static WorkspaceExtractionDraft defaultFor(WorkspaceFeature feature);

    // name, then extension, path, creation time, modification time as ticked, in this order.
    std::vector<ExtractionFieldV1> selectedFields() const;
    // The trimmed name without one trailing ".xlsx", ".docx" or ".txt" (letter case ignored).
    std::string outputStem() const;
    // outputName becomes outputStem, then the format changes (so a typed extension does not
    // survive a change of format).
    void setOutputFormat(ExtractionOutputFormat format);
    // stem.extension, made free in targetDirectoryPath when one is chosen (not blank).
    std::string resolvedOutputName() const;
    // The first free name for stem.extension in `folder`.
    std::string resolvedOutputName(const std::string& folder) const;

    friend bool operator==(const WorkspaceExtractionDraft&, const WorkspaceExtractionDraft&) = default;
};

namespace WorkspaceExtractionOutputSafety {

inline constexpr std::string_view diskSpaceFailureCode = "extract-disk-space";

// Whether something already lies at a path. The default treats any directory entry as taken,
// a dangling symbolic link included (lstat), so a name is never offered where a link points on.
using ExistenceTest = std::function<bool(const std::string& path)>;
bool entryExists(const std::string& path);

// The first of folder/name, folder/stem(1).ext, folder/stem(2).ext, ... at which nothing lies.
// The folder is standardized; the extension is the text after the last dot of the name.
std::string nextAvailableOutputURL(const std::string& folder, const std::string& outputName,
                                   const ExistenceTest& exists = entryExists);
// The last component of that path.
std::string nextAvailableOutputName(const std::string& folder, const std::string& outputName,
                                    const ExistenceTest& exists = entryExists);
// True when the errno behind the error is ENOSPC or EDQUOT.
bool isDiskSpaceError(const std::exception& error);

} // namespace WorkspaceExtractionOutputSafety

namespace WorkspaceAutomaticOutputFolderPolicy {

inline constexpr std::string_view folderName = "LQBatchRename";

// The standardized base, with "LQBatchRename" appended when enabled. Creates nothing.
std::string outputDirectory(const std::string& base, bool isEnabled);

} // namespace WorkspaceAutomaticOutputFolderPolicy
} // namespace LQBatchRename
