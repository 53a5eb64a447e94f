/*
 * Runs the creation effect directly on real folders, without the planner's preview or the engine
 * around it. The fixture registers a folder as a grant, builds requests that carry the grant's ID
 * and passes them to one effect per test. That effect reaches the disk through a fake call layer
 * and a fake identity reader, which record calls, inject errors or run a callback just before a
 * chosen call, so races and faults strike at an exact step. The effect keeps state between items:
 * a repeated request is replayed, and items with the same request ID share their search for a free
 * number. The last tests check the cleanup and the error mapping without the fixture.
 */
#include "App/Operation/Creation/FoundationCreationEffectV1.h"

#include "App/Operation/Creation/CreationTestSupport.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace CreationTesting;
using namespace BatchRenameCore;
using Infrastructure::AuthorizedFileResource;
using Infrastructure::FileAccessCoordinator;
using Infrastructure::FileAccessGrant;
using Infrastructure::FileAccessGrantKind;
using Infrastructure::LinuxFileBookmarks;
using Infrastructure::LinuxFileIdentityReader;
using Infrastructure::Testing::FakeFileIdentityReader;
using Infrastructure::Testing::FakeFileSystemCalls;
using EffectError = CreationEffectErrorV1;
using Kind = CreationOutputKindV1;
using Policy = CreationWritePolicyV1;

// Holds the effect together with the two fakes it works through. A test arms a fault or callback,
// calls perform or failure, then compares whole folder listings, so an unexpected extra entry
// fails as surely as a missing one.
class CreationEffect : public ::testing::Test {
protected:
    CreationEffect() {
        makeFolder(granted);
        makeFolder(outside);
        // This file marks the folder that must stay untouched: the tests that try to lead the
        // effect out of the grant check that "keep" is still its sole entry.
        writeFile(outside + "/keep", "outside");
        grantFolder(granted);
    }

    // Registers `folder` as the destination of `grantID`, as a preview does.
    void grantFolder(const std::string& folder) {
        // The identity comes from the real reader, not the fake one, so registering a grant does
        // not shift the read counts that the fault tests rely on. Calling this again replaces
        // grantID, and later requests use the new grant.
        const auto identity = LinuxFileIdentityReader().identity(folder);
        const FileAccessGrant grant(UUID::random(), FileAccessGrantKind::ordinaryBookmark,
                                    LinuxFileBookmarks().bookmarkData(folder, Infrastructure::BookmarkCreationOption::none),
                                    identity);
        grantID = grant.id().lowercaseString();
        effect.registerTarget(AuthorizedFileResource{grant.id(), folder, identity}, grant);
    }

    // Each call makes a new request ID and a new item ID, so two requests are unrelated unless a
    // test copies one or sets a shared requestID. The default content is present but empty, which
    // means an empty file; for a directory the content is dropped, whatever was passed.
    CreationEffectRequestV1 request(std::string name, Kind kind = Kind::textFile,
                                    std::optional<CreationContentBytesV1> content = CreationContentBytesV1(),
                                    Policy policy = Policy::noOverwrite) {
        // The counter feeds the item ID, and from it come the idempotency key and the fingerprint:
        // the first request has "item-1", "request#item-1" and "fingerprint-item-1".
        const std::string itemID = "item-" + std::to_string(++m_items);
        return CreationEffectRequestV1{
            .requestID = UUID::random(),
            .itemID = itemID,
            .idempotencyKey = "request#" + itemID,
            .operationFingerprint = "fingerprint-" + itemID,
            .targetGrantID = grantID,
            .requestedName = name,
            .finalName = name,
            .kind = kind,
            .contentBytes = kind == Kind::directory ? std::nullopt : std::move(content),
            .writePolicy = policy,
            .destinationPath = granted,
            .journalAuthorization = JournalSideEffectAuthorizationV1{UUID::random(), itemID, 1, DigestV1::sha256(itemID)},
        };
    }

    // The error `perform` throws, or nothing when it succeeds.
    std::optional<EffectError> failure(const CreationEffectRequestV1& r) {
        // Just the effect's own error type is caught. Any other exception escapes and fails the
        // test, so a fault that was not translated cannot pass for an expected one.
        try {
            effect.perform(r);
        } catch (const EffectError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Lists the diagnostic stages as text in the order received, so tests can count one stage or
    // look at the last.
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const auto& event : receiver->snapshot()) out.emplace_back(rawValue(event.stage()));
        return out;
    }

    TemporaryFolder temp;
    const std::string granted = temp / "granted";
    const std::string outside = temp / "outside";
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    RenameDiagnosticsV1 diagnostics{receiver};
    FakeFileSystemCalls calls;
    std::shared_ptr<FakeFileIdentityReader> reader = std::make_shared<FakeFileIdentityReader>();
    // The effect gets the address of calls and shares reader, so both are declared above it and
    // outlive it. The coordinator is built from its own adapters, which keeps its work out of the
    // fake reader's count.
    FoundationCreationEffectV1 effect{diagnostics, FileAccessCoordinator::linuxAdapters(diagnostics), {reader, &calls}};
    std::string grantID;

private:
    int m_items = 0;
};

TEST_F(CreationEffect, CreatesFoldersEmptyFilesAndTemplateCopiesThroughAHiddenTemporaryFile) {
    std::string templateBytes(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : templateBytes) c = static_cast<char>(random());
    const CreationContentBytesV1 content{std::string_view(templateBytes)};

    const auto folder = effect.perform(request("新建文件夹1", Kind::directory));
    const auto empty = effect.perform(request("空.txt"));
    const auto copy = effect.perform(request("copy.pdf", Kind::pdfDocument, content));

    EXPECT_EQ(entriesOf(granted), (Entries{{"新建文件夹1", "dir"}, {"空.txt", ""}, {"copy.pdf", templateBytes}}));
    // A umask can be read only by setting it, so the lambda sets 0 and puts the old value straight
    // back. With a umask of 022 the expected mode is 0644, with 077 it is 0600.
    EXPECT_EQ(modeOf(granted + "/空.txt") & 07777, 0644 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
    // A folder reports no digest at all, whereas an empty file reports the digest of zero bytes;
    // the two cases must stay distinct.
    EXPECT_EQ(folder.contentDigest, std::nullopt);
    EXPECT_EQ(empty.contentDigest, sha256Hex(""));
    EXPECT_EQ(copy.contentDigest, sha256Hex(templateBytes));
    EXPECT_EQ(copy.finalName, "copy.pdf");
    EXPECT_EQ(copy.disposition, CreationEffectDispositionV1::created);
    // The identity is read again from disk under the final name, so the artifact must describe the
    // published file.
    EXPECT_EQ(copy.outputIdentity, LinuxFileIdentityReader().identity(granted + "/copy.pdf").resource->rawValue());
    // Folder entry, file content and the published name are synced; a temporary file never stays.
    const auto log = calls.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "fsync"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "renameAt2"), log.end());
    EXPECT_TRUE(temporaryFilesIn(granted).empty());
}

TEST_F(CreationEffect, NameOnDiskIsNeverOverwrittenAndAutomaticRenameTakesTheNextFreeNumber) {
    writeFile(granted + "/a.txt", "mine");
    makeFolder(granted + "/d");
    writeFile(granted + "/d/inside", "x");
    writeFile(granted + "/a(1).txt", "mine too");

    EXPECT_EQ(failure(request("a.txt", Kind::textFile, CreationContentBytesV1("new"))), EffectError::conflict());
    EXPECT_EQ(failure(request("d", Kind::directory)), EffectError::conflict());
    // The search starts at the requested name: a.txt and a(1).txt are taken, which leaves
    // a(2).txt. For the folder, d(1) is the first free name, and the existing d is not merged
    // into.
    const auto renamed = effect.perform(request("a.txt", Kind::textFile, CreationContentBytesV1("new"), Policy::automaticRename));
    const auto folder = effect.perform(request("d", Kind::directory, std::nullopt, Policy::automaticRename));

    EXPECT_EQ(renamed.finalName, "a(2).txt");
    EXPECT_EQ(folder.finalName, "d(1)");
    EXPECT_EQ(entriesOf(granted), (Entries{{"a.txt", "mine"}, {"a(1).txt", "mine too"}, {"a(2).txt", "new"}, {"d", "dir"}, {"d(1)", "dir"}}));
    EXPECT_EQ(entriesOf(granted + "/d"), (Entries{{"inside", "x"}}));
}

// A stale plan: every planned name of one request is taken before the run, so each item looks for
// the next free numbered name. The search resumes across the items of the request, so the number
// of names probed stays linear; the answers are those of a search from "(1)".
TEST_F(CreationEffect, StalePlanSearchesOnFromTheLastNumberAcrossTheItemsOfARequest) {
    constexpr int kCount = 200;
    // Takes 200 names: n.txt for index 0, then n(1).txt to n(199).txt.
    for (int i = 0; i < kCount; ++i) writeFile(granted + "/" + (i == 0 ? "n.txt" : "n(" + std::to_string(i) + ").txt"), "x");
    const UUID requestID = UUID::random();
    std::vector<std::string> created;
    for (int i = 0; i < kCount; ++i) {
        CreationEffectRequestV1 r = request("n.txt", Kind::textFile, CreationContentBytesV1(), Policy::automaticRename);
        r.requestID = requestID;
        // Only the planned name changes. The requested name stays n.txt, so a new number replaces
        // the planned one: item 5, planned as n(5).txt, ends as n(205).txt and not as n(5)(1).txt.
        if (i > 0) r.finalName = "n(" + std::to_string(i) + ").txt";
        created.push_back(effect.perform(r).finalName);
    }
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(created[i], "n(" + std::to_string(kCount + i) + ").txt");

    const std::vector<std::string> seen = stages();
    // With 200 items the expected count is 200 + 2 × 199 = 598 conflicts. Adding one look at the
    // free name each item ends with gives 798, which fits under the limit of 1000 probes below; a
    // search from the start for each item would not come near it.
    const auto conflicts = std::count(seen.begin(), seen.end(), "creation-conflict-detected");
    const auto log = calls.log();
    const auto probes = std::count(log.begin(), log.end(), "statAt");
    // The first item passes over the kCount taken names; every later one meets its planned name
    // and the name the item before it took. From "(1)" each, it would be about 1.5 × kCount².
    EXPECT_EQ(conflicts, kCount + 2 * (kCount - 1));
    EXPECT_LE(probes, 3 * kCount + 2 * kCount);
}

// The item whose new file cannot be confirmed removes it; the next item takes that name again.
TEST_F(CreationEffect, NameFreedByAFailedItemIsTakenByTheNextItemOfTheRequest) {
    for (const char* name : {"n.txt", "n(1).txt", "n(2).txt"}) writeFile(granted + "/" + name, "x");
    const UUID requestID = UUID::random();
    // Each call gives a new item of the same request, so the items share the numbering but none is
    // a replay of another.
    const auto item = [&] {
        CreationEffectRequestV1 r = request("n.txt", Kind::textFile, CreationContentBytesV1("new"), Policy::automaticRename);
        r.requestID = requestID;
        return r;
    };
    EXPECT_EQ(effect.perform(item()).finalName, "n(3).txt");
    // Identity reads per item: the held folder, then the new item.
    reader->failAt(reader->calls() + 1, EIO);
    // The fake counts reads from zero, so calls() is the coming read of the held folder and
    // calls() + 1 the read of the new item. The file is already published as n(4).txt when that
    // read fails, and it has to be removed again.
    EXPECT_EQ(failure(item()), EffectError::rejected());
    // The shared search must not step past the freed number: going on from the last name tried
    // would give n(5).txt and leave a gap.
    EXPECT_EQ(effect.perform(item()).finalName, "n(4).txt");
    EXPECT_EQ(effect.perform(item()).finalName, "n(5).txt");
}

// Random batches against the plain search, computed from what is on disk before each item: the
// planned name when it is free, else the first free "(n)" variant of the requested name.
TEST_F(CreationEffect, ResumedSearchAnswersAsThePlainSearchOnRandomBatches) {
    // The list mixes upper and lower case and both spellings of é. The expected names are compared
    // byte by byte, so a search that remembered N.txt and n.txt as one name would give a wrong
    // answer here.
    const std::vector<std::string> taken{"n.txt", "n(1).txt", "n(2).txt", "n(4).txt", "N.txt", "N(1).txt",
                                         "m",     "m(1)",     "m(3)",     "caf\xC3\xA9(1).txt", "cafe\xCC\x81.txt"};
    const std::vector<std::pair<std::string, Kind>> wanted{{"n.txt", Kind::textFile},
                                                           {"N.txt", Kind::textFile},
                                                           {"m", Kind::directory},
                                                           {"caf\xC3\xA9.txt", Kind::textFile},
                                                           {"cafe\xCC\x81.txt", Kind::textFile}};
    std::mt19937 random(20261214);
    int numbered = 0;
    for (int batch = 0; batch < 120; ++batch) {
        // The disk is emptied for each batch while the effect lives on. Numbers remembered from an
        // earlier batch must therefore not leak into the new request ID.
        for (const auto& [name, content] : entriesOf(granted)) std::filesystem::remove_all(granted + "/" + name);
        for (const std::string& name : taken) {
            if (random() % 2 == 0) writeFile(granted + "/" + name, "x");
        }
        const UUID requestID = UUID::random();
        const int items = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < items; ++i) {
            // Half of the picks use a divisor of 1 and so take n.txt; the others choose among all
            // five. This gives n.txt about 60 percent of the items, enough for many collisions
            // within one request.
            const auto& [name, kind] = wanted[random() % (random() % 2 == 0 ? 1 : wanted.size())];
            CreationEffectRequestV1 r = request(name, kind, kind == Kind::directory ? std::optional<CreationContentBytesV1>()
                                                                                   : CreationContentBytesV1(),
                                                Policy::automaticRename);
            r.requestID = requestID;
            // 0 leaves the plain name as the plan, 1 to 3 plan a numbered one. A plan can thus be
            // free, taken, or beyond the first free number; a free n(3).txt is used even when
            // n(1).txt is free too.
            const std::int64_t planned = random() % 4;
            if (planned > 0) r.finalName = CreationPlannerV1::suffixedName(name, kind, planned, r.itemID);

            // The listing is taken before the item runs and afresh for each one, so it includes
            // what earlier items created. If the plan is taken, the reference search begins at 1
            // again: with n.txt and n(1).txt present and n(1).txt planned, it reaches n(2).txt.
            const Entries present = entriesOf(granted);
            std::string expected = r.finalName;
            for (std::int64_t n = 1; present.contains(expected); ++n) {
                expected = CreationPlannerV1::suffixedName(name, kind, n, r.itemID);
            }
            ASSERT_EQ(effect.perform(r).finalName, expected) << "batch " << batch << " item " << i;
            if (expected != r.finalName) ++numbered;
        }
    }
    // Makes sure that enough items really had to leave their planned name; otherwise the test
    // could pass with the search hardly used.
    EXPECT_GT(numbered, 200);
}

TEST_F(CreationEffect, NameTakenBetweenTheCheckAndThePublishIsAConflictAndLeavesNoTemporaryFile) {
    // The callback runs after the name was found free and just before the rename that publishes
    // the file. That rename has to refuse an existing target, or the intruder's content would be
    // lost.
    calls.beforeNext("renameAt2", [&] { writeFile(granted + "/late.txt", "intruder"); });
    EXPECT_EQ(failure(request("late.txt", Kind::textFile, CreationContentBytesV1("new"))), EffectError::conflict());
    EXPECT_EQ(entriesOf(granted), (Entries{{"late.txt", "intruder"}}));

    // The same race under automatic rename is no failure: the effect moves on to the next number
    // and publishes the content there.
    calls.beforeNext("renameAt2", [&] { writeFile(granted + "/race.txt", "intruder"); });
    const auto artifact =
        effect.perform(request("race.txt", Kind::textFile, CreationContentBytesV1("new"), Policy::automaticRename));
    EXPECT_EQ(artifact.finalName, "race(1).txt");
    EXPECT_EQ(entriesOf(granted), (Entries{{"late.txt", "intruder"}, {"race.txt", "intruder"}, {"race(1).txt", "new"}}));

    // Folders are made directly under their final name, so the race is staged before the directory
    // call instead of the rename.
    calls.beforeNext("makeDirectoryAt", [&] { makeFolder(granted + "/f"); });
    EXPECT_EQ(failure(request("f", Kind::directory)), EffectError::conflict());
}

TEST_F(CreationEffect, ReplaysACompletedItemWithoutTouchingTheDiskAndRefusesAChangedOne) {
    const auto first = request("a.txt");
    const auto created = effect.perform(first);
    // With the file gone, a second real run would create it again. The empty listing at the end
    // shows that neither the replay nor the refused requests did.
    ASSERT_EQ(::unlink((granted + "/a.txt").c_str()), 0);
    const int callsBefore = calls.calls();

    auto replayed = effect.perform(first);
    EXPECT_EQ(calls.calls(), callsBefore);
    EXPECT_EQ(replayed.disposition, CreationEffectDispositionV1::replayed);
    // The disposition is the one field allowed to differ, so it is set back before the whole
    // artifacts are compared.
    replayed.disposition = CreationEffectDispositionV1::created;
    EXPECT_EQ(replayed, created);

    // Both variants keep the idempotency key of the completed item. A key that returns with
    // another fingerprint or other content is refused, not answered with the old result.
    auto otherFingerprint = first;
    otherFingerprint.operationFingerprint += "x";
    auto withoutContent = first; // an empty file matches only empty content, never none
    withoutContent.contentBytes = std::nullopt;
    EXPECT_EQ(failure(otherFingerprint), EffectError::idempotencyConflict());
    EXPECT_EQ(failure(withoutContent), EffectError::idempotencyConflict());
    EXPECT_TRUE(entriesOf(granted).empty());
}

TEST_F(CreationEffect, GrantLookupFoldsCaseAndAnUnknownGrantIsStale) {
    auto upper = request("a.txt");
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : upper.targetGrantID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NO_THROW(effect.perform(upper));

    auto unknown = request("b.txt");
    unknown.targetGrantID = UUID::random().lowercaseString();
    EXPECT_EQ(failure(unknown), EffectError::targetGrantStale());
    EXPECT_EQ(entriesOf(granted), (Entries{{"a.txt", ""}}));
    // The refusal is also reported as a diagnostic, as the last stage recorded, and not just
    // thrown.
    EXPECT_EQ(stages().back(), "creation-item-failed");
}

struct FoundationCreationEffectDestinationCase {
    const char* name;
    std::string destination; // below the temporary folder; "granted" is the granted folder
    bool accepted;
};

class CreationEffectDestination : public CreationEffect, public ::testing::WithParamInterface<FoundationCreationEffectDestinationCase> {};

TEST_P(CreationEffectDestination, IsTheGrantedFolderOrOneFolderDirectlyInside) {
    makeFolder(granted + "/existing");
    auto r = request("a.txt");
    r.destinationPath = temp / GetParam().destination;
    // Taken before the run, so a refused destination can be shown to have added nothing beside the
    // granted folder either.
    const auto before = entriesOf(temp.path());
    if (GetParam().accepted) {
        EXPECT_NO_THROW(effect.perform(r));
        EXPECT_EQ(readFile(temp / (GetParam().destination + "/a.txt")), "");
    } else {
        EXPECT_EQ(failure(r), EffectError::targetGrantStale());
        EXPECT_FALSE(Infrastructure::Testing::exists(temp / (GetParam().destination + "/a.txt")));
        EXPECT_EQ(entriesOf(temp.path()), before);
        EXPECT_EQ(entriesOf(granted), (Entries{{"existing", "dir"}}));
    }
}

// A missing direct child is created on the way, while a folder two levels down is refused even
// though its parent exists. The parent case shows that a folder containing the grant is not
// covered by it.
INSTANTIATE_TEST_SUITE_P(Table, CreationEffectDestination,
                         ::testing::Values(FoundationCreationEffectDestinationCase{"GrantedFolder", "granted", true},
                                           FoundationCreationEffectDestinationCase{"ExistingChild", "granted/existing", true},
                                           FoundationCreationEffectDestinationCase{"NewChildIsMadeFirst", "granted/new", true},
                                           FoundationCreationEffectDestinationCase{"Grandchild", "granted/existing/deeper", false},
                                           FoundationCreationEffectDestinationCase{"Sibling", "outside", false},
                                           FoundationCreationEffectDestinationCase{"Parent", ".", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Symbolic links swapped in by someone else: nothing is ever created outside the granted folder.
TEST_F(CreationEffect, SymbolicLinkAtTheSubfolderOrTheNameNeverLeadsOutside) {
    // The link leads to a real folder, so following it would work and put the file outside. The
    // effect must refuse the link itself.
    ASSERT_EQ(::symlink(outside.c_str(), (granted + "/sub").c_str()), 0);
    auto intoLink = request("a.txt");
    intoLink.destinationPath = granted + "/sub";
    EXPECT_EQ(failure(intoLink), EffectError::targetGrantStale());

    // A link under the target name (pointing at a file that does not exist yet) is a taken name.
    ASSERT_EQ(::symlink((outside + "/planted").c_str(), (granted + "/b.txt").c_str()), 0);
    // The link's target does not exist, so a check that followed the link would call the name
    // free. The name has to be examined without following; automatic rename then passes over it to
    // b(1).txt.
    EXPECT_EQ(failure(request("b.txt", Kind::textFile, CreationContentBytesV1("new"))), EffectError::conflict());
    EXPECT_EQ(effect.perform(request("b.txt", Kind::textFile, CreationContentBytesV1("new"), Policy::automaticRename)).finalName,
              "b(1).txt");

    EXPECT_EQ(entriesOf(outside), (Entries{{"keep", "outside"}}));
    EXPECT_EQ(entriesOf(granted), (Entries{{"sub", "link"}, {"b.txt", "link"}, {"b(1).txt", "new"}}));
}

TEST_F(CreationEffect, SubfolderSwappedForALinkWhileTheItemRunsIsRefused) {
    makeFolder(granted + "/sub");
    auto r = request("a.txt");
    r.destinationPath = granted + "/sub";
    // After the subfolder was checked, before it is opened.
    bool swapped = false;
    // The callbacks are nested to hit the gap between check and use: the first look examines the
    // subfolder, and the next open is the one that would enter it. Arming the open at once would
    // fire too early, while the granted folder itself is being opened.
    calls.beforeNext("statAt", [&] {
        calls.beforeNext("openAt", [&] {
            ::rename((granted + "/sub").c_str(), (temp / "moved").c_str());
            swapped = ::symlink(outside.c_str(), (granted + "/sub").c_str()) == 0;
        });
    });
    EXPECT_EQ(failure(r), EffectError::targetGrantStale());
    // Confirms that the swap took place; without it the refusal could have had another cause.
    EXPECT_TRUE(swapped);
    EXPECT_EQ(entriesOf(outside), (Entries{{"keep", "outside"}}));
    EXPECT_TRUE(entriesOf(temp / "moved").empty());
}

TEST_F(CreationEffect, GrantedFolderSwappedForALinkMidBatchCreatesNothingOutside) {
    EXPECT_NO_THROW(effect.perform(request("1.txt")));
    // Between two items: the folder is moved away and a link to another folder takes its place.
    ASSERT_EQ(::rename(granted.c_str(), (temp / "moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), granted.c_str()), 0);
    const auto second = failure(request("2.txt"));

    // During an item: after the folder is held, the path is swapped; the item lands in the held
    // folder, wherever it now is.
    ASSERT_EQ(::unlink(granted.c_str()), 0);
    // Puts the real folder back under its path, so that the third item starts normally and meets
    // the swap only once its folder is held.
    ASSERT_EQ(::rename((temp / "moved").c_str(), granted.c_str()), 0);
    calls.beforeNext("statAt", [&] {
        ::rename(granted.c_str(), (temp / "moved").c_str());
        ::symlink(outside.c_str(), granted.c_str());
    });
    const auto third = effect.perform(request("3.txt"));

    // The grant follows the folder to where it was moved (it is found by its identity), never
    // the link.
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(third.finalName, "3.txt");
    EXPECT_EQ(entriesOf(outside), (Entries{{"keep", "outside"}}));
    EXPECT_EQ(entriesOf(temp / "moved"), (Entries{{"1.txt", ""}, {"2.txt", ""}, {"3.txt", ""}}));
}

TEST_F(CreationEffect, FolderReplacedByAnotherAfterTheGrantCheckIsRefused) {
    // Between the coordinator's check and the moment the folder is held, another folder takes
    // its place (a link would not even open).
    calls.beforeNext("openAt", [&] {
        ::rename(granted.c_str(), (temp / "moved").c_str());
        ::rename(outside.c_str(), granted.c_str());
    });
    // The replacement is a real folder and opens without error, so the path alone reveals nothing.
    // Comparing the identity of the opened folder with the granted one is what exposes the
    // exchange.
    EXPECT_EQ(failure(request("a.txt")), EffectError::targetGrantStale());
    EXPECT_EQ(entriesOf(granted), (Entries{{"keep", "outside"}}));
    EXPECT_TRUE(entriesOf(temp / "moved").empty());
}

// One fault: the name of the call as the fake knows it, the errno it returns, and the error the
// effect must report for it.
struct WriteFaultCase {
    const char* name;
    const char* call;
    int error;
    EffectError expected;
};

class CreationEffectWriteFault : public CreationEffect, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(CreationEffectWriteFault, RemovesTheTemporaryFileAndLeavesNothingUnderTheFinalName) {
    writeFile(granted + "/existing", "kept");
    // The calls of one file: open the held folder (one component at a time), look at the name,
    // open the temporary file, ... The open that fails is the one right after the look.
    if (std::string_view(GetParam().call) == "openAt") {
        // The folder on the way is opened through the same call, so failing every openAt would
        // stop the item before it reached the temporary file. Counting from the look picks out the
        // one open that follows it.
        calls.beforeNext("statAt", [&] { calls.failAt(calls.calls() + 1, GetParam().error); });
    } else {
        calls.failEvery(GetParam().call, GetParam().error);
    }
    EXPECT_EQ(failure(request("a.txt", Kind::textFile, CreationContentBytesV1("content"))), GetParam().expected);
    // The listing includes hidden names, so a leftover temporary file would show up here as well.
    EXPECT_EQ(entriesOf(granted), (Entries{{"existing", "kept"}}));
}

// The result depends on the call as well as on the errno: EACCES means permission denied when
// publishing but plain rejection when writing. Lack of space or quota is reported as a full disk
// in the open, write and flush cases alike.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationEffectWriteFault,
    ::testing::Values(WriteFaultCase{"OpenNoSpace", "openAt", ENOSPC, EffectError::diskFull()},
                      WriteFaultCase{"WriteNoSpace", "write", ENOSPC, EffectError::diskFull()},
                      WriteFaultCase{"WriteQuota", "write", EDQUOT, EffectError::diskFull()},
                      WriteFaultCase{"WriteIO", "write", EIO, EffectError::rejected()},
                      WriteFaultCase{"WriteDenied", "write", EACCES, EffectError::rejected()},
                      WriteFaultCase{"FlushNoSpace", "fsync", ENOSPC, EffectError::diskFull()},
                      WriteFaultCase{"PublishDenied", "renameAt2", EACCES, EffectError::permissionDenied()},
                      WriteFaultCase{"PublishReadOnly", "renameAt2", EROFS, EffectError::permissionDenied()},
                      WriteFaultCase{"PublishOther", "renameAt2", EXDEV, EffectError::rejected()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreationEffect, UnreadableIdentityAfterCreationRemovesTheNewItemUnlessSomethingWasPutInIt) {
    // Identity reads of the effect: the held folder, then the new item.
    reader->failAt(1, EIO);
    EXPECT_EQ(failure(request("a.txt", Kind::textFile, CreationContentBytesV1("x"))), EffectError::rejected());
    EXPECT_TRUE(entriesOf(granted).empty());
    // The failed item is not recorded as complete, so sending it again would run it and not replay
    // a result.
    EXPECT_EQ(effect.completedCount(), 0u);

    // Reads are counted from zero and the first item used 0 and 1. Read 2 is therefore the held
    // folder of the second item and read 3 its new folder.
    reader->failAt(3, EIO);
    // The flush comes after the folder is made and before its identity is read, so this file
    // arrives in the folder while the item is still running. The cleanup must then leave the
    // folder, since deleting it would destroy someone else's data.
    calls.beforeNext("fsync", [&] { writeFile(granted + "/d/put-in", "someone's"); });
    EXPECT_EQ(failure(request("d", Kind::directory)), EffectError::rejected());
    EXPECT_EQ(entriesOf(granted + "/d"), (Entries{{"put-in", "someone's"}}));
}

TEST(CreationFailedOutputCleanup, RemovesOnlyAFileOrAnEmptyFolderOfTheKindCreated) {
    TemporaryFolder temp;
    writeFile(temp / "file", "x");
    makeFolder(temp / "empty");
    makeFolder(temp / "full");
    writeFile(temp / "full/inside", "y");
    makeFolder(temp / "not-a-file");
    const int fd = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Of the five names, "file" and "empty" are removed. "full" stays because it has content,
    // "not-a-file" because a folder stands where a file was created, and "missing" must pass
    // without an exception.
    for (const auto& [name, kind] : std::vector<std::pair<std::string, Kind>>{
             {"file", Kind::textFile}, {"empty", Kind::directory}, {"full", Kind::directory},
             {"not-a-file", Kind::textFile}, {"missing", Kind::directory}}) {
        CreationFailedOutputCleanupV1::removeIfUnpopulated(fd, name, kind, std::nullopt, "item",
                                                           Infrastructure::LinuxFileSystemCalls::shared());
    }
    ::close(fd);
    EXPECT_EQ(entriesOf(temp.path()), (Entries{{"full", "dir"}, {"not-a-file", "dir"}}));
    EXPECT_EQ(entriesOf(temp / "full"), (Entries{{"inside", "y"}}));
}

// A file the effect published is removed only while its name still holds that inode: an entry
// put there by someone else in the meantime is left alone.
TEST(CreationFailedOutputCleanup, RemovesAFileOnlyWhileItIsTheOnePublished) {
    TemporaryFolder temp;
    writeFile(temp / "ours", "x");
    writeFile(temp / "swapped", "theirs");
    // Uses lstat so that a link would give its own identity and not its target's. Device and inode
    // together name one entry, as inode numbers repeat across file systems.
    const auto identityOf = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::lstat((temp / name).c_str(), &st), 0);
        return CreatedEntryIdentityV1{st.st_dev, st.st_ino};
    };
    const CreatedEntryIdentityV1 published = identityOf("ours");
    const int fd = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto& calls = Infrastructure::LinuxFileSystemCalls::shared();
    // Both calls carry the identity of "ours". For "swapped" the inode differs and the file stays;
    // for "ours" it matches and the file goes.
    CreationFailedOutputCleanupV1::removeIfUnpopulated(fd, "swapped", Kind::textFile, std::nullopt, "item", calls, published);
    CreationFailedOutputCleanupV1::removeIfUnpopulated(fd, "ours", Kind::textFile, std::nullopt, "item", calls, published);
    ::close(fd);
    EXPECT_EQ(entriesOf(temp.path()), (Entries{{"swapped", "theirs"}}));
}

TEST(CreationEffectErrorClassification, MapsErrnoValues) {
    EXPECT_EQ(FoundationCreationEffectV1::creationError(EEXIST), EffectError::conflict());
    for (const int e : {EACCES, EPERM, EROFS}) EXPECT_EQ(FoundationCreationEffectV1::creationError(e), EffectError::permissionDenied());
    for (const int e : {ENOSPC, EDQUOT}) EXPECT_EQ(FoundationCreationEffectV1::creationError(e), EffectError::diskFull());
    // Rejection is the fallback for an errno without a meaning of its own here, and it covers 0
    // too, so a failure that set no errno still becomes an error.
    for (const int e : {EIO, ENOENT, 0}) EXPECT_EQ(FoundationCreationEffectV1::creationError(e), EffectError::rejected());
    // A system_error is mapped by the code it carries, just like the bare errno. An exception
    // without such a code falls back to rejection.
    EXPECT_EQ(FoundationCreationEffectV1::creationError(std::system_error(EEXIST, std::generic_category())),
              EffectError::conflict());
    EXPECT_EQ(FoundationCreationEffectV1::creationError(std::runtime_error("x")), EffectError::rejected());
}

} // namespace
} // namespace LQBatchRename
