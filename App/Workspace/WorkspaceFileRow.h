#pragma once

#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "App/Workspace/WorkspaceRowStatus.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The folder a row lies in. Rows of one folder share one text: a copy shares it, and rows made
// one after the other in the same folder on one thread are given the text the last one got.
// Read and compared as the text; never null (a default one is the empty text).
class WorkspaceFolderPath {
public:
    WorkspaceFolderPath() = default;
    explicit WorkspaceFolderPath(std::string path);
    WorkspaceFolderPath& operator=(std::string path) { return *this = WorkspaceFolderPath(std::move(path)); }

    const std::string& str() const;
    operator const std::string&() const { return str(); }

    friend bool operator==(const WorkspaceFolderPath& a, const WorkspaceFolderPath& b) {
        return a.m_path == b.m_path || a.str() == b.str();
    }
    friend bool operator==(const WorkspaceFolderPath& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const WorkspaceFolderPath& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const WorkspaceFolderPath& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const WorkspaceFolderPath& path);

private:
    std::shared_ptr<const std::string> m_path;
};

// One item a folder walk discovered, before it becomes a row. Locations are absolute paths.
struct WorkspaceFileImportMetadata {
    std::string url;
    bool isDirectory = false;
    std::optional<BatchRenameCore::RuleDate> createdAt{};
    std::optional<BatchRenameCore::RuleDate> modifiedAt{};

    // The record of an item that exists at `url` (no value otherwise), read in one call. A
    // symbolic link is an item of its own, never a folder.
    static std::optional<WorkspaceFileImportMetadata> discover(
        const std::string& url, const WorkspaceFileFactsReading& reader = LinuxWorkspaceFileFactsReader::shared());

    friend bool operator==(const WorkspaceFileImportMetadata&, const WorkspaceFileImportMetadata&) = default;
};

// One line of the workbench's file list: an item the user added (or, for the creation features,
// one planned item), the name the current rules give it, its dates, run status and selection.
// Rows live in memory only.
class WorkspaceFileRow {
public:
    // A row for an existing item at `url` (an absolute path, kept as given). Never fails: what
    // cannot be read is left absent. A folder is what the disk reports as one, or a path that ends
    // in "/"; a symbolic link is read as itself and is a file.
    WorkspaceFileRow(std::string id, const std::string& url,
                     const WorkspaceFileFactsReading& reader = LinuxWorkspaceFileFactsReader::shared());
    // A row made from a discovered item.
    WorkspaceFileRow(std::string id, const WorkspaceFileImportMetadata& metadata);
    // A row for an item that does not exist yet (the creation preview): located at
    // `parentDirectory`/`previewName` (with a trailing "/" for a folder). Reads nothing.
    static WorkspaceFileRow planned(std::string id, const std::string& previewName, const std::string& parentDirectory,
                                    bool isDirectory);

    // A freshly generated identifier (a UUID in upper-case text form).
    static std::string makeID();

    const std::string& id() const { return m_id; }
    bool isDirectory() const { return m_isDirectory; }

    // Where the item lies: its folder and its name joined (with the trailing "/" of a folder row
    // made from a path that ends in one). A path the row was given in another form ("//a",
    // "/a/./b") is answered as given while the folder and the name are still the ones read from it.
    std::string sourceURL() const;
    // Appends sourceURL() to `out`, making no text of its own for a row located by its folder and
    // name.
    void appendSourceURL(std::string& out) const;
    // The row now lies at `url` (an absolute path): its folder and name are read from it. The
    // preview name, the dates and the status stay.
    void setSourceURL(const std::string& url);
    // Whether sourceURL() is `url`, without building it.
    bool liesAt(std::string_view url) const;

    std::string originalName; // the last path component, extension included
    WorkspaceFolderPath parentPath;
    std::optional<BatchRenameCore::RuleDate> createdAt{};
    std::optional<BatchRenameCore::RuleDate> modifiedAt{};
    std::string previewName;
    WorkspaceRowStatus status = WorkspaceRowStatus::awaitingPreview();
    bool isSelected = false;

    // What the rule pipeline evaluates for this row.
    BatchRenameCore::RuleInput ruleInput(std::string importedBaseName = {}) const;
    // Whether ruleInput() gives `input` now, checked without making one: a rule input kept from
    // the row serves for as long as this holds.
    bool ruleInputIs(const BatchRenameCore::RuleInput& input) const;

    // Moves the row to where an operation committed its item (after a rename, a move, or an undo
    // that restored a name) and re-reads its dates; a date that cannot be read keeps its value.
    void applyCommittedLocation(const std::string& url,
                                const WorkspaceFileFactsReading& reader = LinuxWorkspaceFileFactsReader::shared());
    // The same move, its dates left for a later read (applyCommittedFacts).
    void moveToCommittedLocation(const std::string& url);
    // The dates read at the row's committed location; a date that could not be read keeps its
    // value. True when a date changed.
    bool applyCommittedFacts(const WorkspaceFileFacts& facts);
    // Re-reads the two dates after a time-attribute batch; nothing changes when the read fails.
    void applyCommittedTimestampsFromDisk(
        const WorkspaceFileFactsReading& reader = LinuxWorkspaceFileFactsReader::shared());

    // "yyyy-MM-dd HH:mm:ss" in the host's time zone, or "—" for an absent date.
    std::string createdAtLabel() const { return timestampLabel(createdAt); }
    std::string modifiedAtLabel() const { return timestampLabel(modifiedAt); }
    // The same text in a given zone (an IANA identifier).
    static std::string timestampLabel(const std::optional<BatchRenameCore::RuleDate>& date);
    static std::string timestampLabel(const std::optional<BatchRenameCore::RuleDate>& date,
                                      const BatchRenameCore::RuleTimeZone& timeZone);

    // The text after the last "." of the last path component, for a file; empty for a folder, for
    // a name without a dot, and for a name whose only dot leads it (".profile").
    std::string extensionName() const;

    friend bool operator==(const WorkspaceFileRow& a, const WorkspaceFileRow& b);

private:
    WorkspaceFileRow() = default;

    // The last path component's base name and extension, as the rule input has them (both views
    // of originalName).
    struct NameParts {
        std::string_view baseName;
        std::string_view extensionName;
    };
    NameParts nameParts() const;

    std::string m_id;
    // The path as given, kept only when joining the folder and the name does not give it back.
    std::shared_ptr<const std::string> m_givenURL;
    bool m_isDirectory = false;
    bool m_endsInSeparator = false; // the path ends in "/"
};

} // namespace LQBatchRename
