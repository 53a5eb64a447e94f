#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFeatureSession.h"
#include "Packages/Support/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
}

// The last parameters the user set in each feature, kept across launches while the setting to
// remember them is on. Enumerations are held as their raw values (Chinese texts compared byte for
// byte; the date format as its integer), so a value this build does not know is carried as read
// and simply not applied. Listed items, imported names, output folders, templates, grants and
// plans are never remembered.

// The 35 remembered settings of a rule draft, under the draft's own names (the six import fields
// are not remembered).
struct WorkspaceRememberedRuleParameters {
    std::string selectedTab;
    std::string customName;
    std::string insertText;
    std::string insertPosition;
    std::int64_t insertPositionOffset = 0;
    std::string replaceSource;
    std::string replaceReplacement;
    std::string deleteText;
    std::string deleteStyle;
    std::string deleteMode;
    std::string deletePosition;
    std::int64_t deleteOffset = 0;
    std::int64_t deleteLength = 0;
    std::string swapSeparator;
    bool sequenceEnabled = false;
    bool sequenceOnly = false;
    std::string sequenceMode;
    std::string sequencePosition;
    std::int64_t sequenceOffset = 0;
    std::int64_t sequenceStart = 0;
    std::int64_t sequenceWidth = 0;
    std::int64_t sequenceStep = 0;
    std::string sequenceDateSource;
    std::int64_t sequenceDateFormat = 0;
    std::string sequenceRandomRule;
    std::int64_t sequenceRandomLength = 0;
    std::string simplifiedTraditionalMode;
    std::string pinyinMode;
    std::string chineseMode;
    std::string wordCase;
    bool appliesToExtension = false;
    std::string extensionEditMode;
    std::string extensionCustomName;
    std::string extensionFind;
    std::string extensionReplacement;

    WorkspaceRememberedRuleParameters() = default;
    explicit WorkspaceRememberedRuleParameters(const WorkspaceRuleDraft& draft);

    // A new draft: texts, integers and flags as remembered (no trimming, clamping or checks);
    // an enumeration text that names no case keeps `draft`'s value, except the date source, which
    // is `current` for anything but "creation" and "modification"; a date format outside 0...6
    // keeps `draft`'s. The import fields are cleared.
    WorkspaceRuleDraft applying(const WorkspaceRuleDraft& draft) const;

    friend bool operator==(const WorkspaceRememberedRuleParameters&, const WorkspaceRememberedRuleParameters&) = default;
};

// The attribute draft; the times are seconds since 1970-01-01 00:00:00 UTC, fractions kept.
struct WorkspaceRememberedAttributeParameters {
    bool changeCreationTime = false;
    bool changeModificationTime = false;
    double creationTime = 0;
    double modificationTime = 0;

    friend bool operator==(const WorkspaceRememberedAttributeParameters&,
                           const WorkspaceRememberedAttributeParameters&) = default;
};

// The extraction draft without its output folder and grant.
struct WorkspaceRememberedExtractionParameters {
    bool includesExtension = false;
    bool includesPath = false;
    bool includesCreationTime = false;
    bool includesModificationTime = false;
    std::string outputName;
    std::string outputFormat;

    friend bool operator==(const WorkspaceRememberedExtractionParameters&,
                           const WorkspaceRememberedExtractionParameters&) = default;
};

// One feature's parameters. An absent field is not remembered and applying leaves the session's
// value of it as it is.
struct WorkspaceRememberedFeatureParameters {
    std::optional<WorkspaceRememberedRuleParameters> rule;
    std::optional<WorkspaceRememberedAttributeParameters> attribute;
    std::optional<WorkspaceRememberedExtractionParameters> extraction;
    std::optional<std::string> processingMode;
    std::optional<std::int64_t> creationCount;
    std::optional<std::string> creationPattern;
    std::optional<std::int64_t> creationSequenceWidth;
    std::optional<std::int64_t> creationSequenceStart;
    std::optional<std::int64_t> creationSequenceIncrement;
    std::optional<std::string> creationSequenceMode;
    std::optional<std::string> creationSequenceRandomRule;
    std::optional<std::int64_t> creationSequenceRandomLength;
    std::optional<std::string> creationSequenceDateSource;
    std::optional<std::int64_t> creationSequenceDateFormat;
    std::optional<std::string> creationSequencePosition;
    std::optional<std::int64_t> creationSequencePositionOffset;
    std::optional<std::string> creationTab;
    std::optional<std::string> creationKind;

    WorkspaceRememberedFeatureParameters() = default;
    // Every field, whatever feature the session belongs to.
    explicit WorkspaceRememberedFeatureParameters(const WorkspaceFeatureSession& session);

    // A copy of `session` with every present field written into it, in field order. "in-place"
    // also empties the processing destination and its grant. An attribute record whose times lie
    // outside what a date can hold is not applied. The list, status, plan, revision, output and
    // template paths, imported names and list position are never written.
    WorkspaceFeatureSession applying(const WorkspaceFeatureSession& session) const;

    friend bool operator==(const WorkspaceRememberedFeatureParameters&,
                           const WorkspaceRememberedFeatureParameters&) = default;
};

// The stored root: feature raw value -> that feature's parameters.
struct WorkspaceRememberedParameters {
    std::map<std::string, WorkspaceRememberedFeatureParameters> features;

    // One entry per session, keyed by the feature's raw value.
    static WorkspaceRememberedParameters capturing(const std::map<WorkspaceFeature, WorkspaceFeatureSession>& sessions);
    // Applies every entry whose key is a feature's raw value to that feature's session (a default
    // session made at `now` when there is none); other keys are skipped.
    void restore(std::map<WorkspaceFeature, WorkspaceFeatureSession>& sessions,
                 WorkspaceFeatureSession::TimePoint now) const;

    // {"features": {raw value: feature object}}; absent fields are left out.
    BatchRenameCore::JSONValue toJSON() const;
    // Nothing unless the value is an object with a "features" object. Below that, what cannot be
    // read is skipped and the rest kept: a feature entry that is not an object, a feature member
    // of the wrong type, or a rule, attribute or extraction object with a member missing, null or
    // of the wrong type (that object alone is dropped). Unknown members are ignored; texts and
    // integers that name no case are kept as read.
    static std::optional<WorkspaceRememberedParameters> fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const WorkspaceRememberedParameters&, const WorkspaceRememberedParameters&) = default;
};

// Reads and writes the remembered parameters under one key of the user's defaults. Holds no
// state of its own; nothing it does fails visibly.
class WorkspaceRememberedParametersStore {
public:
    static constexpr std::string_view key = "lqbatchrename.workbench-parameters.v1";
    // Posted without payload by the settings after they are saved with remembering on.
    static constexpr std::string_view didChangeNotification = "lqbatchrename.remember-parameters.did-change";

    explicit WorkspaceRememberedParametersStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults);

    // Nothing when no value is stored, the store cannot be read, or the value is not a
    // remembered-parameters object (also accepted: a string holding that object's JSON text).
    // An unreadable value is left where it is.
    std::optional<WorkspaceRememberedParameters> load() const;
    // Replaces the stored value whole. A value that cannot be encoded (text that is not UTF-8, a
    // time that is not a finite number) writes nothing and the earlier value stays; a store that
    // cannot be written is ignored.
    void save(const WorkspaceRememberedParameters& parameters) const;

private:
    std::shared_ptr<Infrastructure::KeyValueStoring> m_defaults;
};

} // namespace LQBatchRename
