/*
 * Exercises the planner that turns a batch of creation requests into final names, using snapshots
 * of the names already taken under each target grant. The helpers build small requests, snapshots
 * and plans, and turn a thrown refusal into a value that can be compared. The first tests cover
 * the static checks, comparison keys and suffixes. Later ones run whole batches and separate
 * problems that refuse the batch from those recorded on one item. The allocation tests count key
 * calls and compare random batches with a plain search, and the last test plans failed items
 * again.
 */
#include "Features/Creation/CreationPlannerV1.h"

#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace LQBatchRename {
namespace {

using Kind = CreationOutputKindV1;
using Policy = CreationWritePolicyV1;

// Repeats a whole multi-byte character, which the count-and-char constructor of std::string cannot
// do. For example, "档" takes 3 bytes, so 85 repeats give 255 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// The template reference and the destination path start unset; tests that need them assign them on
// the returned value. Item IDs must differ within a batch, because a repeated one refuses the
// whole batch.
CreationItemRequestV1 item(std::string id, std::string name, Kind kind = Kind::textFile, std::string grant = "g1") {
    return {std::move(id), std::move(grant), std::move(name), kind, std::nullopt, std::nullopt};
}

// Uses the planner's own key function, so occupied and requested names are compared by the same
// rule. By default case is ignored, and an occupied "a.txt" blocks "A.TXT".
CreationTargetSnapshotV1 snapshot(std::string grant, std::vector<std::string> occupied = {}, bool caseSensitive = false) {
    return {std::move(grant), std::move(occupied), CreationPlannerV1::comparisonKeyFunction(caseSensitive)};
}

// Each call builds a new planner with the fixed request ID "r1", so nothing carries over between
// calls and idempotency keys can be predicted. The limit bounds how many numbered variants are
// tried for an item.
CreationPlanV1 plan(std::vector<CreationItemRequestV1> items, std::vector<CreationTargetSnapshotV1> snapshots,
                    Policy policy = Policy::automaticRename, std::int64_t limit = 100'000) {
    return CreationPlannerV1(limit).makePlan({"r1", std::move(items)}, snapshots, policy);
}

// Catches only the planner's own error type. Another exception passes through and fails the test
// in gtest, instead of being mistaken for a refusal.
CreationPlanErrorV1 creationPlannerRefusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const CreationPlanErrorV1& error) {
        return error;
    }
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and returns a default error for the caller to compare.
    ADD_FAILURE() << "planning was not refused";
    return {};
}

// Length is capped at 200, and text outside ASCII is accepted. The '#' is refused because it joins
// the request ID and the item ID in the idempotency key: "a#b" with "c" and "a" with "b#c" would
// both give "a#b#c".
TEST(CreationPlannerChecks, OpaqueIdentifiers) {
    EXPECT_TRUE(CreationPlannerV1::isOpaqueIdentifier(std::string(200, 'a')));
    EXPECT_TRUE(CreationPlannerV1::isOpaqueIdentifier("请求-1"));
    // The last two values are the DEL control character and a byte that cannot occur in UTF-8.
    for (const std::string& bad : {std::string(201, 'a'), std::string(), std::string("a#b"), std::string("a\tb"),
                                  std::string("a\x7f"), std::string("\xff")}) {
        EXPECT_FALSE(CreationPlannerV1::isOpaqueIdentifier(bad)) << bad;
    }
}

TEST(CreationPlannerChecks, ValidNames) {
    struct Row {
        const char* why;
        std::string name;
        bool valid;
    };
    // A name has to meet every rule at once, so each bad row breaks one rule in an otherwise plain
    // name. The invalid UTF-8 row ends in a lead byte with no continuation byte. In the control
    // row, the letter after \x01 must not be a hex digit, or the escape would swallow it.
    const Row rows[] = {
        {"plain", "报告.docx", true},
        {"inner dot and space", "a b.c", true},
        {"255 units", std::string(255, 'x'), true},
        {"256 units", std::string(256, 'x'), false},
        {"empty", "", false},
        {"leading dot", ".hidden", false},
        {"trailing dot", "name.", false},
        {"leading space", " a", false},
        {"trailing ideographic space", "a\u3000", false},
        {"trailing line break", "a\n", false},
        {"vertical line", "a|b", false},
        {"colon", "a:b", false},
        {"control", "a\x01z", false},
        {"invalid UTF-8", "a\xc3", false},
        // 85 ideographs are 85 UTF-16 units but 255 bytes; 86 are 258 bytes, too long for Linux.
        {"85 CJK characters", repeated("档", 85), true},
        {"86 CJK characters", repeated("档", 86), false},
    };
    // Prints the reason rather than the name, since some names hold control characters or broken
    // UTF-8.
    for (const Row& row : rows) EXPECT_EQ(CreationPlannerV1::isValidName(row.name), row.valid) << row.why;
}

// Composition happens in both modes, so "e" plus a combining accent matches the single character
// "é" even on a case-sensitive volume. Only the lower-casing depends on the flag.
TEST(CreationPlannerChecks, ComparisonKeysComposeAndFoldOnlyWhereTheVolumeIgnoresCase) {
    EXPECT_EQ(CreationPlannerV1::comparisonKey("e\u0301.TXT", true), "\u00e9.TXT");
    EXPECT_EQ(CreationPlannerV1::comparisonKey("e\u0301.TXT", false), "\u00e9.txt");
    // Folding can change the length of a name: "ß" folds to "ss", so both spellings reach the same
    // key. A per-character lower-casing would miss this.
    EXPECT_EQ(CreationPlannerV1::comparisonKey("Straße", false), CreationPlannerV1::comparisonKey("STRASSE", false));
    EXPECT_NE(CreationPlannerV1::comparisonKey("Straße", true), CreationPlannerV1::comparisonKey("STRASSE", true));
}

// The number goes before the last extension of a file but at the very end of a folder name, where
// a dot has no special meaning. When the result would be too long the stem is shortened, never the
// extension or the number.
TEST(CreationPlannerChecks, SuffixedNames) {
    struct Row {
        std::string name;
        Kind kind;
        std::int64_t ordinal;
        std::string expected;
    };
    // In the fourth row the name already fills 255 bytes, so "(1)" costs three characters: 247 + 3
    // + 5 = 255. In the last row "(1).txt" leaves 248 bytes for the stem. The bare "e" would fit
    // as the 248th, but without its accent it would be another character, so both go and the
    // result has 254 bytes.
    const Row rows[] = {
        {"report.docx", Kind::wordDocument, 1, "report(1).docx"},
        {"2024.05", Kind::directory, 3, "2024.05(3)"},
        {"archive.tar.gz", Kind::other, 2, "archive.tar(2).gz"},
        {std::string(250, 's') + ".docx", Kind::wordDocument, 1, std::string(247, 's') + "(1).docx"},
        // Byte limit: 83 ideographs (249 bytes) + ".txt" keep 82 ideographs beside "(1)".
        {repeated("档", 83) + ".txt", Kind::textFile, 1, repeated("档", 82) + "(1).txt"},
        // A character is never split: "é" as e + combining mark is dropped whole.
        {std::string(247, 'x') + "e\u0301" + ".txt", Kind::textFile, 1, std::string(247, 'x') + "(1).txt"},
    };
    for (const Row& row : rows) {
        const std::string result = CreationPlannerV1::suffixedName(row.name, row.kind, row.ordinal, "i");
        EXPECT_EQ(result, row.expected) << row.name;
        // size() counts bytes, so this checks the stricter of the two length limits for names
        // outside ASCII.
        EXPECT_LE(result.size(), 255u);
    }
    // The extension with its dot takes 252 bytes and "(1)" takes 3, which makes 255 and leaves no
    // room for even one character of the stem. The error carries the item ID passed as the last
    // argument.
    EXPECT_EQ(creationPlannerRefusal([] { CreationPlannerV1::suffixedName("a." + std::string(251, 'e'), Kind::other, 1, "i1"); }),
              CreationPlanErrorV1::invalidName("i1"));
}

// These problems throw and give no plan at all, unlike the problems that are recorded on a single
// item. Rows with two faults fix the order of the checks: an empty batch is reported before its
// bad request ID.
TEST(CreationPlannerRefusals, NameTheFirstOffendingItemOrGrant) {
    using E = CreationPlanErrorV1;
    // Stands for a volume whose names cannot be normalized. The planner must turn this foreign
    // exception into its own error, naming the grant for an occupied name and the item for a
    // requested one.
    const auto throwing = [](std::string_view) -> std::string { throw std::runtime_error("no key"); };
    struct Row {
        const char* why;
        std::function<void()> run;
        E expected;
    };
    const Row rows[] = {
        {"empty batch before a bad request ID",
         [] { CreationPlannerV1().makePlan({"bad#id", {}}, {snapshot("g1")}, Policy::noOverwrite); }, E::emptyBatch()},
        {"bad request ID",
         [] { CreationPlannerV1().makePlan({"", {item("i1", "a.txt")}}, {snapshot("g1")}, Policy::noOverwrite); },
         E::invalidRequestID()},
        {"bad snapshot grant", [] { plan({item("i1", "a.txt")}, {snapshot("g#1")}); }, E::invalidTargetGrantID("g#1")},
        {"two snapshots for one grant", [] { plan({item("i1", "a.txt")}, {snapshot("g1"), snapshot("g1")}); },
         E::duplicateTargetSnapshot("g1")},
        {"failing key of an unused snapshot",
         [&] {
             // No item targets "g2", yet its failing key refuses the batch: occupied names are
             // keyed for every snapshot given, used or not.
             plan({item("i1", "a.txt")}, {snapshot("g1"), CreationTargetSnapshotV1{"g2", {"x"}, throwing}});
         },
         E::nameNormalizationFailed("g2")},
        {"bad item ID", [] { plan({item("i\x01", "a.txt")}, {snapshot("g1")}); }, E::invalidItemID("i\x01")},
        {"bad item grant", [] { plan({item("i1", "a.txt", Kind::textFile, "")}, {snapshot("g1")}); },
         E::invalidTargetGrantID("")},
        {"repeated item ID after a failed item",
         [] { plan({item("i1", "bad|name.txt"), item("i1", "a.txt")}, {snapshot("g1")}); }, E::duplicateItemID("i1")},
        {"no snapshot for the item's grant", [] { plan({item("i1", "a.txt", Kind::textFile, "g2")}, {snapshot("g1")}); },
         E::missingTargetSnapshot("g2")},
        {"failing key of a requested name",
         [&] { plan({item("i1", "a.txt")}, {CreationTargetSnapshotV1{"g1", {}, throwing}}); },
         E::nameNormalizationFailed("i1")},
        {"no numbered variant fits",
         [] {
             // The name has 254 bytes and is valid as it stands. Its extension takes 253 with the
             // dot, so adding "(1)" gives 256 even with an empty stem.
             CreationItemRequestV1 longExtension = item("i1", "a." + std::string(252, 'e'), Kind::other);
             longExtension.templateReference = CreationTemplateReferenceV1{"t", BatchRenameCore::DigestV1::sha256("")};
             // Occupying the requested name forces the search for a numbered variant, which is
             // where the refusal arises.
             plan({longExtension}, {snapshot("g1", {longExtension.requestedName})});
         },
         E::invalidName("i1")},
        {"a limit below 1 tries one variant",
         [] { plan({item("i1", "a.txt")}, {snapshot("g1", {"a.txt", "a(1).txt"})}, Policy::automaticRename, 0); },
         E::allocationExhausted("i1")},
    };
    // Compares the whole error, so the reported ID has to match as well as the kind.
    for (const Row& row : rows) EXPECT_EQ(creationPlannerRefusal(row.run), row.expected) << row.why;
}

// A problem that concerns one item leaves the batch alive. The item keeps its place in the result
// and carries a failure code, and the items after it are still planned.
TEST(CreationPlannerItems, ProblemsOfOneItemBecomeItsPreflightFailure) {
    // A template is not accepted for a folder, even when the reference itself is well formed.
    CreationItemRequestV1 folderWithTemplate = item("folder", "资料", Kind::directory);
    folderWithTemplate.templateReference = CreationTemplateReferenceV1{"t1", BatchRenameCore::DigestV1::sha256("x")};
    // Here the file kind may carry a template, but the '#' makes the template ID invalid.
    CreationItemRequestV1 badReference = item("badref", "a.txt");
    badReference.templateReference = CreationTemplateReferenceV1{"t#1", BatchRenameCore::DigestV1::sha256("x")};

    // "Plan.DOCX" passes because the extension check ignores case, while "plan.doc" does not match
    // a Word document. The long CJK name has only 104 UTF-16 units but 304 bytes, so the byte
    // limit rejects it.
    const CreationPlanV1 result = plan(
        {item("pdf", "a.pdf", Kind::pdfDocument), item("other", "readme", Kind::other), folderWithTemplate, badReference,
         item("pipe", "a|b.txt"), item("ext", "plan.doc", Kind::wordDocument), item("upper", "Plan.DOCX", Kind::wordDocument),
         item("longCJK", repeated("长", 100) + ".txt"), item("ok", "a.txt")},
        {snapshot("g1")}, Policy::noOverwrite);

    // Listed in request order. "readme" fails for having no extension.
    const std::vector<std::optional<CreationFailureCodeV1>> expected = {
        CreationFailureCodeV1::templateRequired, CreationFailureCodeV1::invalidExtension,
        CreationFailureCodeV1::invalidTemplateReference, CreationFailureCodeV1::invalidTemplateReference,
        CreationFailureCodeV1::invalidName, CreationFailureCodeV1::invalidExtension, std::nullopt,
        CreationFailureCodeV1::invalidName, std::nullopt};
    // Stops the test here on a size mismatch, before the loop and the fixed indexes below read
    // past the end.
    ASSERT_EQ(result.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.items[i].preflightFailure, expected[i]) << result.items[i].itemID;
    }
    // A failed folder keeps a folder's content policy and drops the template.
    EXPECT_EQ(result.items[2].contentPolicy, CreationContentPolicyV1::directory());
    EXPECT_EQ(result.items[3].contentPolicy, CreationContentPolicyV1::emptyFile());
    // A failed item still reports its requested name as the final name.
    EXPECT_EQ(result.items[0].finalName, "a.pdf");
    // Each field is written as its byte length, a colon and the text, so neighbouring fields
    // cannot run together: "3:pdf" is followed by "2:g1" and "5:a.pdf". The "0:" is the unset
    // destination path, and the failure code is added at the end only for a failed item.
    EXPECT_EQ(result.items[0].operationFingerprint, "3:pdf2:g15:a.pdf5:empty12:no-overwrite0:17:template-required");
}

// The fingerprint describes what will be written and where, so it changes with the final name. The
// idempotency key is built from the request and item IDs.
TEST(CreationPlannerItems, FingerprintAndIdempotencyKey) {
    const CreationPlanV1 result = plan({item("item-1", "a.docx", Kind::wordDocument)}, {snapshot("g1")}, Policy::noOverwrite);
    const CreationPlanItemV1& planned = result.items.at(0);
    EXPECT_EQ(planned.operationFingerprint, "4:docx2:g16:a.docx5:empty12:no-overwrite0:");
    EXPECT_EQ(planned.idempotencyKey, "r1#item-1");
    EXPECT_EQ(planned.contentPolicy, CreationContentPolicyV1::emptyFile());

    CreationItemRequestV1 templated = item("item-2", "b.pdf", Kind::pdfDocument);
    templated.templateReference = CreationTemplateReferenceV1{"t1", BatchRenameCore::DigestV1::sha256("x")};
    templated.destinationPath = "/d";
    const CreationPlanItemV1 fromTemplate = plan({templated}, {snapshot("g1", {"b.pdf"})}).items.at(0);
    EXPECT_EQ(fromTemplate.finalName, "b(1).pdf");
    // The fingerprint holds the allocated name "b(1).pdf", not the requested one, and the
    // template's 64 hex digits take the place of "empty". The destination path now fills the field
    // that was "0:".
    EXPECT_EQ(fromTemplate.operationFingerprint,
              "3:pdf2:g18:b(1).pdf64:" + BatchRenameCore::sha256Hex("x") + "16:automatic-rename2:/d");
    EXPECT_EQ(fromTemplate.contentPolicy, CreationContentPolicyV1::authorizedTemplate(*templated.templateReference));
}

struct CreationPlannerNameCase {
    // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> requested;
    std::vector<std::string> occupied;
    bool caseSensitive;
    Policy policy;
    // Runs parallel to the requested names, as the ordinals below do: entry i of each belongs to
    // request i.
    std::vector<std::string> finals;
    // Empty when the requested name was kept; otherwise the number in the suffix.
    std::vector<std::optional<std::int64_t>> ordinals;
};

class CreationPlannerNames : public ::testing::TestWithParam<CreationPlannerNameCase> {};

TEST_P(CreationPlannerNames, AllocatesFinalNames) {
    const CreationPlannerNameCase& c = GetParam();
    std::vector<CreationItemRequestV1> items;
    // Gives every item its own ID, since a repeated ID would refuse the batch before names are
    // allocated.
    for (std::size_t i = 0; i < c.requested.size(); ++i) {
        items.push_back(item("i" + std::to_string(i), c.requested[i], Kind::other));
    }
    for (auto& request : items) request.templateReference = CreationTemplateReferenceV1{"t", BatchRenameCore::DigestV1::sha256("")};
    const CreationPlanV1 result = plan(items, {snapshot("g1", c.occupied, c.caseSensitive)}, c.policy);
    std::vector<std::string> finals;
    std::vector<std::optional<std::int64_t>> ordinals;
    for (const auto& planned : result.items) {
        finals.push_back(planned.finalName);
        ordinals.push_back(planned.conflictOrdinal);
    }
    EXPECT_EQ(finals, c.finals);
    EXPECT_EQ(ordinals, c.ordinals);
}

// The same visible name in composed and decomposed form: different bytes, equal comparison keys.
const std::string kNFC = "\u00e9.txt";
const std::string kNFD = "e\u0301.txt";

// A variant keeps the spelling of its own request, so the decomposed name stays decomposed. In the
// last case "a(1).txt" meets the occupied "A(1).txt", so the first item gets 2 and the second 3.
// The third asks for "a(2).txt", now taken by the first, and becomes "a(2)(1).txt": an existing
// number is treated as part of the stem. Under noOverwrite, names are left as requested even when
// they collide.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationPlannerNames,
    ::testing::Values(
        CreationPlannerNameCase{"RepeatedUnderAutomaticRename", {"报告.docx", "报告.docx"}, {}, false, Policy::automaticRename,
                 {"报告.docx", "报告(1).docx"}, {std::nullopt, 1}},
        CreationPlannerNameCase{"RepeatedUnderNoOverwrite", {"报告.docx", "报告.docx"}, {"报告.docx"}, false, Policy::noOverwrite,
                 {"报告.docx", "报告.docx"}, {std::nullopt, std::nullopt}},
        CreationPlannerNameCase{"CaseInsensitiveVolume", {"A.DOCX"}, {"a.docx"}, false, Policy::automaticRename, {"A(1).DOCX"}, {1}},
        CreationPlannerNameCase{"CaseSensitiveVolume", {"A.DOCX"}, {"a.docx"}, true, Policy::automaticRename, {"A.DOCX"}, {std::nullopt}},
        CreationPlannerNameCase{"ComposedAndDecomposedCollide", {kNFC, kNFD}, {}, true, Policy::automaticRename,
                 {kNFC, "e\u0301(1).txt"}, {std::nullopt, 1}},
        CreationPlannerNameCase{"SkipsTakenVariantsAndLaterItemsAvoidEarlierOnes", {"a.txt", "a.txt", "a(2).txt"}, {"a.txt", "A(1).txt"},
                 false, Policy::automaticRename, {"a(2).txt", "a(3).txt", "a(2)(1).txt"}, {2, 3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the cost of the search by counting key calls. The expected total is 1 + 2 * 10,000 =
// 20,001; starting again from "(1)" for each item would try 50,005,000 variants.
TEST(CreationPlannerAllocation, TenThousandEqualNamesCostLinearKeyWork) {
    constexpr std::size_t count = 10'000;
    // Shared, because the key function may be copied with its snapshot and all copies must add to
    // one counter.
    auto keyCalls = std::make_shared<std::atomic<std::size_t>>(0);
    CreationTargetSnapshotV1 counted{"g1", {"新建文件.txt"}, [keyCalls](std::string_view name) {
                                         ++*keyCalls;
                                         return CreationPlannerV1::comparisonKey(name, false);
                                     }};
    std::vector<CreationItemRequestV1> items;
    for (std::size_t i = 1; i <= count; ++i) items.push_back(item("item-" + std::to_string(i), "新建文件.txt"));
    const CreationPlanV1 result = plan(items, {counted});
    ASSERT_EQ(result.items.size(), count);
    // The plain name is occupied, so even the first item needs a number, and item i gets i + 1.
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(result.items[i].finalName, "新建文件(" + std::to_string(i + 1) + ").txt");
        ASSERT_EQ(result.items[i].conflictOrdinal, static_cast<std::int64_t>(i + 1));
    }
    // One key per occupied name, per requested name and per variant tried: no variant twice.
    EXPECT_EQ(keyCalls->load(), 1 + 2 * count);
}

// The allocation rule tried from "(1)" for every item, as a reference for the planner's resuming
// search.
std::variant<std::vector<std::pair<std::string, std::optional<std::int64_t>>>, CreationPlanErrorV1> referenceAllocation(
    const std::vector<CreationItemRequestV1>& items, const std::vector<CreationTargetSnapshotV1>& snapshots,
    std::int64_t limit) {
    // Holds, for each grant, its snapshot and the keys taken so far. The pointer refers into the
    // caller's vector, which must stay unchanged during the call.
    std::unordered_map<std::string, std::pair<const CreationTargetSnapshotV1*, std::unordered_set<std::string>>> keys;
    for (const auto& s : snapshots) {
        auto& entry = keys[s.targetGrantID];
        entry.first = &s;
        for (const auto& name : s.occupiedNames) entry.second.insert(s.comparisonKey(name));
    }
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> out;
    for (const auto& request : items) {
        auto& [snap, set] = keys.at(request.targetGrantID);
        // The insert both tests and claims the name: it succeeds only if the key was free, and
        // later items then see it as taken.
        if (set.insert(snap->comparisonKey(request.requestedName)).second) {
            out.emplace_back(request.requestedName, std::nullopt);
            continue;
        }
        bool found = false;
        for (std::int64_t n = 1; n <= limit && !found; ++n) {
            std::string candidate;
            try {
                candidate = CreationPlannerV1::suffixedName(request.requestedName, request.kind, n, request.itemID);
            } catch (const CreationPlanErrorV1& error) {
                // A refusal is returned as a value and discards the names found so far, matching a
                // planner that gives either a whole plan or none.
                return error;
            }
            if (set.insert(snap->comparisonKey(candidate)).second) {
                out.emplace_back(candidate, n);
                found = true;
            }
        }
        if (!found) return CreationPlanErrorV1::allocationExhausted(request.itemID);
    }
    return out;
}

// The planner may skip numbers it already knows to be taken, but this must not change a name, an
// ordinal or a refusal. Each round plans one batch both ways and compares the outcomes.
TEST(CreationPlannerAllocation, ResumingGivesTheSameResultAsTryingFromOneOnRandomBatches) {
    // The pools are small and include names that look like numbered variants, so that requests
    // often collide with each other, with occupied names and with earlier results.
    const std::vector<std::string> fileNames = {"a.txt", "A.TXT", "a(1).txt", "a(2).TXT", kNFC, kNFD, "b.txt", "a.tar.txt"};
    const std::vector<std::string> folderNames = {"a", "A", "a(1)", "a.txt", "\u00e9", "e\u0301", "a.tar"};
    const std::vector<std::string> occupiedPool = {"a.txt", "a(1).txt", "a(3).txt", "A(4).TXT", "a", "a(2)", "a.txt(1)",
                                                   kNFC, "e\u0301(1).txt", "b(1).txt", "a.tar(1).txt"};
    // The fixed seed makes a failing round return when the same build runs again.
    std::mt19937 random(20240517);
    for (int round = 0; round < 400; ++round) {
        std::vector<CreationTargetSnapshotV1> snapshots;
        for (const char* grant : {"g1", "g2"}) {
            std::vector<std::string> occupied;
            for (const auto& name : occupiedPool) {
                if (random() % 3 == 0) occupied.push_back(name);
            }
            snapshots.push_back(snapshot(grant, occupied, random() % 2 == 0));
        }
        std::vector<CreationItemRequestV1> items;
        const std::size_t count = 1 + random() % 60;
        for (std::size_t i = 0; i < count; ++i) {
            const bool folder = random() % 3 == 0;
            // Name and kind must come from the same side. A text file named "a" would fail its
            // extension check, which the reference search does not model.
            const auto& pool = folder ? folderNames : fileNames;
            items.push_back(item("i" + std::to_string(i), pool[random() % pool.size()], folder ? Kind::directory : Kind::textFile,
                                 random() % 2 == 0 ? "g1" : "g2"));
        }
        // About a quarter of the rounds allow only three variants, so that running out of numbers
        // is compared too.
        const std::int64_t limit = random() % 4 == 0 ? 3 : 100'000;

        const auto expected = referenceAllocation(items, snapshots, limit);
        try {
            const CreationPlanV1 result = CreationPlannerV1(limit).makePlan({"r", items}, snapshots, Policy::automaticRename);
            const auto* names = std::get_if<0>(&expected);
            ASSERT_NE(names, nullptr) << "round " << round << ": reference refused, planner did not";
            ASSERT_EQ(result.items.size(), names->size());
            for (std::size_t i = 0; i < names->size(); ++i) {
                ASSERT_EQ(result.items[i].finalName, (*names)[i].first) << "round " << round << " item " << i;
                ASSERT_EQ(result.items[i].conflictOrdinal, (*names)[i].second) << "round " << round << " item " << i;
            }
        } catch (const CreationPlanErrorV1& error) {
            // Reached when the planner refuses; the reference must then hold the same error,
            // including the item ID.
            const auto* refused = std::get_if<1>(&expected);
            ASSERT_NE(refused, nullptr) << "round " << round << ": planner refused with " << error.what();
            ASSERT_EQ(error, *refused) << "round " << round;
        }
    }
}

// A retry starts from the name first requested, not from the name the first plan allocated.
TEST(CreationPlannerRetry, ReplansFailedItemsFromTheirRequestedNames) {
    CreationPlannerV1 planner;
    CreationItemRequestV1 templated = item("i2", "b.txt");
    templated.templateReference = CreationTemplateReferenceV1{"t1", BatchRenameCore::DigestV1::sha256("x")};
    const CreationPlanV1 first =
        planner.makePlan({"r1", {item("i1", "a.txt"), templated, item("i3", "c.txt")}}, {snapshot("g1", {"b.txt"})},
                         Policy::automaticRename);
    ASSERT_EQ(first.items[1].finalName, "b(1).txt");

    // Now "b(1).txt" is taken as well. Starting from "b.txt", the search goes on to "b(2).txt";
    // starting from the earlier result it would give "b(1)(1).txt".
    const CreationPlanV1 retried = planner.retryFailedItems(first, {"i2", "i3"}, {snapshot("g1", {"b.txt", "b(1).txt"})});
    ASSERT_EQ(retried.items.size(), 2u);
    EXPECT_EQ(retried.requestID, "r1");
    // The key must survive the retry although the final name changes, so that both attempts count
    // as the same operation.
    EXPECT_EQ(retried.items[0].idempotencyKey, first.items[1].idempotencyKey);
    EXPECT_EQ(retried.items[0].finalName, "b(2).txt");
    EXPECT_EQ(retried.items[0].contentPolicy, first.items[1].contentPolicy);
    EXPECT_EQ(retried.items[1].finalName, "c.txt");

    // Unknown item IDs are ignored. With none left the result is an empty plan, not the emptyBatch
    // refusal that makePlan gives.
    const CreationPlanV1 none = planner.retryFailedItems(first, {"nothing"}, {snapshot("g1")});
    EXPECT_EQ(none, (CreationPlanV1{"r1", {}}));
}

} // namespace
} // namespace LQBatchRename
