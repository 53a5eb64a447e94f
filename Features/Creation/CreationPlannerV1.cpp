/*
 * Turns a batch request and snapshots of its destinations into a plan with one entry per requested
 * item, in request order. makePlan first loads the occupied names of each snapshot as comparison
 * keys, then walks the items: identifier faults, failed keys and exhausted numbering throw and end
 * the batch, while a bad name, extension or template becomes an entry marked with a preflight
 * failure. Under automaticRename each assigned name joins the destination's keys, so earlier items
 * win names over later ones. retryFailedItems rebuilds a request from an existing plan and sends
 * it through makePlan again. Working state is local to a call.
 */
#include "Features/Creation/CreationPlannerV1.h"

#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictOrdinalResume.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace LQBatchRename {

namespace {

// Tests for "not a directory", so a kind added later counts as a file.
bool isFileKind(CreationOutputKindV1 kind) { return kind != CreationOutputKindV1::directory; }

// Changes A to Z only and ignores the locale. Bytes of multi-byte UTF-8 characters lie outside
// that range and pass through unchanged.
std::string creationPlannerLowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The longest prefix of whole characters (grapheme clusters) within both limits.
std::string prefixWithin(std::string_view text, std::size_t maximumUTF16, std::size_t maximumBytes) {
    // Text that already fits is returned as it is, without the cost of a break iterator.
    if (text.size() <= maximumBytes && BatchRenameCore::UnicodeText::utf16Length(text) <= maximumUTF16) {
        return std::string(text);
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the prefix is empty, which leaves suffixedName with just the suffix and
    // the extension.
    if (U_FAILURE(status) || !characters) return {};
    // The iterator refers to `unicode` rather than owning a copy, so that string must stay alive
    // and unchanged during the loop.
    characters->setText(unicode);
    int32_t taken = 0;
    std::size_t bytes = 0;
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
        std::string piece;
        unicode.tempSubStringBetween(taken, end).toUTF8String(piece);
        // `end` is already a UTF-16 offset, while bytes have to be summed piece by piece. Testing
        // before adding keeps or drops a character whole: with room for 5 bytes, "aé👍" has pieces
        // of 1, 2 and 4 bytes, so the loop stops at 3 and yields "aé".
        if (static_cast<std::size_t>(end) > maximumUTF16 || bytes + piece.size() > maximumBytes) break;
        bytes += piece.size();
        taken = end;
    }
    std::string out;
    unicode.tempSubStringBetween(0, taken).toUTF8String(out);
    return out;
}

// Both parts are views into the name given to split, so that name must outlive them.
struct StemAndExtension {
    std::string_view stem;
    std::string_view extension; // with its dot, or empty
};

// Cuts at the last dot, and only for files: "a.tar.gz" gives "a.tar" and ".gz". A folder "v1.2"
// stays whole, as do ".env" and "name.", where the dot is the first or last character.
StemAndExtension split(std::string_view name, CreationOutputKindV1 kind) {
    if (isFileKind(kind)) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0 && dot + 1 != name.size()) {
            return {name.substr(0, dot), name.substr(dot)};
        }
    }
    return {name, {}};
}

// Returns nullopt when the extension is acceptable. Folders are exempt, a kind with a required
// extension needs exactly that one, and other files need some extension.
std::optional<CreationPlanErrorV1> validateExtension(const CreationItemRequestV1& item) {
    if (item.kind == CreationOutputKindV1::directory) return std::nullopt;
    const std::optional<std::string> extension = CreationPlannerV1::pathExtension(item.requestedName);
    if (const std::optional<std::string_view> required = requiredFileExtension(item.kind)) {
        // Only the name's side is lower-cased, so a required extension must itself be lower-case
        // to match: against "abc", "x.ABC" passes.
        if (!extension || creationPlannerLowercasedASCII(*extension) != *required) {
            return CreationPlanErrorV1::invalidExtension(item.itemID, std::string(*required));
        }
        return std::nullopt;
    }
    if (!extension) return CreationPlanErrorV1::invalidExtension(item.itemID, std::nullopt);
    return std::nullopt;
}

// The content policy, or the planning error that makes the item fail.
std::variant<CreationContentPolicyV1, CreationPlanErrorV1> contentPolicy(const CreationItemRequestV1& item) {
    if (item.kind == CreationOutputKindV1::directory) {
        // A folder that carries a template reference fails instead of having the reference
        // ignored.
        if (item.templateReference) return CreationPlanErrorV1::invalidTemplateReference(item.itemID);
        return CreationContentPolicyV1::directory();
    }
    if (item.templateReference) {
        // Checks only the form of the reference identifier; the expected digest is taken over as
        // given.
        if (!CreationPlannerV1::isOpaqueIdentifier(item.templateReference->referenceID)) {
            return CreationPlanErrorV1::invalidTemplateReference(item.itemID);
        }
        return CreationContentPolicyV1::authorizedTemplate(*item.templateReference);
    }
    if (requiresTemplate(item.kind)) return CreationPlanErrorV1::templateRequired(item.itemID);
    return CreationContentPolicyV1::emptyFile();
}

// Item problems with a code of their own need a row here, since the default reports everything
// else as invalidName. Identifier, grant and batch cases would land there too, but makePlan throws
// those instead of mapping them.
CreationFailureCodeV1 failureCode(const CreationPlanErrorV1& error) {
    switch (error.kind) {
    case CreationPlanErrorV1::Case::invalidExtension: return CreationFailureCodeV1::invalidExtension;
    case CreationPlanErrorV1::Case::templateRequired: return CreationFailureCodeV1::templateRequired;
    case CreationPlanErrorV1::Case::invalidTemplateReference: return CreationFailureCodeV1::invalidTemplateReference;
    case CreationPlanErrorV1::Case::nameNormalizationFailed: return CreationFailureCodeV1::nameNormalizationFailed;
    default: return CreationFailureCodeV1::invalidName;
    }
}

// isOpaqueIdentifier bars '#', so the separator is unambiguous: request "r1" and item "i2" give
// "r1#i2", and no other pair of valid identifiers does.
std::string idempotencyKey(std::string_view requestID, std::string_view itemID) {
    std::string key;
    key.reserve(requestID.size() + 1 + itemID.size());
    key.append(requestID).push_back('#');
    key.append(itemID);
    return key;
}

// Builds the entry of an item that is not to be created: the final name stays the requested one,
// no ordinal is set, and preflightFailure says why.
CreationPlanItemV1 failedPlanItem(const CreationItemRequestV1& item, std::string_view requestID,
                                  CreationWritePolicyV1 writePolicy, CreationFailureCodeV1 failure) {
    CreationPlanItemV1 planned;
    planned.itemID = item.itemID;
    planned.idempotencyKey = idempotencyKey(requestID, item.itemID);
    // The failure is a seventh field that successful items do not have, so the two sorts of
    // fingerprint cannot coincide.
    planned.operationFingerprint = CreationPlannerV1::lengthPrefixed(
        {BatchRenameCore::rawValue(item.kind), item.targetGrantID, item.requestedName, "empty",
         BatchRenameCore::rawValue(writePolicy), item.destinationPath ? std::string_view(*item.destinationPath) : "",
         BatchRenameCore::rawValue(failure)});
    planned.targetGrantID = item.targetGrantID;
    planned.requestedName = item.requestedName;
    planned.finalName = item.requestedName;
    planned.kind = item.kind;
    planned.contentPolicy =
        item.kind == CreationOutputKindV1::directory ? CreationContentPolicyV1::directory() : CreationContentPolicyV1::emptyFile();
    planned.writePolicy = writePolicy;
    planned.destinationPath = item.destinationPath;
    planned.preflightFailure = failure;
    return planned;
}

// One destination during a makePlan call.
struct Destination {
    // Points into the caller's snapshot vector, which must stay unchanged during the call.
    const CreationTargetSnapshotV1* snapshot = nullptr;
    // Comparison keys, not names: the occupied ones and, under automaticRename, those assigned so
    // far in this batch.
    std::unordered_set<std::string> keys;
    // Where the numbered search for a requested name (and whether it names a folder, which
    // decides how the name is split) resumes; every variant below it is in `keys`.
    BatchRenameCore::ConflictOrdinalResume ordinals;
};

// Runs the snapshot's own key function and reports its failure against `failingIdentifier`.
std::string key(const CreationTargetSnapshotV1& snapshot, std::string_view name, const std::string& failingIdentifier) {
    try {
        return snapshot.comparisonKey(name);
    } catch (const CreationPlanErrorV1&) {
        // Planning errors pass through unchanged; without this clause the catch-all below would
        // replace their case.
        throw;
    } catch (...) {
        throw CreationPlanErrorV1::nameNormalizationFailed(failingIdentifier);
    }
}

} // namespace

// Limits below 1 are raised to 1.
CreationPlannerV1::CreationPlannerV1(std::int64_t allocationAttemptLimit)
    : m_allocationAttemptLimit(allocationAttemptLimit < 1 ? 1 : allocationAttemptLimit) {}

// Accepts 1 to 200 bytes, not characters, of valid UTF-8: 100 two-byte characters pass, 101 do
// not. '#' is reserved for idempotencyKey, and ASCII control characters are refused.
bool CreationPlannerV1::isOpaqueIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 200) return false;
    if (!BatchRenameCore::UnicodeText::isValidUTF8(text)) return false;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '#' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The length counts UTF-16 units, so an emoji outside the basic plane uses two.
bool CreationPlannerV1::isValidName(std::string_view name) {
    return BatchRenameCore::isTypedName(name) &&
           BatchRenameCore::UnicodeText::utf16Length(name) <= maximumNameUTF16Length;
}

// Two names conflict when their keys are equal. The ASCII shortcut must agree with the full path:
// composition leaves ASCII alone and folding only lower-cases it. Thus "STRASSE" becomes "strasse"
// by the shortcut, and "straße" folds to the same key. Keys may differ in length from the name and
// are not meant for display.
std::string CreationPlannerV1::comparisonKey(std::string_view name, bool isCaseSensitive) {
    if (BatchRenameCore::UnicodeText::isASCII(name)) {
        return isCaseSensitive ? std::string(name) : creationPlannerLowercasedASCII(name);
    }
    // Composing first gives "é" one key, whether typed as a single code point or as "e" plus an
    // accent.
    std::string composed = BatchRenameCore::UnicodeText::toNFC(name);
    if (isCaseSensitive) return composed;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(composed.data(), static_cast<int32_t>(composed.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string folded;
    unicode.toUTF8String(folded);
    return folded;
}

// Captures the flag by value, so the function may outlive the planner. Each snapshot brings its
// own function, so destinations in one batch can differ in case sensitivity.
CreationTargetSnapshotV1::ComparisonKey CreationPlannerV1::comparisonKeyFunction(bool isCaseSensitive) {
    return [isCaseSensitive](std::string_view name) { return comparisonKey(name, isCaseSensitive); };
}

// Follows the same dot rules as split but returns the extension without its dot: "a.tar.gz" gives
// "gz", and ".env" or "name." gives nothing.
std::optional<std::string> CreationPlannerV1::pathExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// The byte counts keep field borders unambiguous whatever the values contain: {"a", "bc"} gives
// "1:a2:bc", {"ab", "c"} gives "2:ab1:c", and an empty value still adds "0:".
std::string CreationPlannerV1::lengthPrefixed(const std::vector<std::string_view>& values) {
    std::string out;
    for (std::string_view value : values) {
        out += std::to_string(value.size());
        out.push_back(':');
        out.append(value);
    }
    return out;
}

// Puts the ordinal before the extension and shortens only the stem to make room: "photo.jpg" with
// 2 becomes "photo(2).jpg", a folder "v1.2" becomes "v1.2(2)".
std::string CreationPlannerV1::suffixedName(std::string_view name, CreationOutputKindV1 kind, std::int64_t ordinal,
                                            std::string_view itemID) {
    const std::string suffix = "(" + std::to_string(ordinal) + ")";
    const StemAndExtension parts = split(name, kind);
    // The suffix is ASCII, so its byte and UTF-16 lengths agree.
    const auto room16 = static_cast<std::int64_t>(maximumNameUTF16Length) - static_cast<std::int64_t>(suffix.size()) -
                        static_cast<std::int64_t>(BatchRenameCore::UnicodeText::utf16Length(parts.extension));
    // Signed, so an extension too long for the limit gives a negative number instead of wrapping
    // round to a huge one.
    const auto roomBytes = static_cast<std::int64_t>(maximumNameByteLength) - static_cast<std::int64_t>(suffix.size()) -
                           static_cast<std::int64_t>(parts.extension.size());
    // With no room left for a stem, the name is refused rather than its extension cut.
    if (room16 <= 0 || roomBytes <= 0) throw CreationPlanErrorV1::invalidName(std::string(itemID));
    std::string result = prefixWithin(parts.stem, static_cast<std::size_t>(room16), static_cast<std::size_t>(roomBytes));
    result += suffix;
    result.append(parts.extension);
    return result;
}

CreationPlanV1 CreationPlannerV1::makePlan(const CreationBatchRequestV1& request,
                                           const std::vector<CreationTargetSnapshotV1>& snapshots,
                                           CreationWritePolicyV1 writePolicy) const {
    if (request.items.empty()) throw CreationPlanErrorV1::emptyBatch();
    if (!isOpaqueIdentifier(request.requestID)) throw CreationPlanErrorV1::invalidRequestID();

    std::unordered_map<std::string, Destination> destinations;
    destinations.reserve(snapshots.size());
    for (const CreationTargetSnapshotV1& snapshot : snapshots) {
        if (!isOpaqueIdentifier(snapshot.targetGrantID)) throw CreationPlanErrorV1::invalidTargetGrantID(snapshot.targetGrantID);
        // Items find their destination by grant identifier alone, so a second snapshot for the
        // same grant would be ambiguous.
        if (destinations.contains(snapshot.targetGrantID)) {
            throw CreationPlanErrorV1::duplicateTargetSnapshot(snapshot.targetGrantID);
        }
        Destination destination;
        destination.snapshot = &snapshot;
        // Planned names are added only under automaticRename, so only then is room for them
        // reserved.
        destination.keys.reserve(snapshot.occupiedNames.size() +
                                 (writePolicy == CreationWritePolicyV1::automaticRename ? request.items.size() : 0));
        for (const std::string& occupied : snapshot.occupiedNames) {
            try {
                destination.keys.insert(snapshot.comparisonKey(occupied));
            } catch (...) {
                // Carries the grant identifier because no item is involved yet. Here every
                // exception is converted, unlike in key().
                throw CreationPlanErrorV1::nameNormalizationFailed(snapshot.targetGrantID);
            }
        }
        destinations.emplace(snapshot.targetGrantID, std::move(destination));
    }

    CreationPlanV1 plan;
    plan.requestID = request.requestID;
    plan.items.reserve(request.items.size());
    std::unordered_set<std::string> seenItemIDs;
    seenItemIDs.reserve(request.items.size());

    for (const CreationItemRequestV1& item : request.items) {
        // Identifiers are checked before they enter keys, maps or fingerprints. A throw here
        // discards the entries planned so far as well.
        if (!isOpaqueIdentifier(item.itemID)) throw CreationPlanErrorV1::invalidItemID(item.itemID);
        if (!isOpaqueIdentifier(item.targetGrantID)) throw CreationPlanErrorV1::invalidTargetGrantID(item.targetGrantID);
        if (!seenItemIDs.insert(item.itemID).second) throw CreationPlanErrorV1::duplicateItemID(item.itemID);
        const auto found = destinations.find(item.targetGrantID);
        if (found == destinations.end()) throw CreationPlanErrorV1::missingTargetSnapshot(item.targetGrantID);
        Destination& destination = found->second;

        std::optional<CreationPlanErrorV1> problem;
        std::optional<CreationContentPolicyV1> policy;
        // The first problem found decides the failure code: name, then extension, then content.
        if (!isValidName(item.requestedName)) {
            problem = CreationPlanErrorV1::invalidName(item.itemID);
        } else if (std::optional<CreationPlanErrorV1> extension = validateExtension(item)) {
            problem = std::move(extension);
        } else {
            auto decided = contentPolicy(item);
            if (auto* error = std::get_if<CreationPlanErrorV1>(&decided)) problem = std::move(*error);
            else policy = std::get<CreationContentPolicyV1>(std::move(decided));
        }
        if (problem) {
            // A failed item reserves no key, so a later item can still get its name.
            plan.items.push_back(failedPlanItem(item, request.requestID, writePolicy, failureCode(*problem)));
            continue;
        }

        // Under other policies the requested name is kept even if it is occupied; the keys are not
        // consulted.
        std::string finalName = item.requestedName;
        std::optional<std::int64_t> ordinal;
        if (writePolicy == CreationWritePolicyV1::automaticRename) {
            const CreationTargetSnapshotV1& snapshot = *destination.snapshot;
            // One insert both tests the name and reserves it for this item.
            if (!destination.keys.insert(key(snapshot, item.requestedName, item.itemID)).second) {
                std::string memo = item.requestedName;
                // A name and its kind form the memo because the kind changes the variants: "v1.2"
                // numbers as "v1(2).2" for a file and "v1.2(2)" for a folder.
                memo.push_back('\0');
                memo.push_back(isFileKind(item.kind) ? 'f' : 'd');
                // The limit is the highest ordinal tried, not a number of tries. With "a.txt" and
                // "a(2).txt" taken and the search at 2, 2 fails, 3 gives "a(3).txt", and 4 is
                // stored as the next start.
                for (std::int64_t n = destination.ordinals.first(memo); n <= m_allocationAttemptLimit; ++n) {
                    std::string candidate = suffixedName(item.requestedName, item.kind, n, item.itemID);
                    if (destination.keys.insert(key(snapshot, candidate, item.itemID)).second) {
                        finalName = std::move(candidate);
                        ordinal = n;
                        break;
                    }
                }
                if (!ordinal) throw CreationPlanErrorV1::allocationExhausted(item.itemID);
                destination.ordinals.resumeAt(std::move(memo), *ordinal + 1);
            }
        }

        CreationPlanItemV1 planned;
        planned.itemID = item.itemID;
        planned.idempotencyKey = idempotencyKey(request.requestID, item.itemID);
        // Must come before finalName and policy are moved from below. It covers the final name and
        // the template's digest, so a change in either changes the fingerprint; the item
        // identifier is not part of it.
        planned.operationFingerprint = lengthPrefixed(
            {BatchRenameCore::rawValue(item.kind), item.targetGrantID, finalName,
             policy->templateReference ? std::string_view(policy->templateReference->expectedContentDigest.rawValue())
                                       : std::string_view("empty"),
             BatchRenameCore::rawValue(writePolicy),
             item.destinationPath ? std::string_view(*item.destinationPath) : std::string_view()});
        planned.targetGrantID = item.targetGrantID;
        planned.requestedName = item.requestedName;
        planned.finalName = std::move(finalName);
        // Stays empty when the item keeps its requested name.
        planned.conflictOrdinal = ordinal;
        planned.kind = item.kind;
        // policy is set here, because an item without one has a problem and left the loop above.
        planned.contentPolicy = std::move(*policy);
        planned.writePolicy = writePolicy;
        planned.destinationPath = item.destinationPath;
        plan.items.push_back(std::move(planned));
    }
    return plan;
}

// Keeps the request identifier, so retried items get the same idempotency keys as before.
// Identifiers that are not in the plan are ignored.
CreationPlanV1 CreationPlannerV1::retryFailedItems(const CreationPlanV1& plan,
                                                   const std::set<std::string, std::less<>>& failedItemIDs,
                                                   const std::vector<CreationTargetSnapshotV1>& snapshots) const {
    CreationBatchRequestV1 request;
    request.requestID = plan.requestID;
    for (const CreationPlanItemV1& item : plan.items) {
        if (!failedItemIDs.contains(item.itemID)) continue;
        CreationItemRequestV1 retried;
        retried.itemID = item.itemID;
        retried.targetGrantID = item.targetGrantID;
        // Starts from the requested name, not the final one, so "a(3).txt" is numbered afresh from
        // "a.txt" against the new snapshots rather than becoming "a(3)(2).txt".
        retried.requestedName = item.requestedName;
        retried.kind = item.kind;
        if (item.contentPolicy.kind == CreationContentPolicyV1::Case::authorizedTemplate) {
            retried.templateReference = item.contentPolicy.templateReference;
        }
        retried.destinationPath = item.destinationPath;
        request.items.push_back(std::move(retried));
    }
    // Nothing to retry gives an empty plan; makePlan would throw emptyBatch.
    if (request.items.empty()) return CreationPlanV1{plan.requestID, {}};
    // makePlan gives all items of a plan one write policy, so the first item's stands for the
    // rest.
    const CreationWritePolicyV1 writePolicy =
        plan.items.empty() ? CreationWritePolicyV1::noOverwrite : plan.items.front().writePolicy;
    return makePlan(request, snapshots, writePolicy);
}

} // namespace LQBatchRename
