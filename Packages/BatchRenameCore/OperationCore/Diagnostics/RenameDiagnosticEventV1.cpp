/*
 * Builds diagnostic events, writes them as JSON and reads them back, and derives two facts for
 * them: an errno from an exception and a failure tally from a result. The public constructor is
 * the path that normalises; fromJSON uses the private Decoded constructor and fills the members
 * directly, so decoded values stay as written. Both nativeErrno overloads end in the recursive
 * examine. The functions share no mutable state between calls.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

namespace BatchRenameCore {

namespace {

// Counts the error passed in as the first, so at most four nested errors are followed after it.
constexpr int kMaximumErrorsExamined = 5;

// Adds without wrapping: a tally that would pass the largest count stays at it.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The constructor passes a tally of 0 or more and a count of at least 1, so overflow can only
    // go upwards and the maximum is the right limit.
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

// Encodes an enum by its raw text, so the JSON does not depend on enumerator positions.
template <class E>
JSONValue rawJSON(E value) {
    return JSONValue(std::string(rawValue(value)));
}

// Checks this error's own code first and only then looks at what is nested in it, so the outermost
// errno wins. `examined` is the position of `error` in the chain, starting at 1.
std::optional<std::int32_t> examine(const std::exception& error, int examined) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_category& category = system->code().category();
        // Categories compare by identity. Other categories number their codes in their own way, so
        // such an error is treated like one without a code and the search goes on to its nested
        // error.
        if (category == std::generic_category() || category == std::system_category()) {
            const int code = system->code().value();
            if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
            return static_cast<std::int32_t>(code);
        }
    }
    // Tested after the code check, so the fifth error can still give an answer but its nested
    // error is not opened.
    if (examined >= kMaximumErrorsExamined) return std::nullopt;
    // std::nested_exception is not derived from std::exception; the cast works across to the
    // second base of the object that std::throw_with_nested creates.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested == nullptr) return std::nullopt;
    const std::exception_ptr underlying = nested->nested_ptr();
    // The pointer is null when the nesting was done with no exception being handled; rethrowing a
    // null pointer is undefined behaviour.
    if (!underlying) return std::nullopt;
    // The underlying error is examined inside the handler, where it is guaranteed to be alive.
    try {
        std::rethrow_exception(underlying);
    } catch (const std::exception& next) {
        return examine(next, examined + 1);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The initialiser list takes over the fields that need no change. The failure reasons, error code
// and elapsed time are set in the body because they are normalised or depend on each other.
RenameDiagnosticEventV1::RenameDiagnosticEventV1(Fields fields)
    : m_stage(fields.stage), m_requestID(fields.requestID), m_relatedRequestID(fields.relatedRequestID),
      m_itemID(std::move(fields.itemID)), m_operation(fields.operation), m_attributeField(fields.attributeField),
      m_objectKind(fields.objectKind), m_outcome(fields.outcome), m_counts(fields.counts), m_flags(fields.flags),
      m_rawErrno(fields.rawErrno) {
    FailureReasons reasons;
    for (const auto& [key, count] : fields.failureReasons) {
        if (count <= 0) continue;
        // Different keys can normalise to one code, so counts are added and not assigned. Two
        // invalid keys with counts 2 and 3 give a single "unclassified-failure" entry of 5.
        std::int64_t& tally = reasons[RenameDiagnosticErrorCodeV1::fromStableCode(key).rawValue()];
        tally = saturatingAdd(tally, count);
    }

    if (fields.errorCode) {
        m_errorCode = std::move(fields.errorCode);
    } else if (reasons.size() == 1) {
        // The key is already a valid code.
        m_errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(reasons.begin()->first);
    } else if (reasons.size() > 1) {
        m_errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(RenameDiagnosticErrorCodeV1::multipleFailureReasons);
    }
    // Moved only now, because deriving the error code above reads the size and first key of
    // `reasons`.
    if (!reasons.empty()) m_failureReasons = std::move(reasons);

    if (fields.elapsedMilliseconds) m_elapsedMilliseconds = std::max<std::int64_t>(*fields.elapsedMilliseconds, 0);
}

JSONValue RenameDiagnosticEventV1::toJSON() const {
    JSONObject object;
    if (m_failureReasons) {
        JSONObject reasons;
        for (const auto& [code, count] : *m_failureReasons) reasons.emplace(code, count);
        object.emplace("failureReasons", std::move(reasons));
    }
    object.emplace("stage", rawJSON(m_stage));
    setIfPresent(object, "requestID", m_requestID, [](const UUID& id) { return JSONValue(id.uuidString()); });
    setIfPresent(object, "relatedRequestID", m_relatedRequestID,
                 [](const UUID& id) { return JSONValue(id.uuidString()); });
    setIfPresent(object, "itemID", m_itemID, [](const auto& id) { return id.toJSON(); });
    setIfPresent(object, "operation", m_operation, [](auto value) { return rawJSON(value); });
    setIfPresent(object, "attributeField", m_attributeField, [](auto value) { return rawJSON(value); });
    setIfPresent(object, "objectKind", m_objectKind, [](auto value) { return rawJSON(value); });
    setIfPresent(object, "outcome", m_outcome, [](auto value) { return rawJSON(value); });
    setIfPresent(object, "errorCode", m_errorCode, [](const auto& code) { return code.toJSON(); });
    setIfPresent(object, "counts", m_counts, [](const auto& counts) { return counts.toJSON(); });
    setIfPresent(object, "elapsedMilliseconds", m_elapsedMilliseconds, [](std::int64_t ms) { return JSONValue(ms); });
    setIfPresent(object, "flags", m_flags, [](const auto& flags) { return flags.toJSON(); });
    setIfPresent(object, "rawErrno", m_rawErrno,
                 [](std::int32_t value) { return JSONValue(static_cast<std::int64_t>(value)); });
    return object;
}

// The stage is read first because the Decoded constructor needs it, so a missing or unknown stage
// throws before any other key is looked at.
RenameDiagnosticEventV1 RenameDiagnosticEventV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    RenameDiagnosticEventV1 event(Decoded{}, reader.requiredEnum<RenameDiagnosticStageV1>("stage"));

    if (const JSONObject* reasons = reader.optionalObject("failureReasons")) {
        // An empty object decodes to a present but empty map, which toJSON writes out again as an
        // object; the constructor would leave the field absent. Counts of 0 or less are kept too.
        FailureReasons decoded;
        for (const auto& [code, count] : *reasons) {
            // The code is added to the path so that a decoding error names the exact entry.
            decoded.emplace(code, requireInt64(count, reader.memberPath("failureReasons") + "." + code));
        }
        event.m_failureReasons = std::move(decoded);
    }
    event.m_requestID = reader.optionalUUID("requestID");
    event.m_relatedRequestID = reader.optionalUUID("relatedRequestID");
    if (const JSONValue* id = reader.optional("itemID")) {
        event.m_itemID = RenameDiagnosticItemIDV1::fromJSON(*id, reader.memberPath("itemID"));
    }
    event.m_operation = reader.optionalEnum<RenameDiagnosticOperationV1>("operation");
    event.m_attributeField = reader.optionalEnum<RenameDiagnosticAttributeFieldV1>("attributeField");
    event.m_objectKind = reader.optionalEnum<RenameDiagnosticObjectKindV1>("objectKind");
    event.m_outcome = reader.optionalEnum<RenameDiagnosticOutcomeV1>("outcome");
    if (const JSONValue* code = reader.optional("errorCode")) {
        event.m_errorCode = RenameDiagnosticErrorCodeV1::fromJSON(*code, reader.memberPath("errorCode"));
    }
    if (const JSONValue* counts = reader.optional("counts")) {
        event.m_counts = RenameDiagnosticCountsV1::fromJSON(*counts, reader.memberPath("counts"));
    }
    // A negative time is kept here, whereas the constructor would raise it to 0.
    event.m_elapsedMilliseconds = reader.optionalInt64("elapsedMilliseconds");
    if (const JSONValue* flags = reader.optional("flags")) {
        event.m_flags = RenameDiagnosticFlagsV1::fromJSON(*flags, reader.memberPath("flags"));
    }
    if (std::optional<std::int64_t> raw = reader.optionalInt64("rawErrno")) {
        // Checked at 64 bits before narrowing, so the cast cannot change the value: 2147483647 is
        // accepted and 2147483648 throws.
        if (*raw < std::numeric_limits<std::int32_t>::min() || *raw > std::numeric_limits<std::int32_t>::max()) {
            throw DecodingError(DecodingError::Case::dataCorrupted, reader.memberPath("rawErrno"),
                                "number does not fit a 32-bit integer");
        }
        event.m_rawErrno = static_cast<std::int32_t>(*raw);
    }
    return event;
}

std::optional<std::int32_t> RenameDiagnosticEventV1::nativeErrno(const std::exception& error) {
    return examine(error, 1);
}

std::optional<std::int32_t> RenameDiagnosticEventV1::nativeErrno(const std::exception_ptr& error) {
    // std::rethrow_exception must not be given a null pointer.
    if (!error) return std::nullopt;
    try {
        // An exception_ptr gives no direct access to its object, so it is rethrown and caught at
        // once; nothing escapes to the caller.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return examine(e, 1);
    } catch (...) {
        return std::nullopt;
    }
}

RenameDiagnosticEventV1::FailureReasons RenameDiagnosticEventV1::failureSummary(const ResultEnvelopeV1& result) {
    // Counted by code as given first: a long batch's items share a few codes, each classified once.
    std::map<std::string_view, std::int64_t, std::less<>> byCode;
    for (const ResultItemV1& item : result.items()) {
        std::string_view code;
        // There is no default case, so a compiler that checks enum switches can report a state
        // added later.
        switch (item.state()) {
        case ResultItemStateV1::failed:
            code = item.errorCode() ? std::string_view(*item.errorCode())
                                    : RenameDiagnosticErrorCodeV1::unclassifiedFailure;
            break;
        case ResultItemStateV1::notStarted:
            code = item.errorCode() ? std::string_view(*item.errorCode()) : std::string_view("not-started");
            break;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing:
        case ResultItemStateV1::committed:
        case ResultItemStateV1::cancelled:
            // Continues the loop over items, skipping the tally below; the `break` in the cases
            // above leaves only the switch and reaches it.
            continue;
        }
        byCode[code] += 1;
    }
    FailureReasons summary;
    // Added, not assigned, since two given codes can normalise to one. Plain addition is enough
    // here because the total cannot exceed the number of items.
    for (const auto& [code, count] : byCode) summary[RenameDiagnosticErrorCodeV1::fromStableCode(code).rawValue()] += count;
    return summary;
}

} // namespace BatchRenameCore
