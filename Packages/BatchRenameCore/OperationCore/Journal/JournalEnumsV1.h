/*
 * Gives the journal's enumerations their fixed texts. Each enumeration is paired with a constexpr
 * table of value and text, and a RawValueTable specialization exposes that table by enumeration
 * type, so generic code such as the rawValue call in JournalHashChain needs no switch per type.
 * The tables hold no mutable state. A value and its text have to be added together, because the
 * array size is deduced from the pairs and nothing here ties it to the enumerators.
 */
#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// The codec's migration accepts journalCreated and migrated only as the two records it writes
// itself, at sequences 0 and 1; either kind among the legacy events raises invalidEvent.
enum class JournalEventKindV1 {
    journalCreated, migrated, itemPrepared, itemExecuting, itemCommitted, itemFailed, itemCancelled,
    cancellationRequested, artifactRegistered, artifactReclaimed, journalFinished
};
// Event texts become part of the canonical bytes that recordHash digests, so changing one, even in
// case, changes the hash of records that contain it. The explicit string_view keeps every pair the
// same type, which deducing the array requires.
inline constexpr std::array kJournalEventKindV1Raw{
    std::pair{JournalEventKindV1::journalCreated, std::string_view{"journal-created"}},
    std::pair{JournalEventKindV1::migrated, std::string_view{"migrated"}},
    std::pair{JournalEventKindV1::itemPrepared, std::string_view{"item-prepared"}},
    std::pair{JournalEventKindV1::itemExecuting, std::string_view{"item-executing"}},
    std::pair{JournalEventKindV1::itemCommitted, std::string_view{"item-committed"}},
    std::pair{JournalEventKindV1::itemFailed, std::string_view{"item-failed"}},
    std::pair{JournalEventKindV1::itemCancelled, std::string_view{"item-cancelled"}},
    std::pair{JournalEventKindV1::cancellationRequested, std::string_view{"cancellation-requested"}},
    std::pair{JournalEventKindV1::artifactRegistered, std::string_view{"artifact-registered"}},
    std::pair{JournalEventKindV1::artifactReclaimed, std::string_view{"artifact-reclaimed"}},
    std::pair{JournalEventKindV1::journalFinished, std::string_view{"journal-finished"}},
};
template <>
struct RawValueTable<JournalEventKindV1> {
    // A reference, not a copy: the inline constexpr array has static storage, so it can be bound
    // in a constant expression.
    static constexpr const auto& entries = kJournalEventKindV1Raw;
};

// An item still executing when a run stops may already have had its side effect, unlike one that
// is only prepared.
enum class JournalItemStateV1 { prepared, executing, committed, failed, cancelled };
inline constexpr std::array kJournalItemStateV1Raw{
    std::pair{JournalItemStateV1::prepared, std::string_view{"prepared"}},
    std::pair{JournalItemStateV1::executing, std::string_view{"executing"}},
    std::pair{JournalItemStateV1::committed, std::string_view{"committed"}},
    std::pair{JournalItemStateV1::failed, std::string_view{"failed"}},
    std::pair{JournalItemStateV1::cancelled, std::string_view{"cancelled"}},
};
template <>
struct RawValueTable<JournalItemStateV1> {
    static constexpr const auto& entries = kJournalItemStateV1Raw;
};

// recoveryRequired stands apart from the four ordinary outcomes of a batch.
enum class JournalTerminalStateV1 { succeeded, partial, failed, cancelled, recoveryRequired };
inline constexpr std::array kJournalTerminalStateV1Raw{
    std::pair{JournalTerminalStateV1::succeeded, std::string_view{"succeeded"}},
    std::pair{JournalTerminalStateV1::partial, std::string_view{"partial"}},
    std::pair{JournalTerminalStateV1::failed, std::string_view{"failed"}},
    std::pair{JournalTerminalStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{JournalTerminalStateV1::recoveryRequired, std::string_view{"recovery-required"}},
};
template <>
struct RawValueTable<JournalTerminalStateV1> {
    static constexpr const auto& entries = kJournalTerminalStateV1Raw;
};

enum class JournalArtifactKindV1 { stagingFile, outputFile, outputDirectory };
inline constexpr std::array kJournalArtifactKindV1Raw{
    std::pair{JournalArtifactKindV1::stagingFile, std::string_view{"staging-file"}},
    std::pair{JournalArtifactKindV1::outputFile, std::string_view{"output-file"}},
    std::pair{JournalArtifactKindV1::outputDirectory, std::string_view{"output-directory"}},
};
template <>
struct RawValueTable<JournalArtifactKindV1> {
    static constexpr const auto& entries = kJournalArtifactKindV1Raw;
};

// JournalCodecV1::decodeForRecovery turns eligibleForRemoval into journalExpired, but only after
// decoding succeeds, so a damaged old journal is reported as corrupt rather than expired.
enum class JournalRetentionDispositionV1 { retain, eligibleForRemoval };
inline constexpr std::array kJournalRetentionDispositionV1Raw{
    std::pair{JournalRetentionDispositionV1::retain, std::string_view{"retain"}},
    std::pair{JournalRetentionDispositionV1::eligibleForRemoval, std::string_view{"eligible-for-removal"}},
};
template <>
struct RawValueTable<JournalRetentionDispositionV1> {
    static constexpr const auto& entries = kJournalRetentionDispositionV1Raw;
};

} // namespace BatchRenameCore
