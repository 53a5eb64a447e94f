/*
 * Checks, builds and converts the small values that diagnostic events carry. The two text types
 * share one byte check: their lenient factories swap bad text for a fixed placeholder, while the
 * strict ones return nothing or, from JSON, throw. Counts are raised to at least 0 when built from
 * numbers, but decoding keeps what was written.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <algorithm>

namespace BatchRenameCore {

namespace {

// Plain comparisons, unlike the <cctype> functions, ignore the locale and accept every char value,
// negative ones included.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPunctuation(char c) { return c == '-' || c == '.' || c == '_'; }

// Every allowed character is ASCII, so a walk over the bytes decides exactly as a walk over the
// Unicode scalars would: any byte of a multi-byte sequence (or of malformed text) is refused.
template <class Allowed>
bool satisfies(std::string_view text, std::size_t maximumByteCount, Allowed allowed) {
    // The empty case needs its own test, because all_of is true for an empty range. The limit
    // itself is allowed: an item ID of 128 bytes passes, one of 129 does not.
    if (text.empty() || text.size() > maximumByteCount) return false;
    return std::all_of(text.begin(), text.end(), allowed);
}

std::int64_t nonNegative(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

} // namespace

// MARK: - Item ID

bool RenameDiagnosticItemIDV1::satisfiesRule(std::string_view text) {
    return satisfies(text, maximumByteCount,
                     [](char c) { return isLower(c) || isUpper(c) || isDigit(c) || isPunctuation(c); });
}

RenameDiagnosticItemIDV1 RenameDiagnosticItemIDV1::fromStableID(std::string_view stableID) {
    // The placeholder satisfies the rule itself, so a replaced ID can be encoded and decoded
    // again. Different bad IDs all become the same value and compare equal.
    return RenameDiagnosticItemIDV1(std::string(satisfiesRule(stableID) ? stableID : invalidPlaceholder));
}

std::optional<RenameDiagnosticItemIDV1> RenameDiagnosticItemIDV1::fromRawValue(std::string_view text) {
    if (!satisfiesRule(text)) return std::nullopt;
    return RenameDiagnosticItemIDV1(std::string(text));
}

RenameDiagnosticItemIDV1 RenameDiagnosticItemIDV1::fromJSON(const JSONValue& json, const std::string& path) {
    // Decoding is strict where fromStableID is lenient: bad text is refused here, not replaced by
    // the placeholder.
    std::optional<RenameDiagnosticItemIDV1> id = fromRawValue(requireString(json, path));
    if (!id) throw DecodingError(DecodingError::Case::dataCorrupted, path, "invalid diagnostic item ID");
    return *id;
}

// MARK: - Error code

bool RenameDiagnosticErrorCodeV1::satisfiesRule(std::string_view text) {
    // Upper case is the difference from item IDs: "io-error.5" passes, "IO-error.5" does not.
    return satisfies(text, maximumByteCount, [](char c) { return isLower(c) || isDigit(c) || isPunctuation(c); });
}

RenameDiagnosticErrorCodeV1 RenameDiagnosticErrorCodeV1::fromStableCode(std::string_view stableCode) {
    // A code such as "Disk Full" breaks the rule twice, by its capitals and its space, and becomes
    // "unclassified-failure".
    return RenameDiagnosticErrorCodeV1(std::string(satisfiesRule(stableCode) ? stableCode : unclassifiedFailure));
}

std::optional<RenameDiagnosticErrorCodeV1> RenameDiagnosticErrorCodeV1::fromRawValue(std::string_view text) {
    if (!satisfiesRule(text)) return std::nullopt;
    return RenameDiagnosticErrorCodeV1(std::string(text));
}

RenameDiagnosticErrorCodeV1 RenameDiagnosticErrorCodeV1::fromJSON(const JSONValue& json, const std::string& path) {
    std::optional<RenameDiagnosticErrorCodeV1> code = fromRawValue(requireString(json, path));
    if (!code) throw DecodingError(DecodingError::Case::dataCorrupted, path, "invalid diagnostic error code");
    return *code;
}

// MARK: - Counts

RenameDiagnosticCountsV1::RenameDiagnosticCountsV1(std::int64_t total, std::int64_t completed, std::int64_t succeeded,
                                                   std::int64_t failed, std::int64_t cancelled, std::int64_t skipped,
                                                   std::int64_t notStarted)
    : m_total(nonNegative(total)), m_completed(nonNegative(completed)), m_succeeded(nonNegative(succeeded)),
      m_failed(nonNegative(failed)), m_cancelled(nonNegative(cancelled)), m_skipped(nonNegative(skipped)),
      m_notStarted(nonNegative(notStarted)) {}

// Delegates to the seven-number constructor, which does the clamping. All seven arguments have the
// same type, so the compiler would not notice two of them swapped.
RenameDiagnosticCountsV1::RenameDiagnosticCountsV1(const BatchExecutionProgressV1& progress)
    : RenameDiagnosticCountsV1(progress.total, progress.completed, progress.succeeded, progress.failed,
                               progress.cancelled, progress.skipped, progress.notStarted) {}

// Result counts are never negative, so total - notStarted cannot overflow.
RenameDiagnosticCountsV1::RenameDiagnosticCountsV1(const ResultEnvelopeV1& result)
    : RenameDiagnosticCountsV1(result.counts().total(), result.counts().total() - result.counts().notStarted(),
                               result.counts().succeeded(), result.counts().failed(), result.counts().cancelled(),
                               0, result.counts().notStarted()) {}

// The keys must stay spelled as in fromJSON, which requires each of them.
JSONValue RenameDiagnosticCountsV1::toJSON() const {
    return JSONObject{
        {"total", m_total},         {"completed", m_completed}, {"succeeded", m_succeeded},
        {"failed", m_failed},       {"cancelled", m_cancelled}, {"skipped", m_skipped},
        {"notStarted", m_notStarted},
    };
}

RenameDiagnosticCountsV1 RenameDiagnosticCountsV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    // Starts from the private default constructor and sets the fields directly, which goes round
    // the clamping: a written -1 stays -1, so encoding the decoded counts gives the same numbers
    // again.
    RenameDiagnosticCountsV1 counts;
    counts.m_total = reader.requiredInt64("total");
    counts.m_completed = reader.requiredInt64("completed");
    counts.m_succeeded = reader.requiredInt64("succeeded");
    counts.m_failed = reader.requiredInt64("failed");
    counts.m_cancelled = reader.requiredInt64("cancelled");
    counts.m_skipped = reader.requiredInt64("skipped");
    counts.m_notStarted = reader.requiredInt64("notStarted");
    return counts;
}

// MARK: - Flags

JSONValue RenameDiagnosticFlagsV1::toJSON() const {
    return JSONObject{
        {"retryEligible", retryEligible},
        {"cancellationRequested", cancellationRequested},
        {"replayed", replayed},
    };
}

RenameDiagnosticFlagsV1 RenameDiagnosticFlagsV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    // The defaults of false never stand in for a missing key, since each flag is read as required.
    RenameDiagnosticFlagsV1 flags;
    flags.retryEligible = reader.requiredBool("retryEligible");
    flags.cancellationRequested = reader.requiredBool("cancellationRequested");
    flags.replayed = reader.requiredBool("replayed");
    return flags;
}

} // namespace BatchRenameCore
