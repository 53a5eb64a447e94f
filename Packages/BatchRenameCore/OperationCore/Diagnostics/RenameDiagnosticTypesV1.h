#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

struct BatchExecutionProgressV1;
class ResultEnvelopeV1;

// How a reported step ended or where it stands.
enum class RenameDiagnosticOutcomeV1 {
    started, accepted, attached, replayed, rejected, planned, progressed,
    succeeded, failed, partial, cancelled, skipped, recoveryRequired, blocked
};

inline constexpr std::array kRenameDiagnosticOutcomeV1Raw{
    std::pair{RenameDiagnosticOutcomeV1::started, std::string_view{"started"}},
    std::pair{RenameDiagnosticOutcomeV1::accepted, std::string_view{"accepted"}},
    std::pair{RenameDiagnosticOutcomeV1::attached, std::string_view{"attached"}},
    std::pair{RenameDiagnosticOutcomeV1::replayed, std::string_view{"replayed"}},
    std::pair{RenameDiagnosticOutcomeV1::rejected, std::string_view{"rejected"}},
    std::pair{RenameDiagnosticOutcomeV1::planned, std::string_view{"planned"}},
    std::pair{RenameDiagnosticOutcomeV1::progressed, std::string_view{"progressed"}},
    std::pair{RenameDiagnosticOutcomeV1::succeeded, std::string_view{"succeeded"}},
    std::pair{RenameDiagnosticOutcomeV1::failed, std::string_view{"failed"}},
    std::pair{RenameDiagnosticOutcomeV1::partial, std::string_view{"partial"}},
    std::pair{RenameDiagnosticOutcomeV1::cancelled, std::string_view{"cancelled"}},
    std::pair{RenameDiagnosticOutcomeV1::skipped, std::string_view{"skipped"}},
    std::pair{RenameDiagnosticOutcomeV1::recoveryRequired, std::string_view{"recovery-required"}},
    std::pair{RenameDiagnosticOutcomeV1::blocked, std::string_view{"blocked"}},
};
template <>
struct RawValueTable<RenameDiagnosticOutcomeV1> {
    static constexpr const auto& entries = kRenameDiagnosticOutcomeV1Raw;
};

// The operation family an event belongs to.
enum class RenameDiagnosticOperationV1 {
    fileRename, folderRename, attributes, createFiles, createFolders, extractFileNames, extractFolderNames, unknown
};

inline constexpr std::array kRenameDiagnosticOperationV1Raw{
    std::pair{RenameDiagnosticOperationV1::fileRename, std::string_view{"file-rename"}},
    std::pair{RenameDiagnosticOperationV1::folderRename, std::string_view{"folder-rename"}},
    std::pair{RenameDiagnosticOperationV1::attributes, std::string_view{"attributes"}},
    std::pair{RenameDiagnosticOperationV1::createFiles, std::string_view{"create-files"}},
    std::pair{RenameDiagnosticOperationV1::createFolders, std::string_view{"create-folders"}},
    std::pair{RenameDiagnosticOperationV1::extractFileNames, std::string_view{"extract-file-names"}},
    std::pair{RenameDiagnosticOperationV1::extractFolderNames, std::string_view{"extract-folder-names"}},
    std::pair{RenameDiagnosticOperationV1::unknown, std::string_view{"unknown"}},
};
template <>
struct RawValueTable<RenameDiagnosticOperationV1> {
    static constexpr const auto& entries = kRenameDiagnosticOperationV1Raw;
};

// The time attribute an attribute stage concerns.
enum class RenameDiagnosticAttributeFieldV1 { creation, modification, access };

inline constexpr std::array kRenameDiagnosticAttributeFieldV1Raw{
    std::pair{RenameDiagnosticAttributeFieldV1::creation, std::string_view{"creation"}},
    std::pair{RenameDiagnosticAttributeFieldV1::modification, std::string_view{"modification"}},
    std::pair{RenameDiagnosticAttributeFieldV1::access, std::string_view{"access"}},
};
template <>
struct RawValueTable<RenameDiagnosticAttributeFieldV1> {
    static constexpr const auto& entries = kRenameDiagnosticAttributeFieldV1Raw;
};

// The kind of file-system object an event concerns.
enum class RenameDiagnosticObjectKindV1 { file, directory, package, symbolicLink, unknown };

inline constexpr std::array kRenameDiagnosticObjectKindV1Raw{
    std::pair{RenameDiagnosticObjectKindV1::file, std::string_view{"file"}},
    std::pair{RenameDiagnosticObjectKindV1::directory, std::string_view{"directory"}},
    std::pair{RenameDiagnosticObjectKindV1::package, std::string_view{"package"}},
    std::pair{RenameDiagnosticObjectKindV1::symbolicLink, std::string_view{"symbolic-link"}},
    std::pair{RenameDiagnosticObjectKindV1::unknown, std::string_view{"unknown"}},
};
template <>
struct RawValueTable<RenameDiagnosticObjectKindV1> {
    static constexpr const auto& entries = kRenameDiagnosticObjectKindV1Raw;
};

// An opaque item identifier that can never carry a path or free text: non-empty, at most 128
// UTF-8 bytes, only "A"-"Z", "a"-"z", "0"-"9", "-", "." and "_".
class RenameDiagnosticItemIDV1 {
public:
    static constexpr std::size_t maximumByteCount = 128;
    static constexpr std::string_view invalidPlaceholder = "invalid-item-id";

    // Never fails: text that breaks the rule becomes "invalid-item-id".
    static RenameDiagnosticItemIDV1 fromStableID(std::string_view stableID);
    // Absent when the text breaks the rule.
    static std::optional<RenameDiagnosticItemIDV1> fromRawValue(std::string_view text);
    static bool satisfiesRule(std::string_view text);

    const std::string& rawValue() const { return m_rawValue; }

    JSONValue toJSON() const { return JSONValue(m_rawValue); }
    // DecodingError (typeMismatch for a non-string, dataCorrupted for text that breaks the rule).
    static RenameDiagnosticItemIDV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const RenameDiagnosticItemIDV1&, const RenameDiagnosticItemIDV1&) = default;

private:
    explicit RenameDiagnosticItemIDV1(std::string rawValue) : m_rawValue(std::move(rawValue)) {}
    std::string m_rawValue;
};

// A stable failure code: non-empty, at most 64 UTF-8 bytes, only "a"-"z", "0"-"9", "-", "." and
// "_" (lower case only).
class RenameDiagnosticErrorCodeV1 {
public:
    static constexpr std::size_t maximumByteCount = 64;
    static constexpr std::string_view unclassifiedFailure = "unclassified-failure";
    static constexpr std::string_view multipleFailureReasons = "multiple-failure-reasons";

    // Never fails: text that breaks the rule becomes "unclassified-failure".
    static RenameDiagnosticErrorCodeV1 fromStableCode(std::string_view stableCode);
    // Absent when the text breaks the rule.
    static std::optional<RenameDiagnosticErrorCodeV1> fromRawValue(std::string_view text);
    static bool satisfiesRule(std::string_view text);

    const std::string& rawValue() const { return m_rawValue; }

    JSONValue toJSON() const { return JSONValue(m_rawValue); }
    // DecodingError (typeMismatch for a non-string, dataCorrupted for text that breaks the rule).
    static RenameDiagnosticErrorCodeV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const RenameDiagnosticErrorCodeV1&, const RenameDiagnosticErrorCodeV1&) = default;

private:
    explicit RenameDiagnosticErrorCodeV1(std::string rawValue) : m_rawValue(std::move(rawValue)) {}
    std::string m_rawValue;
};

// Item counts of one request. The constructors never store a negative count; decoding takes the
// numbers as written.
class RenameDiagnosticCountsV1 {
public:
    RenameDiagnosticCountsV1(std::int64_t total, std::int64_t completed, std::int64_t succeeded, std::int64_t failed,
                             std::int64_t cancelled, std::int64_t skipped, std::int64_t notStarted);
    explicit RenameDiagnosticCountsV1(const BatchExecutionProgressV1& progress);
    // completed = total - notStarted; skipped = 0 (a result has no skipped count).
    explicit RenameDiagnosticCountsV1(const ResultEnvelopeV1& result);

    std::int64_t total() const { return m_total; }
    std::int64_t completed() const { return m_completed; }
    std::int64_t succeeded() const { return m_succeeded; }
    std::int64_t failed() const { return m_failed; }
    std::int64_t cancelled() const { return m_cancelled; }
    std::int64_t skipped() const { return m_skipped; }
    std::int64_t notStarted() const { return m_notStarted; }

    // All seven keys, camel case.
    JSONValue toJSON() const;
    // Requires all seven keys; other members are ignored.
    static RenameDiagnosticCountsV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const RenameDiagnosticCountsV1&, const RenameDiagnosticCountsV1&) = default;

private:
    RenameDiagnosticCountsV1() = default;
    std::int64_t m_total = 0;
    std::int64_t m_completed = 0;
    std::int64_t m_succeeded = 0;
    std::int64_t m_failed = 0;
    std::int64_t m_cancelled = 0;
    std::int64_t m_skipped = 0;
    std::int64_t m_notStarted = 0;
};

// Retry eligibility, cancellation and replay of the reported work.
struct RenameDiagnosticFlagsV1 {
    bool retryEligible = false;
    bool cancellationRequested = false;
    bool replayed = false;

    // All three keys, camel case.
    JSONValue toJSON() const;
    // Requires all three keys; other members are ignored.
    static RenameDiagnosticFlagsV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const RenameDiagnosticFlagsV1&, const RenameDiagnosticFlagsV1&) = default;
};

} // namespace BatchRenameCore

template <>
struct std::hash<BatchRenameCore::RenameDiagnosticItemIDV1> {
    std::size_t operator()(const BatchRenameCore::RenameDiagnosticItemIDV1& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue());
    }
};

template <>
struct std::hash<BatchRenameCore::RenameDiagnosticErrorCodeV1> {
    std::size_t operator()(const BatchRenameCore::RenameDiagnosticErrorCodeV1& code) const noexcept {
        return std::hash<std::string>{}(code.rawValue());
    }
};
