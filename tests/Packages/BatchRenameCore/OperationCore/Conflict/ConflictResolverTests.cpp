/*
 * Feeds directory listings and rename requests to the conflict resolver and checks its decisions,
 * the order of its moves and its errors. Table plans, random batches and long walks are also
 * replayed on the starting names, which tests a plan independently of any expected text. The
 * search for a free numbered name is compared with a plain search written here, and its cost is
 * measured by counting key computations. Random tests use fixed seeds, and chains and cycles of
 * 10,000 renames run on a thread with a small stack.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolver.h"

#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictNameRules.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolverError.h"
#include "tests/Packages/BatchRenameCore/OperationCore/Conflict/ConflictTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <pthread.h>
#include <random>
#include <set>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

using namespace BatchRenameCore;
using namespace ConflictTest;

namespace {

const std::string kConflictResolverComposed = "caf\xC3\xA9.txt";    // café.txt, é precomposed
const std::string kConflictResolverDecomposed = "cafe\xCC\x81.txt"; // café.txt, e + combining acute
const std::string kConflictResolverThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // one character, four UTF-16 units

// "f12", "r3".
std::string numbered(const char* prefix, std::size_t n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Plans: one directory, decisions and moves written as text (see ConflictTestSupport.h).

struct PlanCase {
    const char* name;
    std::vector<std::string> live;
    std::vector<ConflictRenameRequest> requests;
    // One text per request, in request order. "r2 direct r(1).txt #1" reads as item, decision,
    // final name and ordinal; the ordinal is absent when the name was not numbered, and a staged
    // decision adds "@" and its staging name.
    std::vector<std::string> decisions;
    // Moves in the order in which they are to run, each as phase, item and "from>to". This differs
    // from request order when a target must first be vacated.
    std::vector<std::string> moves;
    // Turns a name into the form by which the volume compares names. Under the default, names that
    // differ in case are different entries.
    ConflictVolumeContext::KeyFunction key = identityKey;
    std::string token = kToken;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its reports;
// without it the struct would be shown as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ResolverPlans : public ::testing::TestWithParam<PlanCase> {};

// Compares the plan with the expected texts and then replays its moves, so a table row that itself
// listed an overwriting order would still fail.
TEST_P(ResolverPlans, DecidesAndOrdersMovesSoNothingIsOverwritten) {
    const PlanCase& c = GetParam();
    const ConflictResolver resolver({context(c.key)}, 100);
    const ConflictPlan plan = resolver.resolve(c.requests, {{kDir, c.live}}, c.token);
    EXPECT_EQ(describeAll(plan.decisions), c.decisions);
    EXPECT_EQ(describeAll(plan.moves), c.moves);
    EXPECT_EQ(replayFault(c.live, c.requests, plan, c.key), "");
    // A second call on the same resolver must give an equal plan, staging names included, so
    // nothing from the first call may influence the next.
    EXPECT_EQ(resolver.resolve(c.requests, {{kDir, c.live}}, c.token), plan); // repeatable
}

const auto D = ConflictItemKind::directory;

// Stage moves run first, then direct ones, then commits. Swap parks both names before either is
// filled; in Chain r2 frees "b" before r1 takes it, so nothing is parked. Staging names are
// numbered by request position, hence 4 for r4 in CycleBesideAChainAndANoOp. StemCutToTheLimit has
// 10 units and a 7-unit tail "(1).txt", leaving "rep". In StagingNamesCutToTheLimitStayDistinct
// both names would be cut to ".lqbr-stage-ba", 14 units, so the second keeps 11 units and adds
// "(1)".
INSTANTIATE_TEST_SUITE_P(Table, ResolverPlans, ::testing::Values(
    PlanCase{"Swap", {"a.txt", "b.txt"}, {rename("r1", "a.txt", "b.txt"), rename("r2", "b.txt", "a.txt")},
             {"r1 staged b.txt @.lqbr-stage-batch-7-1", "r2 staged a.txt @.lqbr-stage-batch-7-2"},
             {"stage r1 a.txt>.lqbr-stage-batch-7-1", "stage r2 b.txt>.lqbr-stage-batch-7-2",
              "commit r1 .lqbr-stage-batch-7-1>b.txt", "commit r2 .lqbr-stage-batch-7-2>a.txt"}},
    PlanCase{"Chain", {"a", "b"}, {rename("r1", "a", "b"), rename("r2", "b", "c")},
             {"r1 direct b", "r2 direct c"}, {"direct r2 b>c", "direct r1 a>b"}},
    PlanCase{"ChainListedTailFirst", {"a", "b", "c"},
             {rename("r3", "c", "d"), rename("r1", "a", "b"), rename("r2", "b", "c")},
             {"r3 direct d", "r1 direct b", "r2 direct c"}, {"direct r3 c>d", "direct r2 b>c", "direct r1 a>b"}},
    PlanCase{"ThreeCycle", {"a", "b", "c"},
             {rename("r1", "a", "b"), rename("r2", "b", "c"), rename("r3", "c", "a")},
             {"r1 staged b @.lqbr-stage-batch-7-1", "r2 staged c @.lqbr-stage-batch-7-2",
              "r3 staged a @.lqbr-stage-batch-7-3"},
             {"stage r1 a>.lqbr-stage-batch-7-1", "stage r2 b>.lqbr-stage-batch-7-2", "stage r3 c>.lqbr-stage-batch-7-3",
              "commit r1 .lqbr-stage-batch-7-1>b", "commit r2 .lqbr-stage-batch-7-2>c",
              "commit r3 .lqbr-stage-batch-7-3>a"}},
    PlanCase{"CycleBesideAChainAndANoOp", {"a", "b", "m", "n", "k"},
             {rename("r1", "m", "n"), rename("r2", "a", "b"), rename("r3", "k", "k"), rename("r4", "b", "a"),
              rename("r5", "n", "o")},
             {"r1 direct n", "r2 staged b @.lqbr-stage-batch-7-2", "r3 no-op k", "r4 staged a @.lqbr-stage-batch-7-4",
              "r5 direct o"},
             {"stage r2 a>.lqbr-stage-batch-7-2", "stage r4 b>.lqbr-stage-batch-7-4", "direct r5 n>o", "direct r1 m>n",
              "commit r2 .lqbr-stage-batch-7-2>b", "commit r4 .lqbr-stage-batch-7-4>a"}},
    PlanCase{"TakenByAnEntryThatStays", {"a.txt", "x.txt"}, {rename("r1", "a.txt", "x.txt")},
             {"r1 direct x(1).txt #1"}, {"direct r1 a.txt>x(1).txt"}},
    PlanCase{"SuffixSkipsTakenCandidates", {"a.txt", "x.txt", "x(1).txt", "x(2).txt"}, {rename("r1", "a.txt", "x.txt")},
             {"r1 direct x(3).txt #3"}, {"direct r1 a.txt>x(3).txt"}},
    PlanCase{"TwoRenamesToOneNameFirstWins", {"p.txt", "q.txt"},
             {rename("r1", "p.txt", "r.txt"), rename("r2", "q.txt", "r.txt")},
             {"r1 direct r.txt", "r2 direct r(1).txt #1"}, {"direct r1 p.txt>r.txt", "direct r2 q.txt>r(1).txt"}},
    PlanCase{"CaseChangeOnCaseInsensitiveVolume", {"a.txt"}, {rename("r1", "a.txt", "A.txt")},
             {"r1 staged A.txt @.lqbr-stage-batch-7-1"},
             {"stage r1 a.txt>.lqbr-stage-batch-7-1", "commit r1 .lqbr-stage-batch-7-1>A.txt"}, foldingKey},
    PlanCase{"CaseChangeOnCaseSensitiveVolumeIsDirect", {"a.txt"}, {rename("r1", "a.txt", "A.txt")},
             {"r1 direct A.txt"}, {"direct r1 a.txt>A.txt"}},
    PlanCase{"NoOpKeepsItsName", {"a.txt", "b.txt"}, {rename("r1", "a.txt", "a.txt"), rename("r2", "b.txt", "a.txt")},
             {"r1 no-op a.txt", "r2 direct a(1).txt #1"}, {"direct r2 b.txt>a(1).txt"}},
    PlanCase{"ComposedAndDecomposedNameIsNoOp", {kConflictResolverComposed}, {rename("r1", kConflictResolverComposed, kConflictResolverDecomposed)},
             {"r1 no-op " + kConflictResolverDecomposed}, {}},
    PlanCase{"WantedNameTakenInOtherNormalForm", {"a.txt", kConflictResolverComposed}, {rename("r1", "a.txt", kConflictResolverDecomposed)},
             {"r1 direct cafe\xCC\x81(1).txt #1"}, {"direct r1 a.txt>cafe\xCC\x81(1).txt"}},
    PlanCase{"SwapNamedInOtherNormalForm", {kConflictResolverComposed, "b.txt"},
             {rename("r1", kConflictResolverDecomposed, "b.txt"), rename("r2", "b.txt", kConflictResolverComposed)},
             {"r1 staged b.txt @.lqbr-stage-batch-7-1", "r2 staged " + kConflictResolverComposed + " @.lqbr-stage-batch-7-2"},
             {"stage r1 " + kConflictResolverDecomposed + ">.lqbr-stage-batch-7-1", "stage r2 b.txt>.lqbr-stage-batch-7-2",
              "commit r1 .lqbr-stage-batch-7-1>b.txt", "commit r2 .lqbr-stage-batch-7-2>" + kConflictResolverComposed}},
    PlanCase{"SuffixBeforeLastExtension", {"a", "archive.tar.gz"}, {rename("r1", "a", "archive.tar.gz")},
             {"r1 direct archive.tar(1).gz #1"}, {"direct r1 a>archive.tar(1).gz"}},
    PlanCase{"SuffixAfterLeadingDotName", {"a", ".profile"}, {rename("r1", "a", ".profile")},
             {"r1 direct .profile(1) #1"}, {"direct r1 a>.profile(1)"}},
    PlanCase{"SuffixAfterTrailingDot", {"a", "notes."}, {rename("r1", "a", "notes.")},
             {"r1 direct notes.(1) #1"}, {"direct r1 a>notes.(1)"}},
    PlanCase{"SuffixAtEndOfDirectoryName", {"a", "photos.2020"}, {rename("r1", "a", "photos.2020", D)},
             {"r1 direct photos.2020(1) #1"}, {"direct r1 a>photos.2020(1)"}},
    PlanCase{"OwnNameIsTheOnlyFreeCandidate", {"x.txt", "x(1).txt"}, {rename("r1", "x(1).txt", "x.txt")},
             {"r1 staged x(1).txt #1 @.lqbr-stage-batch-7-1"},
             {"stage r1 x(1).txt>.lqbr-stage-batch-7-1", "commit r1 .lqbr-stage-batch-7-1>x(1).txt"}},
    PlanCase{"StemCutToTheLimit", {"a.txt", "report.txt"}, {rename("r1", "a.txt", "report.txt", ConflictItemKind::file, 10)},
             {"r1 direct rep(1).txt #1"}, {"direct r1 a.txt>rep(1).txt"}},
    PlanCase{"WantedNameAsLongAsTheLimit", {"a"}, {rename("r1", "a", "bcdef", ConflictItemKind::file, 5)},
             {"r1 direct bcdef"}, {"direct r1 a>bcdef"}},
    PlanCase{"StemCutNeverSplitsACharacter", {"a", "b" + kConflictResolverThumb + ".txt"},
             {rename("r1", "a", "b" + kConflictResolverThumb + ".txt", ConflictItemKind::file, 11)},
             {"r1 direct b(1).txt #1"}, {"direct r1 a>b(1).txt"}},
    PlanCase{"StagingNameAvoidsAFinalName", {"a", "b", "z"},
             {rename("r1", "a", "b"), rename("r2", "b", "a"), rename("r3", "z", ".lqbr-stage-batch-7-1")},
             {"r1 staged b @.lqbr-stage-batch-7-1(1)", "r2 staged a @.lqbr-stage-batch-7-2",
              "r3 direct .lqbr-stage-batch-7-1"},
             {"stage r1 a>.lqbr-stage-batch-7-1(1)", "stage r2 b>.lqbr-stage-batch-7-2",
              "direct r3 z>.lqbr-stage-batch-7-1", "commit r1 .lqbr-stage-batch-7-1(1)>b",
              "commit r2 .lqbr-stage-batch-7-2>a"}},
    // The entry named like a staging name is still there when the stage moves run.
    PlanCase{"StagingNameAvoidsTheNameOfAnEntryStillToLeave", {"a", "b", ".lqbr-stage-batch-7-1"},
             {rename("r1", "a", "b"), rename("r2", "b", "a"), rename("r3", ".lqbr-stage-batch-7-1", "z")},
             {"r1 staged b @.lqbr-stage-batch-7-1(1)", "r2 staged a @.lqbr-stage-batch-7-2", "r3 direct z"},
             {"stage r1 a>.lqbr-stage-batch-7-1(1)", "stage r2 b>.lqbr-stage-batch-7-2", "direct r3 .lqbr-stage-batch-7-1>z",
              "commit r1 .lqbr-stage-batch-7-1(1)>b", "commit r2 .lqbr-stage-batch-7-2>a"}},
    PlanCase{"StagingNamesCutToTheLimitStayDistinct", {"a", "b"},
             {rename("r1", "a", "b", ConflictItemKind::file, 14), rename("r2", "b", "a", ConflictItemKind::file, 14)},
             {"r1 staged b @.lqbr-stage-ba", "r2 staged a @.lqbr-stage(1)"},
             {"stage r1 a>.lqbr-stage-ba", "stage r2 b>.lqbr-stage(1)", "commit r1 .lqbr-stage-ba>b",
              "commit r2 .lqbr-stage(1)>a"}},
    PlanCase{"EmptyTokenStagesAsPlan", {"a.txt"}, {rename("r1", "a.txt", "A.TXT")},
             {"r1 staged A.TXT @.lqbr-stage-plan-1"},
             {"stage r1 a.txt>.lqbr-stage-plan-1", "commit r1 .lqbr-stage-plan-1>A.TXT"}, foldingKey, ""},
    PlanCase{"NoRequests", {"a", "b"}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures: the first failing step wins, and nothing but a ConflictResolverError comes out.

const ConflictDirectoryKey kOther{"vol-1", "dir-2"};

// Builds a key function that fails for one exact spelling and hands other names on to key. The
// rows that use it expect the plain runtime_error to come out as normalizationFailed with the
// directory and the name that had no key.
ConflictVolumeContext::KeyFunction failingOn(std::string bad, ConflictVolumeContext::KeyFunction key = identityKey) {
    return [bad = std::move(bad), key = std::move(key)](const std::string& name) -> std::string {
        if (name == bad) throw std::runtime_error("no key");
        return key(name);
    };
}

// Contexts and snapshots are separate lists so that a row can leave a directory out of either one.
// Requests may be empty when the fault lies in those lists.
struct FailureCase {
    const char* name;
    std::vector<ConflictVolumeContext> contexts;
    std::vector<ConflictDirectorySnapshot> snapshots;
    std::vector<ConflictRenameRequest> requests;
    ConflictResolverError expected;
    // Upper limit for the "(n)" search. The two exhaustion rows lower it to 2 and 1, so that a few
    // live names use it up.
    std::int64_t attempts = 100;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ResolverFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ResolverFailures, ReportsTheFirstFault) {
    const FailureCase& c = GetParam();
    // Only ConflictResolverError is caught below, so an exception that leaks from a key function
    // fails the test instead of passing as a reported fault.
    try {
        (void)ConflictResolver(c.contexts, c.attempts).resolve(c.requests, c.snapshots, kToken);
        FAIL() << "expected " << c.expected.what();
    } catch (const ConflictResolverError& e) {
        EXPECT_EQ(e, c.expected) << e.what() << " itemID=" << e.itemID << " name=" << e.name;
    }
}

// Some rows hold two faults to fix the order of checks. In the first, a repeated item ID wins over
// a snapshot without context; in WantedNameTooLongBeforeDirectoryChecks the length wins over the
// unknown directory. A second request finds a source that is already leaving not present, but one
// kept by a no-op gives duplicateSource. In SuffixAloneLongerThanTheLimit "ab.txt" fits the 6
// units, while the tail "(1).txt" needs 7.
INSTANTIATE_TEST_SUITE_P(Table, ResolverFailures, ::testing::Values(
    FailureCase{"DuplicateItemIDInOtherNormalFormComesFirst", {context()}, {{kDir, {"a", "b"}}, {kOther, {"x"}}},
                {rename(kConflictResolverComposed, "a", "c"), rename(kConflictResolverDecomposed, "b", "d")},
                ConflictResolverError::duplicateItemID(kConflictResolverDecomposed)},
    FailureCase{"SnapshotWithoutContextEvenIfUnused", {context()}, {{kDir, {"a"}}, {kOther, {"x"}}}, {},
                ConflictResolverError::missingVolumeContext(kOther)},
    FailureCase{"LiveNameWithoutKey", {context(failingOn("bad"))}, {{kDir, {"a", "bad"}}}, {},
                ConflictResolverError::normalizationFailed(kDir, "bad")},
    FailureCase{"EmptySourceName", {context()}, {{kDir, {"a"}}}, {rename("r1", "", "b")},
                ConflictResolverError::emptyName("r1")},
    FailureCase{"EmptyWantedName", {context()}, {{kDir, {"a"}}}, {rename("r1", "a", "")},
                ConflictResolverError::emptyName("r1")},
    FailureCase{"WantedNameTooLongBeforeDirectoryChecks", {context()}, {{kDir, {"a"}}},
                {rename("r1", "a", "abcde", ConflictItemKind::file, 4, kOther)}, ConflictResolverError::nameTooLong("r1")},
    FailureCase{"RequestDirectoryWithoutContext", {context()}, {{kDir, {"a"}}},
                {rename("r1", "a", "b", ConflictItemKind::file, 255, kOther)},
                ConflictResolverError::missingVolumeContext(kOther)},
    FailureCase{"RequestDirectoryWithoutSnapshot", {context(), context(identityKey, kOther)}, {{kDir, {"a"}}},
                {rename("r1", "a", "b", ConflictItemKind::file, 255, kOther)},
                ConflictResolverError::missingDirectorySnapshot(kOther)},
    FailureCase{"WantedNameWithoutKey", {context(failingOn("b"))}, {{kDir, {"a"}}}, {rename("r1", "a", "b")},
                ConflictResolverError::normalizationFailed(kDir, "b")},
    FailureCase{"SourceNotPresent", {context()}, {{kDir, {"a"}}}, {rename("r1", "z", "b")},
                ConflictResolverError::sourceNotPresent("r1")},
    FailureCase{"SecondRequestForANameAlreadyLeaving", {context()}, {{kDir, {"a"}}},
                {rename("r1", "a", "b"), rename("r2", "a", "c")}, ConflictResolverError::sourceNotPresent("r2")},
    FailureCase{"SecondRequestForANoOpName", {context()}, {{kDir, {"a"}}},
                {rename("r1", "a", "a"), rename("r2", "a", "c")}, ConflictResolverError::duplicateSource(kDir, "a")},
    FailureCase{"SameEntryByKeyOnCaseInsensitiveVolume", {context(foldingKey)}, {{kDir, {"a.txt"}}},
                {rename("r1", "a.txt", "a.txt"), rename("r2", "A.TXT", "b")},
                ConflictResolverError::duplicateSource(kDir, "a.txt")},
    FailureCase{"CandidateWithoutKey", {context(failingOn("x(1).txt"))}, {{kDir, {"a.txt", "x.txt"}}},
                {rename("r1", "a.txt", "x.txt")}, ConflictResolverError::normalizationFailed(kDir, "x(1).txt")},
    FailureCase{"SuffixAloneLongerThanTheLimit", {context()}, {{kDir, {"a", "ab.txt"}}},
                {rename("r1", "a", "ab.txt", ConflictItemKind::file, 6)}, ConflictResolverError::nameTooLong("r1")},
    FailureCase{"FinalNameCandidatesExhausted", {context()}, {{kDir, {"x.txt", "x(1).txt", "x(2).txt", "y.txt"}}},
                {rename("r1", "y.txt", "x.txt")}, ConflictResolverError::allocationExhausted("r1"), 2},
    FailureCase{"StagingCandidatesExhausted", {context()},
                {{kDir, {"a", "b", ".lqbr-stage-batch-7-1", ".lqbr-stage-batch-7-1(1)"}}},
                {rename("r1", "a", "b"), rename("r2", "b", "a")}, ConflictResolverError::allocationExhausted("r1"), 1},
    FailureCase{"StagingNameWithoutKey", {context(failingOn(".lqbr-stage-batch-7-2"))}, {{kDir, {"a", "b"}}},
                {rename("r1", "a", "b"), rename("r2", "b", "a")},
                ConflictResolverError::normalizationFailed(kDir, ".lqbr-stage-batch-7-2")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolverAllocation, TriesNoCandidateBeyondTheLimit) {
    std::vector<std::string> asked;
    // The key function records each name it is asked about, which reveals the candidates the
    // search has tried.
    const ConflictResolver resolver({context([&](const std::string& name) {
                                        asked.push_back(name);
                                        return name;
                                    })},
                                    2);
    // "x(3).txt" is free, so only the limit of 2 can make this batch fail.
    EXPECT_THROW((void)resolver.resolve({rename("r1", "y.txt", "x.txt")}, {{kDir, {"x.txt", "x(1).txt", "x(2).txt", "y.txt"}}},
                                        kToken),
                 ConflictResolverError);
    EXPECT_EQ(asked.back(), "x(2).txt");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "x(3).txt"), 0);
}

TEST(ResolverAllocation, LimitBelowOneIsRaisedToOne) {
    // A limit of 0 or less would not allow even one numbered candidate; such values become 1,
    // while 3 stays as given.
    EXPECT_EQ(ConflictResolver({}, 0).allocationAttemptLimit(), 1);
    EXPECT_EQ(ConflictResolver({}, -7).allocationAttemptLimit(), 1);
    EXPECT_EQ(ConflictResolver({}, 3).allocationAttemptLimit(), 3);
}

TEST(ResolverDirectories, SameNamesInTwoDirectoriesDoNotMeet) {
    // Each directory brings its own key function. The first compares case exactly and the second
    // ignores it, so the same two spellings can be separate entries in one and a single entry in
    // the other.
    const ConflictResolver resolver({context(), context(foldingKey, kOther)}, 10);
    const std::vector<ConflictRenameRequest> requests{
        rename("r1", "a", "b"), rename("r2", "b", "A", ConflictItemKind::file, 255, kOther),
        rename("r3", "c", "a", ConflictItemKind::file, 255, kOther)};
    const ConflictPlan plan = resolver.resolve(requests, {{kDir, {"a"}}, {kOther, {"b", "c"}}}, kToken);
    // "b" is free in the first directory; "a" is taken in the second, which ignores case, by "A".
    EXPECT_EQ(describeAll(plan.decisions),
              (std::vector<std::string>{"r1 direct b", "r2 direct A", "r3 direct a(1) #1"}));
}

// ---------------------------------------------------------------------------------------------
// The "(n)" search resumes per directory and name. Its answers must be those of the plain search
// below, which starts at "(1)" for every request, and its cost must stay linear.

// Final names (or the error) as "item:final#ordinal", by the plain search.
std::vector<std::string> plainFinalNames(const std::vector<ConflictDirectorySnapshot>& snapshots,
                                         const std::map<std::string, ConflictVolumeContext::KeyFunction>& keys,
                                         const std::vector<ConflictRenameRequest>& requests, std::int64_t limit) {
    // Counts instead of a set make releasing and claiming a name plain steps of one; a key is free
    // when its count is zero.
    std::map<std::string, std::map<std::string, std::int64_t>> counts; // parentID -> key -> entries
    const auto keyOf = [&](const ConflictDirectoryKey& directory, const std::string& name) {
        // Normalising the key lets composed and decomposed forms of a name meet in one map slot,
        // since the map compares bytes.
        return UnicodeText::toNFC(keys.at(directory.parentID)(name));
    };
    for (const ConflictDirectorySnapshot& snapshot : snapshots) {
        for (const std::string& name : snapshot.liveNames) ++counts[snapshot.directory.parentID][keyOf(snapshot.directory, name)];
    }
    // Leaving entries give up their names before the first allocation, so an early request may
    // take a name that a later one vacates. The sources must be live, or a count would drop below
    // zero.
    for (const ConflictRenameRequest& r : requests) {
        if (!UnicodeText::canonicallyEqual(r.sourceName, r.requestedName)) --counts[r.directory.parentID][keyOf(r.directory, r.sourceName)];
    }
    std::vector<std::string> out;
    for (const ConflictRenameRequest& r : requests) {
        // The entry of a no-op was not released above, so other requests find its name taken
        // whatever their position.
        if (UnicodeText::canonicallyEqual(r.sourceName, r.requestedName)) {
            out.push_back(r.itemID + ":" + r.requestedName);
            continue;
        }
        auto& taken = counts[r.directory.parentID];
        std::string final = r.requestedName;
        std::string key = keyOf(r.directory, final);
        std::optional<std::int64_t> ordinal;
        // The requested name itself is tested first, then "(1)", "(2)" and so on. A key not seen
        // before gets a count of zero from operator[] and so is free.
        for (std::int64_t n = 1; taken[key] > 0; ++n) {
            // With a limit of 2 and x.txt, x(1).txt and x(2).txt taken, n reaches 3 here and the
            // whole batch ends in a single error row.
            if (n > limit) return {"allocationExhausted " + r.itemID};
            // Each candidate is built from the requested name and not from the previous candidate,
            // which gives "x(2).txt" and not "x(1)(2).txt".
            const auto candidate =
                ConflictNameRules::suffixedCandidate(ConflictNameRules::nameParts(r.requestedName, r.kind), n,
                                                     r.maximumNameUTF16Length);
            if (!candidate) return {"nameTooLong " + r.itemID};
            final = *candidate;
            key = keyOf(r.directory, final);
            ordinal = n;
        }
        ++taken[key];
        out.push_back(r.itemID + ":" + final + (ordinal ? "#" + std::to_string(*ordinal) : ""));
    }
    return out;
}

// Writes the resolver's answer in the format of plainFinalNames, "item:final" with "#n" for a
// numbered name. A failure becomes one row of error text and item ID, so success and failure can
// be compared by the same equality.
std::vector<std::string> resolvedFinalNames(const ConflictResolver& resolver,
                                            const std::vector<ConflictDirectorySnapshot>& snapshots,
                                            const std::vector<ConflictRenameRequest>& requests) {
    try {
        std::vector<std::string> out;
        for (const ConflictDecision& d : resolver.resolve(requests, snapshots, kToken).decisions) {
            out.push_back(d.itemID + ":" + d.finalName + (d.conflictOrdinal ? "#" + std::to_string(*d.conflictOrdinal) : ""));
        }
        return out;
    } catch (const ConflictResolverError& e) {
        return {std::string(e.what()) + " " + e.itemID};
    }
}

TEST(ResolverAllocation, ResumedSearchAnswersAsThePlainSearchOnRandomBatches) {
    // Case and composition variants of a few names, and variants already numbered.
    const std::vector<std::string> pool{"a.txt", "A.txt", "A.TXT", "a(1).txt", "A(2).txt", "a(3).txt", "a",
                                        "A",     "a(1)",  "a(2)",  "b.txt",    kConflictResolverComposed,  kConflictResolverDecomposed, "CAF\xC3\x89.txt"};
    const ConflictDirectoryKey caseSensitive{"vol-1", "sensitive"};
    const ConflictDirectoryKey folding{"vol-1", "folding"};
    const std::map<std::string, ConflictVolumeContext::KeyFunction> keys{{caseSensitive.parentID, identityKey},
                                                                         {folding.parentID, foldingKey}};
    // Small limits run out when up to 30 entries want a few names; 40 leaves room for long runs of
    // numbers.
    const std::int64_t limits[] = {1, 2, 3, 5, 40};
    // At length 8 the tail "(10).txt" fills the whole name, so "a.txt" and "b.txt" arrive at the
    // same candidate and searches that began with different names meet.
    const std::int64_t lengths[] = {255, 9, 8};
    std::mt19937 random(20261214);
    int resolved = 0;
    int suffixed = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const std::int64_t limit = limits[random() % std::size(limits)];
        std::vector<ConflictDirectorySnapshot> snapshots;
        std::vector<ConflictRenameRequest> requests;
        for (const ConflictDirectoryKey& directory : {caseSensitive, folding}) {
            const auto& key = keys.at(directory.parentID);
            ConflictDirectorySnapshot snapshot{directory, {}};
            std::set<std::string> liveKeys;
            // Pre-taken names, some of them variants of the requested ones.
            for (const std::string& name : pool) {
                // insert refuses a key that is already there, so the snapshot does not hold two
                // names that the volume would treat as one. About a third of the pool is tried.
                if (random() % 3 == 0 && liveKeys.insert(UnicodeText::toNFC(key(name))).second) snapshot.liveNames.push_back(name);
            }
            // Entries that move: most of them to one of a few names, so that searches repeat.
            const std::size_t movers = 1 + random() % 30;
            for (std::size_t i = 0; i < movers; ++i) {
                // Sources are named unlike anything in the pool, so each is live once and no
                // request is a no-op.
                std::string source = "src-" + std::to_string(i);
                snapshot.liveNames.push_back(source);
                const std::int64_t length = lengths[random() % std::size(lengths)];
                // About half of the draws come from the first three entries, spellings of one name
                // that share a key in the folding directory, and the rest from the whole pool.
                std::string wanted = pool[random() % (random() % 2 == 0 ? 3 : pool.size())];
                // plainFinalNames does not check the length of the requested name itself, which
                // the resolver refuses before any search. In this pool only the decomposed name
                // can exceed a limit, with 9 units against 8.
                if (static_cast<std::int64_t>(UnicodeText::utf16Length(wanted)) > length) wanted = "a";
                const auto kind = random() % 4 == 0 ? ConflictItemKind::directory : ConflictItemKind::file;
                // The directory name in the item ID keeps the two directories' items distinct, as
                // in "folding-3"; a repeated ID would be refused.
                requests.push_back(rename(directory.parentID + "-" + std::to_string(i), source, wanted, kind, length, directory));
            }
            snapshots.push_back(std::move(snapshot));
        }
        // Shuffling mixes the directories, so the search for one name is interrupted by requests
        // for others before it resumes.
        std::shuffle(requests.begin(), requests.end(), random);
        const ConflictResolver resolver({context(keys.at(caseSensitive.parentID), caseSensitive),
                                         context(keys.at(folding.parentID), folding)},
                                        limit);
        const std::vector<std::string> expected = plainFinalNames(snapshots, keys, requests, limit);
        ASSERT_EQ(resolvedFinalNames(resolver, snapshots, requests), expected) << "trial " << trial;
        // A failed batch has one row, and there are at least two requests, one per directory, so
        // equal sizes can only mean success.
        if (expected.size() == requests.size()) {
            ++resolved;
            // No pool name or item ID contains "#", so the sign marks exactly the numbered names.
            suffixed += static_cast<int>(std::count_if(expected.begin(), expected.end(),
                                                       [](const std::string& e) { return e.find('#') != std::string::npos; }));
        }
    }
    // Both outcomes occur often: plans with many numbered names, and exhausted or too-long searches.
    EXPECT_GT(resolved, 150);
    EXPECT_LT(resolved, 550);
    EXPECT_GT(suffixed, 1000);
}

TEST(ResolverAllocation, ManyRenamesToOneNameComputeLinearlyManyKeys) {
    constexpr std::int64_t kCount = 3000;
    std::int64_t computed = 0;
    // Counting calls to the key function measures the work without depending on the speed of the
    // machine.
    const ConflictResolver resolver({context([&](const std::string& name) {
                                        ++computed;
                                        return name;
                                    })},
                                    kCount + 1);
    // "x.txt" is taken and "x(2).txt" has to be skipped, so entry 0 gets (1), entry 1 gets (3) and
    // a later entry k gets k + 2. Entry 2999 needs 3001, which is why the limit is kCount + 1.
    std::vector<std::string> live{"x.txt", "x(2).txt"};
    std::vector<ConflictRenameRequest> requests;
    for (std::int64_t i = 0; i < kCount; ++i) {
        live.push_back(numbered("f", static_cast<std::size_t>(i)));
        requests.push_back(rename(numbered("r", static_cast<std::size_t>(i)), live.back(), "x.txt"));
    }
    const ConflictPlan plan = resolver.resolve(requests, {{kDir, live}}, kToken);
    EXPECT_EQ(describe(plan.decisions[0]), "r0 direct x(1).txt #1");
    EXPECT_EQ(describe(plan.decisions[1]), "r1 direct x(3).txt #3");
    EXPECT_EQ(describe(plan.decisions.back()), "r2999 direct x(3001).txt #3001");
    // Per entry: its live name, its source and requested name read, the requested name and one
    // candidate at allocation, plus the one variant that was taken beforehand. Searching from
    // "(1)" for every entry would compute about kCount² / 2 keys.
    EXPECT_LE(computed, 5 * kCount + 2 + 1);
}

// ---------------------------------------------------------------------------------------------
// Chains and cycles as long as a batch. The resolver runs on a thread with a small stack, which
// a walk that recursed once per link would overflow long before 10,000 links.

template <class F>
void runOnSmallStack(F&& body) {
    pthread_attr_t attributes;
    // The ASSERT macros return only from this helper, so a caller has to notice for itself that
    // body did not run. The long walk test does so through the size of the plan.
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 256 KiB spread over 10,000 links is about 26 bytes each, too little for one call frame per
    // link.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    // The thread receives the address of this local object, which stays valid because the function
    // joins the thread before it returns.
    std::function<void()> task = std::forward<F>(body);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes, [](void* p) -> void* { (*static_cast<std::function<void()>*>(p))(); return nullptr; },
        &task);
    // Done before started is checked, so a failed start releases the attributes too. A thread that
    // is already running no longer needs them.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    // Joining also makes what body wrote, such as the plan, visible to the caller.
    pthread_join(thread, nullptr);
}

struct LongCase {
    const char* name;
    std::size_t length;
    bool cycle;
};
void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class ResolverLongWalks : public ::testing::TestWithParam<LongCase> {};

TEST_P(ResolverLongWalks, ResolvesWithoutRecursion) {
    const LongCase& c = GetParam();
    std::vector<std::string> live;
    std::vector<ConflictRenameRequest> requests;
    for (std::size_t i = 0; i < c.length; ++i) {
        live.push_back(numbered("f", i));
        // With 10,000 entries the last has i = 9999: in a cycle it wants f0, in a chain f10000,
        // which no entry holds.
        const std::size_t next = c.cycle ? (i + 1) % c.length : i + 1;
        requests.push_back(rename(numbered("r", i), live.back(), numbered("f", next)));
    }
    const ConflictResolver resolver({context()}, 5);
    ConflictPlan plan;
    runOnSmallStack([&] { plan = resolver.resolve(requests, {{kDir, live}}, kToken); });

    const auto expectedKind = c.cycle ? ConflictDecisionKind::staged : ConflictDecisionKind::direct;
    // Also stops the test if the thread could not be started, since the plan is then still empty.
    ASSERT_EQ(plan.decisions.size(), c.length);
    for (const ConflictDecision& d : plan.decisions) ASSERT_EQ(d.kind, expectedKind) << d.itemID;
    const std::string last = std::to_string(c.length - 1);
    if (c.cycle) {
        // A cycle costs two moves per entry, here 10,000 stages followed by 10,000 commits, so
        // index c.length - 1 is the last stage.
        ASSERT_EQ(plan.moves.size(), 2 * c.length);
        EXPECT_EQ(describe(plan.moves[c.length - 1]),
                  "stage r" + last + " f" + last + ">.lqbr-stage-batch-7-" + std::to_string(c.length));
        EXPECT_EQ(describe(plan.moves.back()), "commit r" + last + " .lqbr-stage-batch-7-" + std::to_string(c.length) + ">f0");
    } else {
        ASSERT_EQ(plan.moves.size(), c.length);
        // A chain is run from its free end: r9999 moves first into f10000, and r0 moves last into
        // the f1 that r1 has left.
        EXPECT_EQ(describe(plan.moves.front()), "direct r" + last + " f" + last + ">f" + std::to_string(c.length));
        EXPECT_EQ(describe(plan.moves.back()), "direct r0 f0>f1");
    }
    EXPECT_EQ(replayFault(live, requests, plan, identityKey), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ResolverLongWalks, ::testing::Values(
    LongCase{"Chain10k", 10'000, false}, LongCase{"Cycle10k", 10'000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Random batches over a small pool of names that collide often, including names shaped like the
// staging names: every plan must replay without touching a taken name.

TEST(ResolverRandomBatches, EveryPlanReplaysWithoutOverwriting) {
    const std::vector<std::string> pool{"a",   "b",   "c",        "A",       "B",          "a.txt",
                                        "A.TXT", "a(1).txt", "a(2).txt", "b.txt", ".lqbr-stage-x-1",
                                        ".lqbr-stage-x-2", ".lqbr-stage-x-1(1)", kConflictResolverComposed, kConflictResolverDecomposed};
    std::mt19937 random(20240611);
    int resolved = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const bool folding = trial % 2 == 1;
        const ConflictVolumeContext::KeyFunction key = folding ? foldingKey : identityKey;
        std::vector<std::string> live;
        std::set<std::string> keys;
        for (const std::string& name : pool) {
            if (random() % 2 == 0 && keys.insert(UnicodeText::toNFC(key(name))).second) live.push_back(name);
        }
        std::vector<ConflictRenameRequest> requests;
        for (std::size_t i = 0; i < live.size(); ++i) {
            // About a third of the live entries get no request and stay, which gives the plans
            // names they must not touch.
            if (random() % 3 == 0) continue;
            // A limit of 12 is shorter than ".lqbr-stage-x-1" with its 15 units, so staging names
            // have to be cut and some requested names are too long.
            requests.push_back(rename(numbered("r", i), live[i], pool[random() % pool.size()],
                                      ConflictItemKind::file, random() % 4 == 0 ? 12 : 255));
        }
        try {
            // The token "x" makes the resolver's own staging names, such as ".lqbr-stage-x-1",
            // meet those in the pool.
            const ConflictPlan plan = ConflictResolver({context(key)}, 3).resolve(requests, {{kDir, live}}, "x");
            ++resolved;
            ASSERT_EQ(replayFault(live, requests, plan, key), "") << "trial " << trial;
        } catch (const ConflictResolverError& e) {
            // Sources are live and item IDs unique by construction, which leaves the limit of 3
            // attempts and the name length as grounds for refusal. Another kind of error fails the
            // trial.
            ASSERT_TRUE(e.kind == ConflictResolverError::Case::allocationExhausted ||
                        e.kind == ConflictResolverError::Case::nameTooLong)
                << e.what() << " in trial " << trial;
        }
    }
    // Keeps the test from passing on refusals alone: more than 2,000 of the 3,000 batches must
    // give a plan.
    EXPECT_GT(resolved, 2000);
}

} // namespace
