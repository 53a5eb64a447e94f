/*
 * Turns result envelopes into their kept form and checks that the envelope answered back equals
 * the original, first straight from memory and then after a trip through bytes. A table of named
 * cases feeds one parameterised test: each case builds its envelope on demand and says whether
 * that envelope can be written as bytes. A second test takes the bytes of one rich envelope,
 * damages them, and accepts either a refusal or some decoded envelope. The small builders supply
 * defaults and work out the counts, so a case spells out only what it varies.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"

#include "support/DamagedBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

using Out = StableOutcomeIDV1;
using State = ResultItemStateV1;
using Text = std::optional<std::string>;

// The parameters are ordered by how often a case sets them, so outcome comes late here although
// ResultItemV1's constructor takes it before the state. The constructor's checks still apply to
// what is passed.
ResultItemV1 item(std::string id, State state = State::notStarted, Text finalName = std::nullopt,
                  Text errorCode = std::nullopt, Out outcome = Out::out001, bool retry = false, bool undo = false,
                  bool redo = false) {
    return ResultItemV1(std::move(id), outcome, state, std::move(finalName), std::move(errorCode), retry, undo, redo);
}

// Neighbouring rows built this way differ only in id and final name, which leaves those two texts
// as the thing under test.
ResultItemV1 committed(std::string id, std::string finalName) {
    return item(std::move(id), State::committed, std::move(finalName), std::nullopt, Out::out002, false, true, true);
}

// An item read leniently from JSON, outside what ResultItemV1's constructor accepts.
ResultItemV1 lenient(JSONObject members) {
    // try_emplace leaves a member that is already there alone, so whatever the case passed in wins
    // over these defaults. Plain assignment would overwrite it.
    members.try_emplace("outcome_id", "OUT-008");
    members.try_emplace("state", "failed");
    members.try_emplace("retry_eligible", false);
    members.try_emplace("undo_eligible", false);
    members.try_emplace("redo_eligible", false);
    return ResultItemV1::fromJSON(members);
}

// Derives the counts from the items so that they agree with them. Whatever is not committed,
// failed or cancelled lands in the last count, which therefore also takes in prepared and
// executing items.
ResultEnvelopeV1 envelopeOf(std::vector<ResultItemV1> items,
                            ResultEnvelopeStateV1 state = ResultEnvelopeStateV1::partial,
                            std::optional<DigestV1> planDigest = DigestV1::sha256("plan"), Text recoveryAction = std::nullopt,
                            Text journalRef = std::nullopt) {
    std::int64_t succeeded = 0, failed = 0, cancelled = 0;
    for (const ResultItemV1& i : items) {
        // Each comparison adds 0 or 1, and an item matches at most one of the three states, so the
        // subtraction below cannot go negative.
        succeeded += i.state() == State::committed;
        failed += i.state() == State::failed;
        cancelled += i.state() == State::cancelled;
    }
    // The size is read before the items are moved from. Taking it inside the call would depend on
    // the order in which the arguments are evaluated.
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(UUID::parse("0F8E2A4C-1B3D-4E5F-8A7B-6C5D4E3F2A1B").value(), std::move(planDigest), state,
                            ResultCountsV1(total, succeeded, failed, cancelled, total - succeeded - failed - cancelled),
                            std::move(items), std::move(recoveryAction), std::move(journalRef));
}

struct Case {
    const char* name;
    // A factory instead of a finished envelope: it runs inside the test body, so a constructor
    // that throws fails that one case and not the setup of the table.
    std::function<ResultEnvelopeV1()> make;
    bool keptWhole = false; // its items are not rows, so it is not written out as bytes

    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class KeptEnvelope : public ::testing::TestWithParam<Case> {};

TEST_P(KeptEnvelope, AnswersExactlyTheEnvelopeItWasMadeFrom) {
    const ResultEnvelopeV1 original = GetParam().make();
    const BatchExecutionKeptEnvelopeV1 kept(original);
    EXPECT_EQ(kept.envelope(), original);
    // Compares the JSON too, so a difference in the written form shows up even where equality
    // would pass over it.
    EXPECT_EQ(kept.envelope().toJSON(), original.toJSON());
    // These accessors are asked of the kept form itself, so they need their own checks next to the
    // envelope it rebuilds.
    EXPECT_EQ(kept.requestID(), original.requestID());
    EXPECT_EQ(kept.state(), original.state());
    EXPECT_EQ(kept.counts(), original.counts());

    // Written out of memory and read back, it answers the same envelope.
    std::string bytes;
    // Stops here when the answer differs from the case's flag, because the steps below rely on
    // whether bytes were written.
    ASSERT_EQ(kept.appendTo(bytes), !GetParam().keptWhole);
    if (GetParam().keptWhole) {
        // A refused write must leave nothing behind in the caller's string.
        EXPECT_TRUE(bytes.empty());
        return;
    }
    const auto read = BatchExecutionKeptEnvelopeV1::readFrom(bytes);
    EXPECT_EQ(read.envelope(), original);
    EXPECT_EQ(read.requestID(), original.requestID());
    EXPECT_EQ(read.counts(), original.counts());
}

// Bytes it did not write, cut short or with any one byte changed, are refused or read as some
// envelope, never read past their end (the sanitizer runs of this test check that).
TEST(KeptEnvelopeBytes, DamagedBytesAreRefusedWithoutReadingPastThem) {
    // Mixes a UUID id, ids with a common beginning, final names, error codes and a full recovery
    // header, so that the damage falls on many kinds of field.
    const BatchExecutionKeptEnvelopeV1 kept(envelopeOf(
        {committed("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "x.txt"), committed("item-1", "photo-1.jpg"),
         committed("item-10", "photo-10.jpg"), item("item-2", State::failed, std::nullopt, "adapter-failure"),
         item("item-3", State::notStarted, std::nullopt, "not-started")},
        ResultEnvelopeStateV1::recoveryRequired, DigestV1::sha256("plan"), "resume-from-journal-safe-point",
        "journal/0F8E2A4C.json"));
    std::string bytes;
    ASSERT_TRUE(kept.appendTo(bytes));
    // The callback also asks for the envelope, so work left until then runs on the damaged bytes
    // as well. Its value is dropped because any readable envelope is acceptable.
    LQBatchRename::TestSupport::expectDamagedBytesRefusedOrRead(
        bytes, [](std::string_view read) { (void)BatchExecutionKeptEnvelopeV1::readFrom(read).envelope(); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptEnvelope,
    ::testing::Values(
        Case{"Empty", [] { return envelopeOf({}, ResultEnvelopeStateV1::planned, std::nullopt); }},
        Case{"EveryItemStateFlagAndOutcome",
             [] {
                 // Ten items give the counts 4 succeeded, 2 failed, 1 cancelled and 3 left over:
                 // the prepared, the executing and the not-started one.
                 return envelopeOf({
                     item("item-prepared", State::prepared),
                     item("item-executing", State::executing, std::nullopt, std::nullopt, Out::out043),
                     item("item-committed", State::committed, "a.txt", std::nullopt, Out::out037, false, true, true),
                     item("item-failed-retry", State::failed, std::nullopt, "adapter-failure", Out::out006, true, false),
                     item("item-failed-undo", State::failed, std::nullopt, "partial-write", Out::out008, false, true),
                     item("item-all-flags", State::committed, "b.txt", std::nullopt, Out::out017, true, true, true),
                     item("item-no-flags", State::committed, "c.txt", std::nullopt, Out::out002, false, false, false),
                     item("item-redo-only", State::committed, "d.txt", std::nullopt, Out::out002, false, false, true),
                     item("item-cancelled", State::cancelled, std::nullopt, "request-cancelled", Out::out007),
                     item("item-not-started", State::notStarted, std::nullopt, "not-started", Out::out008),
                 });
             }},
        Case{"RecoveryHeaderAndRepeatedErrorCodes",
             [] {
                 std::vector<ResultItemV1> items;
                 for (int n = 0; n < 5; ++n) {
                     // Even n takes the short code and odd n the long one, which ends in the short
                     // one. The codes thus repeat without being adjacent.
                     items.push_back(item("item-" + std::to_string(n), State::failed, std::nullopt,
                                          n % 2 ? "recovery-required-journal-finish-failed" : "journal-finish-failed"));
                 }
                 items.push_back(item("item-5", State::notStarted, std::nullopt, "journal-finish-failed"));
                 items.push_back(item("item-6", State::notStarted, std::nullopt, "disk-full"));
                 return envelopeOf(std::move(items), ResultEnvelopeStateV1::recoveryRequired, DigestV1::sha256("plan"),
                                   "resume-from-journal-safe-point", "journal/0F8E2A4C.json");
             }},
        Case{"IdentifiersInUUIDAndOtherForms",
             [] {
                 // The first two ids are the same UUID value in upper and lower case, so the case
                 // has to survive. The second item-1 is a duplicate id and must stay a row of its
                 // own.
                 return envelopeOf({
                     committed("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "x"),
                     committed("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "y"),
                     committed("A1b2C3d4-E5f6-4A7b-8C9d-0E1f2A3b4C5d", "z"),    // mixed case stays text
                     committed("{1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "w"),    // 36 characters, not a UUID
                     committed("00000000-0000-0000-0000-000000000000", "nil"),
                     committed("item-1", "v"),
                     committed("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "u"),
                     committed("item-10", "t"), // front-coded against item-1 across a UUID
                     committed("item-1", "s"),
                     committed("i", "r"),
                     committed("other", "q"),
                 });
             }},
        Case{"TextsEndingInAUUID",
             [] {
                 // Here a UUID follows other text, in either case. The third row has no text
                 // before it, and the fourth has a name that goes on with .txt after its UUID.
                 return envelopeOf({
                     committed("row:A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "backup-a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"),
                     committed("row:FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "backup-FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
                     committed("00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"),
                     committed("row:00000000-0000-0000-0000-000000000000", "backup-A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D.txt"),
                     committed("row:a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "backup-a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"),
                 });
             }},
        Case{"NamesSharingNothingEverythingOrPart",
             [] {
                 // Against the name before it, the third shares 16 characters, the fourth 5 and
                 // the last 1.
                 return envelopeOf({
                     committed("a", "photo-0001-x.jpg"),
                     committed("b", "photo-0001-x.jpg"),     // all of the previous
                     committed("c", "photo-0001-x.jpg.bak"), // the previous and more
                     committed("d", "photo"),                // a prefix of the previous
                     committed("e", "zebra"),                // nothing
                     item("f", State::failed, std::nullopt, "adapter-failure"),
                     committed("g", "zebras"),               // against the last name, across an item without one
                     committed("h", "z"),
                 });
             }},
        Case{"NonASCIITexts",
             [] {
                 // Counted in bytes, the first two ids share 8: seven for the common text and one
                 // from inside the next character. Cutting there must not harm the text when it is
                 // joined again.
                 return envelopeOf({
                     committed("项目-一", "照片-一.jpg"),
                     committed("项目-二", "照片-二.jpg"), // 一 and 二 share their first byte only
                     committed("项目-二", "照片-二.jpg"),
                     committed("e\xCC\x81", "cafe\xCC\x81.txt"), // decomposed accent
                     committed("\xC3\xA9", "caf\xC3\xA9.txt"),    // composed
                     committed("🙂", "🙂🙃.png"),
                     item("失败", State::failed, std::nullopt, "名称-冲突"),
                     item("失败-2", State::failed, std::nullopt, "名称-冲突"),
                 });
             }},
        Case{"ItemsOutsideTheConstructorsChecksAreKeptAsTheyAre",
             [] {
                 // Ordinary items stand on both sides of the lenient ones, yet the envelope as a
                 // whole is not written as bytes. The closing true tells the test to stop after
                 // the in-memory checks.
                 return envelopeOf({
                     committed("kept-1", "a.txt"),
                     lenient({{"item_id", ""}}),
                     lenient({{"item_id", "failed-named"}, {"final_name", "b.txt"}}),
                     lenient({{"item_id", "empty-code"}, {"error_code", ""}}),
                     committed("kept-2", "a.txt"),
                 });
             },
             true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
