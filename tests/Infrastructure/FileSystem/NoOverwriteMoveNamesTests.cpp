#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Infrastructure {
namespace {

using Outcome = NoOverwriteMoveOutcome;
using OutcomeCase = NoOverwriteMoveOutcome::Case;
using State = FileProcessingItemStateV1;
using Event = FileProcessingJournalEventV1;

// The processing executor's view of a move: the item's state, error code and journal event.
// A move that landed without proof, and one the volume cannot do, need recovery.
TEST(NoOverwriteMoveNames, ProcessingNamesEachOutcome) {
    struct Row {
        Outcome outcome;
        State state;
        const char* code;
        Event event;
    };
    const std::vector<Row> rows{
        {Outcome::operationFailed("rename-path-missing"), State::failed, "rename-path-missing", Event::failed},
        {Outcome::failure(OutcomeCase::targetOccupied), State::conflict, "target-occupied", Event::conflict},
        {Outcome::failure(OutcomeCase::sourceIdentityChanged), State::failed, "source-identity-changed", Event::failed},
        {Outcome::failure(OutcomeCase::sourceIdentityUnverifiable), State::failed, "source-identity-unverifiable", Event::failed},
        {Outcome::failure(OutcomeCase::postIdentityChanged), State::recoveryRequired, "final-identity-unverifiable",
         Event::recoveryRequired},
        {Outcome::failure(OutcomeCase::postIdentityUnverifiable), State::recoveryRequired, "final-identity-unverifiable",
         Event::recoveryRequired},
        {Outcome::failure(OutcomeCase::permissionDenied), State::permission, "rename-permission-denied", Event::permission},
        {Outcome::failure(OutcomeCase::sourceLocked), State::permission, "source-locked", Event::permission},
        {Outcome::failure(OutcomeCase::readOnlyVolume), State::permission, "rename-read-only-volume", Event::permission},
        {Outcome::failure(OutcomeCase::diskFull), State::failed, "insufficient-space", Event::failed},
        {Outcome::failure(OutcomeCase::crossVolumeUnsupported), State::recoveryRequired, "filesystem-effect-failed",
         Event::recoveryRequired},
        {Outcome::failure(OutcomeCase::capabilityLimited), State::recoveryRequired, "filesystem-effect-failed",
         Event::recoveryRequired},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const NoOverwriteMoveNames& names = namesOf(row.outcome.kind());
        EXPECT_EQ(names.outcome, row.outcome.kind());
        EXPECT_EQ(names.processingState, row.state);
        EXPECT_EQ(codeIn(row.outcome, &NoOverwriteMoveNames::processingCode), row.code);
        EXPECT_EQ(names.processingEvent, row.event);
    }
}

// The move's own code: the carried code, or the case's kebab-case name; nothing for `moved`.
TEST(NoOverwriteMoveNames, TheMoveCodeIsTheEffectsOwn) {
    EXPECT_EQ(Outcome::moved({}).code(), "");
    EXPECT_EQ(Outcome::operationFailed("rename-resource-busy").code(), "rename-resource-busy");
    EXPECT_EQ(Outcome::failure(OutcomeCase::diskFull).code(), "disk-full");
    EXPECT_EQ(Outcome::failure(OutcomeCase::permissionDenied).code(), "permission-denied");
    EXPECT_EQ(Outcome::failure(OutcomeCase::postIdentityUnverifiable).code(), "post-identity-unverifiable");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
