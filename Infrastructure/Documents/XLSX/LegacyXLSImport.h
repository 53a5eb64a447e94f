#pragma once

// The legacy .xls import path: the decoder's self-description and eligibility, the decoded .xls
// workbook, the decoder's two interfaces and the import result. No decoder ships with this
// system; an adapter without one answers that none is available.

#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

enum class XLSDecoderReadiness { unavailable, blocked, ready };
inline constexpr std::array kXLSDecoderReadinessRaw{
    std::pair{XLSDecoderReadiness::unavailable, std::string_view{"unavailable"}},
    std::pair{XLSDecoderReadiness::blocked, std::string_view{"blocked"}},
    std::pair{XLSDecoderReadiness::ready, std::string_view{"ready"}},
};

// Why an .xls import was not attempted.
enum class XLSImportBlockReason { decoderUnavailable, decoderNotUniversal, licenseEvidenceMissing, invalidDecoderDescriptor };
inline constexpr std::array kXLSImportBlockReasonRaw{
    std::pair{XLSImportBlockReason::decoderUnavailable, std::string_view{"decoder-unavailable"}},
    std::pair{XLSImportBlockReason::decoderNotUniversal, std::string_view{"decoder-not-universal"}},
    std::pair{XLSImportBlockReason::licenseEvidenceMissing, std::string_view{"license-evidence-missing"}},
    std::pair{XLSImportBlockReason::invalidDecoderDescriptor, std::string_view{"invalid-decoder-descriptor"}},
};

enum class XLSImportStatus { success, partial, blocked, failure };
inline constexpr std::array kXLSImportStatusRaw{
    std::pair{XLSImportStatus::success, std::string_view{"success"}},
    std::pair{XLSImportStatus::partial, std::string_view{"partial"}},
    std::pair{XLSImportStatus::blocked, std::string_view{"blocked"}},
    std::pair{XLSImportStatus::failure, std::string_view{"failure"}},
};

// How a decoder describes itself.
struct XLSDecoderDescriptor {
    std::string identifier;
    std::string version;
    std::optional<std::string> licenseEvidence; // licence under which the decoder may be distributed
    std::set<std::string> supportedArchitectures; // "x86_64", "arm64", ...
    XLSDecoderReadiness readiness;

    // Empty identifier and version, no evidence, no architectures, readiness `unavailable`.
    static XLSDecoderDescriptor unavailable();

    // The architecture name this program runs on, in the descriptor's vocabulary ("x86_64",
    // "arm64", otherwise the kernel's machine name).
    static std::string runningArchitecture();

    // Why the decoder may not be used, or nothing. The architecture test asks for the running
    // architecture: a decoder must be loadable by this very program.
    std::optional<XLSImportBlockReason> releaseEligibilityFailure() const;

    BatchRenameCore::JSONValue toJSON() const;
    static XLSDecoderDescriptor fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

    friend bool operator==(const XLSDecoderDescriptor&, const XLSDecoderDescriptor&) = default;
};

// The decoded .xls workbook. Values have the same cases and payloads as .xlsx values; an .xls
// cell has no display text.
using XLSDecodedValue = XLSXDecodedValue;

struct XLSDecodedCell {
    std::int64_t column = 0; // 1-based
    XLSDecodedValue value;
    friend bool operator==(const XLSDecodedCell&, const XLSDecodedCell&) = default;
};

struct XLSDecodedRow {
    std::int64_t row = 0; // 1-based
    std::vector<XLSDecodedCell> cells;
    bool hasRowError = false; // some cell of the row failed to decode
    friend bool operator==(const XLSDecodedRow&, const XLSDecodedRow&) = default;
};

struct XLSDecodedSheet {
    std::string name;
    std::vector<XLSDecodedRow> rows;
    friend bool operator==(const XLSDecodedSheet&, const XLSDecodedSheet&) = default;
};

struct XLSDecodedWorkbook {
    std::vector<XLSDecodedSheet> sheets; // workbook order
    friend bool operator==(const XLSDecodedWorkbook&, const XLSDecodedWorkbook&) = default;
};

// What a decoder may throw.
struct XLSReaderFailure : BatchRenameCore::LQError {
    enum class Case { encrypted, corrupt, unsupportedFeature, decoderUnavailable, readFailed };
    Case kind = Case::readFailed;

    XLSReaderFailure() = default;
    explicit XLSReaderFailure(Case kind) : kind(kind) {}

    const char* what() const noexcept override;
    friend bool operator==(const XLSReaderFailure&, const XLSReaderFailure&) = default;
};

// The two interfaces behind which an outside decoder plugs in.
class XLSWorkbookReading {
public:
    virtual ~XLSWorkbookReading() = default;
    virtual XLSDecodedWorkbook readWorkbook() = 0;
};

class XLSWorkbookReaderOpening {
public:
    virtual ~XLSWorkbookReaderOpening() = default;
    virtual XLSDecoderDescriptor decoderDescriptor() const = 0;
    virtual std::unique_ptr<XLSWorkbookReading> openReader() = 0;
};

struct XLSImportResult {
    using Status = XLSImportStatus;

    Status status;
    std::vector<std::string> selectedSheets;
    std::vector<WorkbookRow> rows;
    std::vector<WorkbookIssue> issues;
    std::optional<XLSImportBlockReason> blockingReason;

    friend bool operator==(const XLSImportResult& a, const XLSImportResult& b);
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::XLSDecoderReadiness> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kXLSDecoderReadinessRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::XLSImportBlockReason> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kXLSImportBlockReasonRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::XLSImportStatus> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kXLSImportStatusRaw;
};
