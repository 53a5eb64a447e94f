#pragma once

// The extraction domain: what kind of items are extracted, which name fields, one item's
// snapshot, the planning request, the planned records and the plan, and the planner's errors.

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/LQError.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

enum class ExtractionSourceKindV1 { file, folder };
inline constexpr std::array kExtractionSourceKindV1Raw{
    std::pair{ExtractionSourceKindV1::file, std::string_view{"file"}},
    std::pair{ExtractionSourceKindV1::folder, std::string_view{"folder"}},
};

// The raw values are the column keys of the document.
enum class ExtractionFieldV1 { name, extensionName, path, creationTime, modificationTime };
inline constexpr std::array kExtractionFieldV1Raw{
    std::pair{ExtractionFieldV1::name, std::string_view{"name"}},
    std::pair{ExtractionFieldV1::extensionName, std::string_view{"extension"}},
    std::pair{ExtractionFieldV1::path, std::string_view{"path"}},
    std::pair{ExtractionFieldV1::creationTime, std::string_view{"creation-time"}},
    std::pair{ExtractionFieldV1::modificationTime, std::string_view{"modification-time"}},
};

using ExtractionTimestamp = std::chrono::system_clock::time_point;

// One listed item to extract.
struct ExtractionSourceSnapshotV1 {
    std::string itemID;
    std::string stableIdentity;
    ExtractionSourceKindV1 kind = ExtractionSourceKindV1::file;
    std::string displayName;
    std::string displayPath;
    std::optional<ExtractionTimestamp> creationTime;
    std::optional<ExtractionTimestamp> modificationTime;
    friend bool operator==(const ExtractionSourceSnapshotV1&, const ExtractionSourceSnapshotV1&) = default;
};

struct ExtractionPlanRequestV1 {
    std::string requestID;
    ExtractionSourceKindV1 sourceKind = ExtractionSourceKindV1::file;
    std::vector<ExtractionFieldV1> selectedFields; // column order
    std::string outputName;                        // file name including its extension
    Infrastructure::ExtractionOutputFormat outputFormat = Infrastructure::ExtractionOutputFormat::xlsx;
    std::string targetGrantID;
    std::vector<ExtractionSourceSnapshotV1> sources; // list order
    friend bool operator==(const ExtractionPlanRequestV1&, const ExtractionPlanRequestV1&) = default;
};

// One planned row: one value per selected field.
struct ExtractionRecordV1 {
    std::string id;
    std::string stableIdentity;
    std::map<ExtractionFieldV1, std::string> values;
    friend bool operator==(const ExtractionRecordV1&, const ExtractionRecordV1&) = default;
};

struct ExtractionPlanV1 {
    std::string requestID;
    ExtractionSourceKindV1 sourceKind = ExtractionSourceKindV1::file;
    std::vector<ExtractionFieldV1> fields;
    std::string outputName;
    Infrastructure::ExtractionOutputFormat outputFormat = Infrastructure::ExtractionOutputFormat::xlsx;
    std::string targetGrantID;
    std::vector<ExtractionRecordV1> records; // source order
    friend bool operator==(const ExtractionPlanV1&, const ExtractionPlanV1&) = default;
};

// The planner's refusals. what() is the case name, followed by the payload in parentheses for a
// case that has one.
struct ExtractionPlanErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        outputExtensionMismatch, // payload: text (expected extension)
        duplicateField,          // payload: field
        duplicateItemID,         // payload: text (item ID)
        duplicateStableIdentity, // payload: text (stable identity)
        sourceKindMismatch,      // payload: text (item ID)
        invalidSource,           // payload: text (item ID)
        invalidRequestID,
        invalidTargetGrantID,
        emptySources,
        invalidOutputName,
        nameFieldRequired,
        extensionUnavailableForFolders,
        sourceNameNotUTF8, // payload: item count (sources whose name or path is not UTF-8 text)
    };

    Case kind = Case::emptySources;
    std::string text;                          // payload of the text cases
    ExtractionFieldV1 field = ExtractionFieldV1::name; // payload of duplicateField
    std::size_t itemCount = 0;                 // payload of sourceNameNotUTF8

    ExtractionPlanErrorV1() = default;
    ExtractionPlanErrorV1(Case k, std::string payload = {}) : kind(k), text(std::move(payload)) {}
    static ExtractionPlanErrorV1 duplicate(ExtractionFieldV1 f) {
        ExtractionPlanErrorV1 e(Case::duplicateField);
        e.field = f;
        return e;
    }
    static ExtractionPlanErrorV1 namesNotUTF8(std::size_t count) {
        ExtractionPlanErrorV1 e(Case::sourceNameNotUTF8);
        e.itemCount = count;
        return e;
    }

    std::string_view caseName() const;
    // The stable code of the case ("output-extension-mismatch", "duplicate-field", ...).
    std::string_view stableCode() const;
    // Case name plus "(payload)" for a case with a payload.
    std::string description() const;
    const char* what() const noexcept override;

    friend bool operator==(const ExtractionPlanErrorV1& a, const ExtractionPlanErrorV1& b) {
        return a.kind == b.kind && a.text == b.text && a.field == b.field && a.itemCount == b.itemCount;
    }
};

} // namespace LQBatchRename

namespace BatchRenameCore {
template <>
struct RawValueTable<LQBatchRename::ExtractionSourceKindV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionSourceKindV1Raw;
};
template <>
struct RawValueTable<LQBatchRename::ExtractionFieldV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionFieldV1Raw;
};
} // namespace BatchRenameCore
