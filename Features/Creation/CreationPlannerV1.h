#pragma once

#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationPlanErrorV1.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// Turns a batch request and the snapshots of its destination folders into a plan: checks every
// identifier, name, extension and template reference, decides how each item's content is made,
// allocates collision-free names under automatic rename, and gives every item its idempotency key
// and operation fingerprint. Pure: no file, no clock, no state; the same inputs give the same
// plan. Refusals of the whole batch throw CreationPlanErrorV1; problems of one item travel as its
// `preflightFailure`.
//
// Names are limited to 255 UTF-16 code units and, because Linux counts bytes, to 255 UTF-8
// bytes: a longer name is an "invalid-name" item, and numbered variants are shortened to fit
// both limits.
//
// Automatic renaming keeps, per destination and requested name, the last ordinal it tried, and
// resumes after it the next time the same name collides: every earlier variant is already in the
// destination's key set (the set only grows), so the result is the same as trying from "(1)"
// again, and a batch of n equal names costs O(n) key computations instead of O(n²).
class CreationPlannerV1 {
public:
    static constexpr std::size_t maximumNameUTF16Length = 255;
    static constexpr std::size_t maximumNameByteLength = 255;
    // The limit the operation planner uses.
    static constexpr std::int64_t standardAllocationAttemptLimit = 100'000;

    // A limit below 1 is stored as 1.
    explicit CreationPlannerV1(std::int64_t allocationAttemptLimit = standardAllocationAttemptLimit);

    std::int64_t allocationAttemptLimit() const { return m_allocationAttemptLimit; }

    CreationPlanV1 makePlan(const CreationBatchRequestV1& request, const std::vector<CreationTargetSnapshotV1>& snapshots,
                            CreationWritePolicyV1 writePolicy) const;

    // Re-plans, in plan order, the items of `plan` whose identifiers are in `failedItemIDs`, from
    // their requested names, under the write policy of the plan's first item (no-overwrite for an
    // empty plan). The idempotency keys stay the same. No match: the request ID and no items.
    CreationPlanV1 retryFailedItems(const CreationPlanV1& plan, const std::set<std::string, std::less<>>& failedItemIDs,
                                    const std::vector<CreationTargetSnapshotV1>& snapshots) const;

    // Not empty, at most 200 UTF-8 bytes, no "#", no scalar below U+0020 and no U+007F.
    static bool isOpaqueIdentifier(std::string_view text);
    // A typed name (BatchRenameCore::isTypedName) of at most 255 UTF-16 code units.
    static bool isValidName(std::string_view name);
    // NFC; then, unless the volume is case-sensitive, Unicode case folding (locale-independent).
    static std::string comparisonKey(std::string_view name, bool isCaseSensitive);
    // A snapshot key function with that rule (it never throws).
    static CreationTargetSnapshotV1::ComparisonKey comparisonKeyFunction(bool isCaseSensitive);
    // The stem cut (by whole characters) to fit, "(ordinal)", then the extension: report.docx, 1
    // -> report(1).docx; the folder 2024.05, 3 -> 2024.05(3); archive.tar.gz, 2 ->
    // archive.tar(2).gz. Throws CreationPlanErrorV1::invalidName(itemID) when no room is left for
    // the stem.
    static std::string suffixedName(std::string_view name, CreationOutputKindV1 kind, std::int64_t ordinal,
                                    std::string_view itemID);
    // The text after the last "." when that "." is neither the first nor the last character.
    static std::optional<std::string> pathExtension(std::string_view name);
    // For each value: its UTF-8 byte count in decimal, ":", the value; concatenated.
    static std::string lengthPrefixed(const std::vector<std::string_view>& values);

private:
    std::int64_t m_allocationAttemptLimit;
};

} // namespace LQBatchRename
