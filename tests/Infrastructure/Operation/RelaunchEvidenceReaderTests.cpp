/*
 * Checks how a verdict on the source and one on the target become one answer about an item whose
 * move or copy may have been cut short. The decision is tested first as a pure function, then
 * through a reader looking at real files. A disk test creates the source, persists a record of it,
 * changes the disk as the move, the copy or a later edit would, and then asks the reader. The
 * record has to come before the change, since it holds the source's identity and digest at that
 * moment. The reader gets its identities through a fake that can fail on demand, while records and
 * expected tokens use the real one.
 */
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationContentDigestV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/RecoveryEvidenceTestSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/SHA256.h"
#include "support/FakeFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::JournalItemDescriptorV1;
using BatchRenameCore::RelaunchItemEvidenceV1;
using Kind = RelaunchItemEvidenceV1::Kind;
using Snap = RelaunchLocationSnapshotV1;
using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::readFile;
using Testing::writeFile;

// Gives failed expectations a readable kind. There is no default, so a compiler that checks enum
// switches can point out a kind added later.
const char* name(Kind kind) {
    switch (kind) {
    case Kind::targetCommitted: return "targetCommitted";
    case Kind::sourceUnchanged: return "sourceUnchanged";
    case Kind::stateChanged: return "stateChanged";
    case Kind::unavailable: return "unavailable";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// The decision over the two verdicts, every combination against the table below.

TEST(RelaunchEvidenceDecision, FollowsTheTableForEveryCombination) {
    // Listed by hand: a new verdict has to be added here and in the table, and the total at the
    // end changes with it.
    const std::vector<Snap> all{Snap::matches, Snap::mismatch, Snap::missing, Snap::unavailable};
    // The table, row by row: target, the sources it covers, the flag (or both), the answer.
    struct Row {
        Snap target;
        std::set<Snap> sources;
        std::set<bool> preserved;
        Kind answer;
    };
    // The flag matters in one pairing alone, where both places match. A copy leaves that state
    // behind, so it counts as landed; a move cannot, so it counts as changed. The rows cover 1 + 1
    // + 6 + 6 + 2 + 2 + 4 + 2 + 8 = 32 combinations.
    const std::vector<Row> table{
        {Snap::matches, {Snap::matches}, {true}, Kind::targetCommitted},
        {Snap::matches, {Snap::matches}, {false}, Kind::stateChanged},
        {Snap::matches, {Snap::mismatch, Snap::missing, Snap::unavailable}, {true, false}, Kind::targetCommitted},
        {Snap::mismatch, {Snap::matches, Snap::mismatch, Snap::missing}, {true, false}, Kind::stateChanged},
        {Snap::mismatch, {Snap::unavailable}, {true, false}, Kind::unavailable},
        {Snap::missing, {Snap::matches}, {true, false}, Kind::sourceUnchanged},
        {Snap::missing, {Snap::mismatch, Snap::missing}, {true, false}, Kind::stateChanged},
        {Snap::missing, {Snap::unavailable}, {true, false}, Kind::unavailable},
        {Snap::unavailable, {all.begin(), all.end()}, {true, false}, Kind::unavailable},
    };
    int checked = 0;
    for (Snap target : all) {
        for (Snap source : all) {
            for (bool preserved : {true, false}) {
                int rows = 0;
                for (const Row& row : table) {
                    // A row applies when all three inputs fall within it; the others are passed
                    // over without a check.
                    if (row.target != target || !row.sources.count(source) || !row.preserved.count(preserved)) continue;
                    ++rows;
                    EXPECT_EQ(FoundationOperationRelaunchEvidenceReaderV1::decide(target, source, preserved), row.answer)
                        << "target " << int(target) << " source " << int(source) << " preserved " << preserved;
                }
                // Zero rows would mean a gap, where no answer was compared at all; two would mean
                // an overlap. Without this count a gap would pass in silence.
                EXPECT_EQ(rows, 1) << "the table covers each combination once";
                ++checked;
            }
        }
    }
    // 4 targets x 4 sources x 2 flags.
    EXPECT_EQ(checked, 32);
}

// With no evidence to look at, the answer has to be unavailable; sourceUnchanged would claim
// something about the disk that nobody checked.
TEST(RelaunchEvidenceDecision, ThePlaceholderReaderCanTellNothing) {
    UnavailableRelaunchEvidenceReaderV1 reader;
    EXPECT_EQ(reader.evidence(JournalItemDescriptorV1{"i", "v", "s", "a", "b", "c"}), RelaunchItemEvidenceV1::unavailable());
}

// ---------------------------------------------------------------------------------------------
// Items on disk

class RelaunchEvidenceReader : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the folder before the paths under it, and
    // the store and the identity readers before the reader that is given them.
    TemporaryFolder tmp;
    std::string source = tmp / "work/source";
    std::string target = tmp / "work/target";
    FoundationOperationRecoveryEvidenceStoreV1 store{tmp / "evidence", LinuxFileSystemCalls::shared()};
    // Goes to the reader under test alone, so a failure set here leaves the taking of records and
    // the expected tokens undisturbed.
    Testing::FakeFileIdentityReader identities;
    LinuxFileIdentityReader realIdentities;
    FoundationOperationRelaunchEvidenceReaderV1 reader{store, identities, LinuxFileSystemCalls::shared()};

    // Creates the parent folder only. Source and target both start out absent, and a test has to
    // write the source before it records it.
    void SetUp() override { makeFolder(tmp / "work"); }

    // The evidence an adapter writes before the effect, taken from the source as it is now.
    FoundationRelaunchEvidenceRecordV1 recordSource(bool sourcePreserved, bool requiresContentDigest = true,
                                                    const std::string& itemID = "item-1",
                                                    const std::string& sourceReference = "ref:source-1",
                                                    const std::string& finalTargetReference = "ref:target-1") {
        // The source must exist by now, as its identity and digest are read here. The digest is
        // taken even when it is not required. Mind the order of the two flags: make takes
        // requiresContentDigest first, this function takes sourcePreserved first, and a swap would
        // still compile.
        return FoundationRelaunchEvidenceRecordV1::make(itemID, sourceReference, finalTargetReference, source, target,
                                                        realIdentities.identity(source),
                                                        FoundationOperationContentDigestV1::digest(source, LinuxFileSystemCalls::shared()),
                                                        requiresContentDigest, sourcePreserved);
    }

    static JournalItemDescriptorV1 descriptor(const std::string& itemID = "item-1",
                                              const std::string& sourceReference = "ref:source-1",
                                              const std::string& finalTargetReference = "ref:target-1") {
        // The defaults repeat those of recordSource, so a plain descriptor() asks about the record
        // a plain recordSource(...) made. The volume and identity texts are fixed and come from no
        // file on disk.
        return {itemID, "volume-1", "identity-1", sourceReference, "ref:staging-1", finalTargetReference};
    }

    // The path must exist and yield a resource token. Reading through the real reader keeps this
    // call out of the fake's count.
    std::string resourceTokenAt(const std::string& path) const { return realIdentities.identity(path).resource->rawValue(); }
};

// A rename keeps the object, so its identity travels to the new name. The signature fits
// ItemCase::afterEvidence, which lets the table use it directly.
void moveItem(const std::string& from, const std::string& to) {
    // A failed ASSERT leaves this function only, which is why it returns void; the calling test
    // carries on.
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
}

// One scenario on disk: how the source is made and recorded, what happens to the disk afterwards,
// which identity read fails, and the answer expected.
struct ItemCase {
    const char* name;
    bool folder;           // the item is a folder (with one file inside)
    bool sourcePreserved;  // a copy
    bool requiresDigest;
    std::function<void(const std::string& source, const std::string& target)> afterEvidence;
    int failIdentityCall;  // -1: none
    Kind answer;
};

// Lets GoogleTest print the case by name; otherwise it would dump the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ItemCase& c) { return out << c.name; }

// Adds the parameter to the shared fixture, so the plain tests further down can use the same
// fixture without one.
class RelaunchEvidenceReaderItems : public RelaunchEvidenceReader, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(RelaunchEvidenceReaderItems, AnswersForTheItemAsItIsNow) {
    const ItemCase& c = GetParam();
    // The folder holds a file so that an empty folder at the target can be told from a full copy.
    if (c.folder) {
        makeFolder(source);
        writeFile(source + "/inside.txt", "inside");
    } else {
        writeFile(source, "payload");
    }
    // Has to come before afterEvidence, which may move, change or delete the source.
    store.persist(recordSource(c.sourcePreserved, c.requiresDigest));
    c.afterEvidence(source, target);
    // Armed last, so the number counts the reads made while the reader answers. EIO stands for a
    // place that is there but cannot be read, which must not pass for a missing one.
    if (c.failIdentityCall >= 0) identities.failAt(c.failIdentityCall, EIO);

    const RelaunchItemEvidenceV1 answer = reader.evidence(descriptor());
    EXPECT_EQ(answer.kind(), c.answer) << "answered " << name(answer.kind());
    // The final identity is compared for a committed target alone, and against the object that is
    // at the target now.
    if (answer.kind() == Kind::targetCommitted) {
        EXPECT_EQ(answer.finalIdentity(), resourceTokenAt(target)) << "the target's resource token";
    }
}

// For an effect that never ran: the disk stays as it was recorded.
const auto none = [](const std::string&, const std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Table, RelaunchEvidenceReaderItems,
    ::testing::Values(
        ItemCase{"MoveNeverRan", false, false, true, none, -1, Kind::sourceUnchanged},
        ItemCase{"MoveLanded", false, false, true, moveItem, -1, Kind::targetCommitted},
        ItemCase{"MoveLandedAndTheOldNameWasReused", false, false, true,
                 [](const std::string& s, const std::string& t) {
                     // The new file under the old name has the same bytes but is another object,
                     // so the source is a mismatch and the matching target decides. Were bytes
                     // enough, both places would match and a move would be answered with
                     // stateChanged, as in OneObjectUnderBothNames.
                     moveItem(s, t);
                     writeFile(s, "payload");
                 },
                 -1, Kind::targetCommitted},
        ItemCase{"OneObjectUnderBothNames", false, false, true,
                 [](const std::string& s, const std::string& t) { ASSERT_EQ(::link(s.c_str(), t.c_str()), 0); }, -1,
                 Kind::stateChanged},
        ItemCase{"TargetOccupiedByAnotherFile", false, false, true,
                 [](const std::string&, const std::string& t) { writeFile(t, "payload"); }, -1, Kind::stateChanged},
        ItemCase{"MovedThenChanged", false, false, true,
                 [](const std::string& s, const std::string& t) {
                     // Both texts are seven bytes long, so the size gives nothing away; the digest
                     // has to.
                     moveItem(s, t);
                     writeFile(t, "changed");
                 },
                 -1, Kind::stateChanged},
        ItemCase{"SourceChangedInPlace", false, false, true,
                 [](const std::string& s, const std::string&) { writeFile(s, "changed"); }, -1, Kind::stateChanged},
        ItemCase{"SourceReplacedBySameBytes", false, false, true,
                 [](const std::string& s, const std::string&) {
                     ::unlink(s.c_str());
                     // The digest is equal again, and the file system may hand the freed inode
                     // number to the new file. If the identity rested on that number alone, the
                     // answer could come out as sourceUnchanged.
                     writeFile(s, "payload");
                 },
                 -1, Kind::stateChanged},
        ItemCase{"BothGone", false, false, true, [](const std::string& s, const std::string&) { ::unlink(s.c_str()); },
                 -1, Kind::stateChanged},
        ItemCase{"CopyLanded", false, true, true,
                 [](const std::string&, const std::string& t) { writeFile(t, "payload"); }, -1, Kind::targetCommitted},
        ItemCase{"CopyNeverMade", false, true, true, none, -1, Kind::sourceUnchanged},
        ItemCase{"CopyWithOtherBytes", false, true, true,
                 [](const std::string&, const std::string& t) { writeFile(t, "pay"); }, -1, Kind::stateChanged},
        ItemCase{"CopyTargetIsAFolder", false, true, true,
                 [](const std::string&, const std::string& t) { makeFolder(t); }, -1, Kind::stateChanged},
        ItemCase{"FolderMoveJudgedByIdentityAlone", true, false, false,
                 [](const std::string& s, const std::string& t) {
                     moveItem(s, t);
                     // This alters the folder's contents after the move. The record does not
                     // require the digest, so the unchanged identity is enough for a match.
                     writeFile(t + "/new.txt", "new");
                 },
                 -1, Kind::targetCommitted},
        ItemCase{"FolderMoveNeverRan", true, false, false, none, -1, Kind::sourceUnchanged},
        ItemCase{"FolderCopyLanded", true, true, true,
                 [](const std::string&, const std::string& t) {
                     // A copy is a new object, so it is recognised by its contents: the same file
                     // name with the same bytes. FolderCopyIncomplete stops after this step and no
                     // longer matches.
                     makeFolder(t);
                     writeFile(t + "/inside.txt", "inside");
                 },
                 -1, Kind::targetCommitted},
        ItemCase{"FolderCopyIncomplete", true, true, true, [](const std::string&, const std::string& t) { makeFolder(t); },
                 -1, Kind::stateChanged},
        // Identity reads: the source's comes first (call 0) when it exists, then the target's, then
        // the final read of a committed target.
        ItemCase{"TargetOccupiedAndSourceUnreadable", false, false, true,
                 [](const std::string&, const std::string& t) { writeFile(t, "other"); }, 0, Kind::unavailable},
        ItemCase{"SourceUnreadableAndTargetAbsent", false, false, true, none, 0, Kind::unavailable},
        ItemCase{"LandedButTargetUnreadable", false, false, true, moveItem, 0, Kind::unavailable},
        ItemCase{"LandedButFinalIdentityUnreadable", false, false, true, moveItem, 1, Kind::unavailable},
        ItemCase{"LandedAndSourceUnreadable", false, false, true,
                 [](const std::string& s, const std::string& t) {
                     moveItem(s, t);
                     // With the old name in use again, call 0 is the source's read and its failure
                     // does not matter, since the target matches. Without this file call 0 would
                     // fall on the target, and the answer would be unavailable, as in
                     // LandedButTargetUnreadable.
                     writeFile(s, "reused");
                 },
                 0, Kind::targetCommitted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelaunchEvidenceReader, NeedsOneAgreeingRecordOfTheSameItem) {
    writeFile(source, "payload");
    EXPECT_EQ(reader.evidence(descriptor()), RelaunchItemEvidenceV1::unavailable()) << "no record";

    // One persist writes the record under both the source reference and the final target
    // reference; the steps below take the two files apart.
    store.persist(recordSource(false));
    EXPECT_EQ(reader.evidence(descriptor()), RelaunchItemEvidenceV1::sourceUnchanged());
    // The references still lead to the stored record, so it is the differing item ID that has to
    // rule it out.
    EXPECT_EQ(reader.evidence(descriptor("item-2")), RelaunchItemEvidenceV1::unavailable()) << "another item's record";
    EXPECT_EQ(reader.evidence(descriptor("item-1", "ref:source-1", "ref:target-9")), RelaunchItemEvidenceV1::unavailable())
        << "another final target";

    // Found under the final target reference alone.
    ASSERT_EQ(::unlink(store.fileURL("ref:source-1").c_str()), 0);
    EXPECT_EQ(reader.evidence(descriptor()), RelaunchItemEvidenceV1::sourceUnchanged());

    // Two records that differ in any field.
    store.persist(recordSource(false));
    // Keeps the bytes of the record with sourcePreserved false before the next persist replaces
    // them.
    const std::string underTarget = *readFile(store.fileURL("ref:target-1"));
    store.persist(recordSource(true));
    // Now both files are whole and describe the same item, but differ in sourcePreserved. Neither
    // is preferred over the other, so the item cannot be judged.
    writeFile(store.fileURL("ref:target-1"), underTarget);
    EXPECT_EQ(reader.evidence(descriptor()), RelaunchItemEvidenceV1::unavailable()) << "records disagree";
}

// Damaged evidence is kept apart from absent evidence: a missing record gives unavailable, a
// broken one throws.
TEST_F(RelaunchEvidenceReader, AnUnreadableEvidenceFileIsThrown) {
    writeFile(source, "payload");
    store.persist(recordSource(false));
    const std::string whole = *readFile(store.fileURL("ref:source-1"));
    // Half of the text is no complete record. The file under the target reference is still whole,
    // but the reader does not fall back on it.
    writeFile(store.fileURL("ref:source-1"), whole.substr(0, whole.size() / 2));
    EXPECT_THROW(reader.evidence(descriptor()), BatchRenameCore::DecodingError);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
