#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFeatureSession.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceImportFeedback.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceResultPresentations.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class WorkspaceSecurityScopeStore;
} // namespace Infrastructure

// What the creation part needs of the workbench it sits in: publication to the workbench's
// observers, the rule that an edit waits while an operation runs, the common reaction of a
// setting, the list and status line, the file-name notice, grants and the ports.
class WorkspaceCreationHost {
public:
    virtual ~WorkspaceCreationHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    // True, with the refusal shown, when an edit must wait for the preview or batch that runs.
    virtual bool refuseEditWhileOperationRuns() = 0;
    // A saved session is being put back: settings take their values without reacting.
    virtual bool isApplyingFeatureSession() const = 0;
    // Drops the bound plan with `reason`, rebuilds the creation rows when asked, and saves the
    // remembered parameters when asked.
    virtual void reactToCreationSettingChange(const std::string& reason, bool rebuildsRows, bool savesParameters) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void setRows(std::vector<WorkspaceFileRow> rows) = 0;
    // The listed sources changed: a plan previewed before no longer fits.
    virtual void raiseSourceRevision() = 0;
    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual void replaceStatusMessage(std::string message) = 0;
    virtual void reportFilenameValidationNotice() = 0;
    // Shows `message` to the user as a notice of what was refused or undone.
    virtual void reportOperationNotice(const std::string& message) = 0;
    virtual std::string currentFilenameValidationMessage() const = 0;
    virtual bool hasRestrictedGeneratedNames() const = 0;
    // Marks the rows whose names the creation folder (or an earlier row) already holds, or shows
    // the free name a start gives them when name conflicts are resolved.
    virtual void markTakenCreationNames() = 0;
    virtual Infrastructure::WorkspaceSecurityScopeStore& importedAccess() = 0;
    // A grant for `folder` from the action table; nothing when it cannot be granted.
    virtual std::optional<std::string> authorizeDirectory(const std::string& folder) = 0;
    // Stores the creation module's output-folder choice in the application settings.
    virtual void saveCreationOutputFolderSetting(bool value) = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;
};

// The creation features' part of the workbench: the creation settings and their reactions, the
// rows they name, the imported name table, the output folder and template, and the result
// dialog. Its state is published through the host, so the workbench's observers hear of it.
// Used on the main executor only.
class WorkspaceCreationPart {
public:
    explicit WorkspaceCreationPart(WorkspaceCreationHost& host);
    WorkspaceCreationPart(const WorkspaceCreationPart&) = delete;
    WorkspaceCreationPart& operator=(const WorkspaceCreationPart&) = delete;

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    std::int64_t creationCount() const { return m_creationCount; }
    void setCreationCount(std::int64_t value);
    const std::string& creationPattern() const { return m_creationPattern; }
    void setCreationPattern(std::string value);
    std::int64_t creationSequenceWidth() const { return m_creationSequenceWidth; }
    void setCreationSequenceWidth(std::int64_t value);
    std::int64_t creationSequenceStart() const { return m_creationSequenceStart; }
    void setCreationSequenceStart(std::int64_t value);
    std::int64_t creationSequenceIncrement() const { return m_creationSequenceIncrement; }
    void setCreationSequenceIncrement(std::int64_t value);
    WorkspaceSequenceMode creationSequenceMode() const { return m_creationSequenceMode; }
    void setCreationSequenceMode(WorkspaceSequenceMode value);
    WorkspaceRandomRule creationSequenceRandomRule() const { return m_creationSequenceRandomRule; }
    void setCreationSequenceRandomRule(WorkspaceRandomRule value);
    std::int64_t creationSequenceRandomLength() const { return m_creationSequenceRandomLength; }
    void setCreationSequenceRandomLength(std::int64_t value);
    BatchRenameCore::RuleDateSource creationSequenceDateSource() const { return m_creationSequenceDateSource; }
    void setCreationSequenceDateSource(BatchRenameCore::RuleDateSource value);
    BatchRenameCore::WindowsDateFormat creationSequenceDateFormat() const { return m_creationSequenceDateFormat; }
    void setCreationSequenceDateFormat(BatchRenameCore::WindowsDateFormat value);
    WorkspaceSequencePosition creationSequencePosition() const { return m_creationSequencePosition; }
    void setCreationSequencePosition(WorkspaceSequencePosition value);
    std::int64_t creationSequencePositionOffset() const { return m_creationSequencePositionOffset; }
    void setCreationSequencePositionOffset(std::int64_t value);
    WorkspaceCreationTab creationTab() const { return m_creationTab; }
    void setCreationTab(WorkspaceCreationTab value);
    CreationOutputKindV1 creationKind() const { return m_creationKind; }
    void setCreationKind(CreationOutputKindV1 value);
    const std::string& creationOutputPath() const { return m_creationOutputPath; }
    void setCreationOutputPath(std::string value);
    const std::string& creationOutputGrantID() const { return m_creationOutputGrantID; }
    void setCreationOutputGrantID(std::string value);
    const std::vector<std::string>& creationImportedNames() const { return m_creationImportedNames; }
    void setCreationImportedNames(std::vector<std::string> value);
    const std::string& creationImportFileName() const { return m_creationImportFileName; }
    void setCreationImportFileName(std::string value);
    const std::string& creationImportFilePath() const { return m_creationImportFilePath; }
    void setCreationImportFilePath(std::string value);
    const std::string& creationTemplatePath() const { return m_creationTemplatePath; }
    void setCreationTemplatePath(std::string value);
    const std::optional<WorkspaceImportFeedback>& creationImportPresentation() const {
        return m_creationImportPresentation;
    }
    void setCreationImportPresentation(std::optional<WorkspaceImportFeedback> value);
    const std::optional<WorkspaceCreationResultPresentation>& creationResultPresentation() const {
        return m_creationResultPresentation;
    }
    void setCreationResultPresentation(std::optional<WorkspaceCreationResultPresentation> value);
    void dismissCreationResult() { setCreationResultPresentation(std::nullopt); }

    // MARK: - Rows and switches

    void rebuildCreationPreviewRows();
    // Rows the user took off the list (already gone from it) are not created. The custom tab's
    // rows are numbered items: their numbers stay left out until the count or the tab changes. The
    // import tab's names become the rows left.
    void creationRowsRemoved(const std::vector<std::string>& removedIDs);
    void refillCreationRandomTokens();
    void setCreationUsesSequence(bool enabled);
    void setCreationSequenceOnly(bool enabled);
    void applyCreationOutputDirectory(const std::string& url);
    void applyCreationTemplate(const std::string& url);
    void resetCreationWorkbench();
    void ensureDefaultCreationDirectory();
    static std::string patternByReplacingExtension(const std::string& pattern, CreationOutputKindV1 from,
                                                   CreationOutputKindV1 to);
    // The pattern holds the sequence placeholder.
    bool creationUsesSequence() const;
    // The pattern is the placeholder alone (with the kind's extension, when the kind has one).
    bool creationSequenceOnly() const;
    std::string creationSequenceOnlyPattern() const;
    std::string defaultCreationFilePattern() const;
    // The folder items are created in: the chosen output folder or else the desktop, with the
    // product's own subfolder when the settings ask for one. Empty when no folder is known.
    std::string creationResolvedOutputURL() const;
    // That folder's path when a folder exists there.
    std::optional<std::string> validCreationOutputDirectoryPath() const;
    // An output folder is chosen and granted.
    bool hasAuthorizedCreationOutputDirectory() const;
    // Whether creation writes into a new subfolder: the module's own choice in the application
    // settings when it has one, else the common switch; false when the settings cannot be read.
    // Read afresh on every call; writing stores the module's own choice.
    bool creationCreatesOutputFolder() const;
    void setCreationCreatesOutputFolder(bool value);

    // MARK: - Imported name tables

    void beginCreationImportAttempt();
    void applyImportedCreationNames(const std::string& fileName, const std::string& filePath,
                                    const std::vector<WorkspaceImportedRuleName>& names, bool exceededRowLimit);
    void reportCreationImportEmpty(const std::string& message, const std::string& fileName,
                                   const std::string& filePath);
    void reportCreationImportFailure(const std::string& message);

    // MARK: - Sessions

    // Writes the creation settings into `session`.
    void copySettings(WorkspaceFeatureSession& session) const;
    // Puts the creation settings of `session` back (its strings and names moved out).
    void applySettings(WorkspaceFeatureSession& session);
    // The imported names, moved out rather than copied (a feature switch puts others in at once).
    std::vector<std::string> takeImportedNames() { return std::exchange(m_creationImportedNames, {}); }

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    // Assigns a setting with a reaction; true when the reaction is due (the value changed and no
    // saved session is being applied).
    template <class T>
    bool publishSetting(WorkspacePublishedProperty property, T& field, T value);
    template <class T>
    void publish(WorkspacePublishedProperty property, T& field, T value);

    void creationPatternDidChange(const std::string& oldValue);
    void creationSequenceModeDidChange();
    void creationSequenceRandomSettingDidChange(const std::string& reason);
    void creationSequencePositionOffsetDidChange();
    void placeCreationSequencePlaceholder();
    void creationKindDidChange(CreationOutputKindV1 oldValue);
    // The user's desktop folder, standardized, when there is one.
    std::optional<std::string> creationDesktopDirectory() const;

    WorkspaceCreationHost& m_host;
    std::int64_t m_creationCount = 1;
    std::string m_creationPattern{WorkspaceFeatureSession::defaultCreationPattern};
    std::int64_t m_creationSequenceWidth = 1;
    std::int64_t m_creationSequenceStart = 1;
    std::int64_t m_creationSequenceIncrement = 1;
    WorkspaceSequenceMode m_creationSequenceMode = WorkspaceSequenceMode::number;
    WorkspaceRandomRule m_creationSequenceRandomRule = WorkspaceRandomRule::digits;
    std::int64_t m_creationSequenceRandomLength = 1;
    BatchRenameCore::RuleDateSource m_creationSequenceDateSource = BatchRenameCore::RuleDateSource::current;
    BatchRenameCore::WindowsDateFormat m_creationSequenceDateFormat = BatchRenameCore::WindowsDateFormat::dashedDate;
    WorkspaceSequencePosition m_creationSequencePosition = WorkspaceSequencePosition::beginning;
    std::int64_t m_creationSequencePositionOffset = 0;
    WorkspaceCreationTab m_creationTab = WorkspaceCreationTab::importRule;
    CreationOutputKindV1 m_creationKind = CreationOutputKindV1::directory;
    std::string m_creationOutputPath{};
    std::string m_creationOutputGrantID{};
    std::vector<std::string> m_creationImportedNames{};
    std::string m_creationImportFileName{};
    std::string m_creationImportFilePath{};
    std::string m_creationTemplatePath{};
    std::optional<WorkspaceImportFeedback> m_creationImportPresentation{};
    std::optional<WorkspaceCreationResultPresentation> m_creationResultPresentation{};
    // The custom tab's item numbers (from 1) the user removed from the list.
    std::vector<std::int64_t> m_creationRemovedItems{};
    // The random tokens of the rows, kept while the random settings stay.
    std::vector<std::string> m_creationRandomTokens{};
};

} // namespace LQBatchRename
