/*
 * Takes timestamp changes through the composed application runtime on real files, from preview
 * over execution to undo. Each test writes files with known times, previews a command, in some
 * cases changes the files in between, then executes and compares both the result and the times on
 * disk. Between them they cover exact nanoseconds, times Linux cannot set, items that changed
 * after the preview, refused writes, symbolic links and malformed commands. Execution needs the
 * projection of an earlier preview, and undo needs that projection's request ID.
 */
#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "support/RealFileSystemFixtures.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingLogSink.h"
#include "tests/App/Operation/Attributes/AttributeRuntimeTestSupport.h"
#include "tests/App/Operation/RuntimeTestSupport.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace LQBatchRename {
namespace {

using namespace AttributeRuntimeTesting;
using BatchRenameCore::JSONArray;
using BatchRenameCore::PlanItemEligibilityV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using Error = AppOperationRuntimeErrorV1;
using RuntimeTesting::itemStates;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::readFile;
using Infrastructure::Testing::writeFile;

// The composed runtime on a temporary data folder, with files in "work".
class AttributeRuntime : public ::testing::Test {
protected:
    // The composition gets its own "data" folder beside "work", so its stored files do not mix
    // with the files under test.
    AttributeRuntime() {
        makeFolder(work);
        composition.emplace(AppOperationCompositionV1::make(RuntimeTesting::composedRuntimeOptions(temp / "data", mainExecutor)));
    }

    AppOperationRuntimeV1& runtime() { return *composition->runtime(); }
    std::string path(const std::string& name) const { return work + "/" + name; }
    // Content first, times second, since writing the content would move the modification time
    // again.
    void file(const std::string& name, const Times& times) {
        writeFile(path(name), "content of " + name);
        setTimes(path(name), times);
    }
    ResultEnvelopeV1 execute(const AppOperationPreviewProjectionV1& projection) {
        return RuntimeTesting::executePreviewed(runtime(), projection);
    }

    TemporaryFolder temp;
    const std::string work = temp / "work";
    std::shared_ptr<Fakes::ManualMainExecutor> mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
    // Filled in the constructor body, once the work folder exists. It is declared after the
    // executor and the temporary folder and is therefore destroyed before both.
    std::optional<AppOperationCompositionV1> composition;
    // The two times lie 100 s apart and differ in nanoseconds, so mixing up access and
    // modification would show.
    const Times original{{1'600'000'000, 111}, {1'600'000'100, 222}};
};

// Follows two files through the whole cycle and checks at each stage that the disk agrees with
// what the runtime reports.
TEST_F(AttributeRuntime, SetsTimesToTheNanosecondVerifiesAndUndoes) {
    LQ_REQUIRE_TOOL("stat");
    file("a.txt", original);
    file("b.txt", original);
    const AttributeTimestampValue modification{1'700'000'000, 123'456'789};
    // The nanoseconds count forward from the negative second, so this is one nanosecond before
    // -1,234,566 s, and decimal() gives "-1234566.000000001".
    const AttributeTimestampValue access{-1'234'567, 999'999'999}; // before 1970
    auto logSink = std::make_shared<Fakes::RecordingLogSink>();
    // Installed before the preview, because the preview's own log line is looked for at the end.
    Fakes::ScopedLogSink scopedLog(logSink);

    const auto projection = runtime().preview(attributesCommand(
        work, {"a.txt", "b.txt"}, JSONArray{mutation("access", access), mutation("modification", modification)}, 0));
    EXPECT_EQ(projection.request.operation(), "attributes");
    // For this family the preview name is a status text, as the file keeps its name.
    EXPECT_EQ(projection.previewNamesByItemID.at("a.txt"), "属性待修改");
    // The Linux probe reports the two times as settable where the caller may write the item:
    // conditional, so the items carry a warning, not a block.
    for (const auto& item : projection.plan.items()) EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::warning);
    EXPECT_EQ(timesOf(path("a.txt")), original) << "a preview changes nothing";

    const auto result = execute(projection);
    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    // The map holds "committed" for an item that went through and the error code for one that
    // failed.
    EXPECT_EQ(itemStates(result), (std::map<std::string, std::string>{{"a.txt", "committed"}, {"b.txt", "committed"}}));
    for (const char* name : {"a.txt", "b.txt"}) {
        EXPECT_EQ(timesOf(path(name)), (Times{access, modification})) << name;
        // A second reading by a separate program, so that an error shared by setTimes and timesOf
        // cannot hide a wrong time.
        EXPECT_EQ(gnuStatTimes(path(name)), decimal(access) + " " + decimal(modification)) << name << " (GNU stat)";
    }

    const auto undone = runtime().undo(projection.request.requestID());
    EXPECT_EQ(undone.state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(undone.items().size(), 2u);
    EXPECT_EQ(undone.items()[0].itemID(), "b.txt") << "last item first";
    // No recovery action is given when all that was changed could be put back.
    EXPECT_FALSE(undone.recoveryAction().has_value());
    for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(timesOf(path(name)), original) << name;

    // The family's lines reach the application log under their own category, items only hashed.
    bool sawPreview = false;
    for (const auto& line : logSink->lines()) {
        // Lines of other categories are skipped, so the check for file names applies to this
        // family's lines alone.
        if (line.category != "AttributeOperation") continue;
        EXPECT_EQ(line.message.find("a.txt"), std::string::npos) << line.message;
        // Tying the line to this request's ID keeps a line about some other preview from
        // satisfying the check.
        sawPreview = sawPreview || line.message.starts_with("attribute preview finished request=" +
                                                            projection.request.requestID().uuidString());
    }
    EXPECT_TRUE(sawPreview);
}

// On Linux the creation (birth) time cannot be set: the preview says so item by item without
// holding the item back, and execution writes the other times and commits the item.
TEST_F(AttributeRuntime, CreationTimeIsReportedUnsupportedAndNotRestorable) {
    file("a.txt", original);
    const AttributeTimestampValue target{1'650'000'000, 5};
    const auto projection = runtime().preview(
        attributesCommand(work, {"a.txt"}, JSONArray{mutation("creation", target), mutation("modification", target)}));
    ASSERT_EQ(projection.plan.items().size(), 1u);
    const auto& planned = projection.plan.items()[0];
    EXPECT_EQ(planned.eligibility(), PlanItemEligibilityV1::warning);
    // The reason is filled in although the item is merely a warning, so its presence does not mean
    // that the item is held back.
    EXPECT_EQ(planned.additionalFields().at("ineligibility_reason"), "attribute.capability.unsupported");

    const auto result = execute(projection);
    EXPECT_EQ(itemStates(result).at("a.txt"), "committed");
    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(timesOf(path("a.txt")).modification, target) << "what could be written was written";
    EXPECT_EQ(timesOf(path("a.txt")).access, original.access) << "what was not asked is untouched";
}

// Three files are changed between preview and execution, each in its own way, and one is left
// alone. The changed ones must be refused without stopping the fourth.
TEST_F(AttributeRuntime, RefusesItemsThatChangedSincePreview) {
    file("touched.txt", original);
    file("replaced.txt", original);
    file("grown.txt", original);
    file("kept.txt", original);
    const AttributeTimestampValue target{1'700'000'000, 0};
    const auto projection = runtime().preview(attributesCommand(
        work, {"touched.txt", "replaced.txt", "grown.txt", "kept.txt"}, JSONArray{mutation("modification", target)}));

    // The content stays the same and just the modification time moves, to a value that is neither
    // the original nor the target.
    setTimes(path("touched.txt"), {original.access, {1'650'000'000, 0}});
    ::unlink(path("replaced.txt").c_str());
    // A new file now stands under the old name. It gets the original times back, so access and
    // modification time cannot give the exchange away.
    writeFile(path("replaced.txt"), "another file");
    setTimes(path("replaced.txt"), original);
    // The same file with longer content, again with its original times restored, so those two
    // times still match the plan.
    writeFile(path("grown.txt"), "content of grown.txt and more");
    setTimes(path("grown.txt"), original);

    const auto result = execute(projection);
    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(itemStates(result), (std::map<std::string, std::string>{{"touched.txt", "attribute.snapshot.stale-plan"},
                                                                     // gone from its place: the grant no longer resolves
                                                                     {"replaced.txt", "adapter-failure"},
                                                                     {"grown.txt", "attribute.snapshot.stale-plan"},
                                                                     {"kept.txt", "committed"}}));
    // Refused items keep what the change in between gave them: the runtime writes neither the
    // target nor the earlier time.
    EXPECT_EQ(timesOf(path("touched.txt")).modification, (AttributeTimestampValue{1'650'000'000, 0}));
    EXPECT_EQ(timesOf(path("replaced.txt")), original);
    EXPECT_EQ(timesOf(path("kept.txt")).modification, target);
}

TEST_F(AttributeRuntime, ImmutableFileFailsAsPermissionDeniedAndIsRetryable) {
    // The times have to be set before the file is made immutable, as the kernel would refuse them
    // afterwards.
    file("locked.txt", original);
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    // Not all file systems support the attribute, and where setting it fails the test reports that
    // it cannot run.
    if (const int error = temp.makeImmutable(path("locked.txt")); error != 0)
        LQ_CANNOT_RUN("cannot set the immutable attribute here (errno " << error << ")");
    const auto projection = runtime().preview(
        attributesCommand(work, {"locked.txt"}, JSONArray{mutation("modification", {1'700'000'000, 0})}));
    const auto result = execute(projection);
    ASSERT_EQ(result.items().size(), 1u);
    // The single requested time was refused and nothing was written, so this is the plain write
    // code and not one for a partial item. The preview raised no objection; the refusal comes at
    // execution.
    EXPECT_EQ(result.items()[0].errorCode(), "attribute.write.permission-denied");
    EXPECT_TRUE(result.items()[0].retryEligible());
    EXPECT_EQ(timesOf(path("locked.txt")), original);
}

// The preview throws for the link instead of returning a blocked item, so there is no projection
// that could be executed.
TEST_F(AttributeRuntime, SymbolicLinkIsNeitherFollowedNorPlanned) {
    file("target.txt", original);
    ASSERT_EQ(::symlink(path("target.txt").c_str(), path("link").c_str()), 0);
    try {
        runtime().preview(attributesCommand(work, {"link"}, JSONArray{mutation("modification", {1'700'000'000, 0})}));
        // Reached when preview returns normally, which would otherwise let the test pass without a
        // check.
        ADD_FAILURE() << "previewed";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::sourceIdentityUnverifiable("link"));
    }
    // Had the link been followed, the change would have landed on this file.
    EXPECT_EQ(timesOf(path("target.txt")), original);
}

TEST_F(AttributeRuntime, DateRoundedUpToAWholeSecondIsCarriedNotRefused) {
    file("a.txt", original);
    // What a date just below a whole second gives once rounded to the nearest nanosecond.
    BatchRenameCore::JSONObject rounded{{"kind", BatchRenameCore::JSONValue("modification")},
                                        {"seconds", BatchRenameCore::JSONValue(std::int64_t{1'700'000'000})},
                                        {"nanoseconds", BatchRenameCore::JSONValue(std::int64_t{1'000'000'000})}};
    // A nanosecond field holds at most 999,999,999, so 1,000,000,000 is one too many. It is
    // carried into the seconds: 1,700,000,000 s becomes 1,700,000,001 s and 0 ns.
    const auto projection = runtime().preview(attributesCommand(work, {"a.txt"}, JSONArray{rounded}));
    EXPECT_EQ(execute(projection).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(timesOf(path("a.txt")).modification, (AttributeTimestampValue{1'700'000'001, 0}));
}

// What finishing an undo a crash cut off rests on: one batch gives each item the times named for
// it; and an undo that answered leaves no record of itself for a next start.
TEST_F(AttributeRuntime, EachItemCanBeGivenItsOwnTimesAndAnAnsweredUndoLeavesNoRecord) {
    file("a.txt", original);
    file("b.txt", original);
    const AttributeTimestampValue shared{1'700'000'000, 0};
    const auto batch = runtime().preview(attributesCommand(work, {"a.txt", "b.txt"}, JSONArray{mutation("modification", shared)}));
    ASSERT_EQ(execute(batch).state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(runtime().undo(batch.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    // After batch and undo the list holds the batch's own ID and nothing else, so the undo added
    // no entry.
    EXPECT_EQ(composition->batchRecords()->records(), std::vector<BatchRenameCore::UUID>{batch.request.requestID()});

    const AttributeTimestampValue forA{1'500'000'000, 11}, forB{1'500'000'100, 22};
    // The shared modification time stays in the command, so the test also shows that an item's own
    // entry takes precedence over it.
    AppOperationPreviewCommandV1 own = attributesCommand(work, {"a.txt", "b.txt"}, JSONArray{mutation("modification", shared)});
    // Keyed by item ID, which is the file name here, and each entry is a list of the same form as
    // the shared one.
    own.operationSpec->emplace("itemMutations", BatchRenameCore::JSONObject{{"a.txt", JSONArray{mutation("modification", forA)}},
                                                                            {"b.txt", JSONArray{mutation("modification", forB)}}});
    ASSERT_EQ(execute(runtime().preview(own)).state(), ResultEnvelopeStateV1::succeeded);
    // The access time is still the original: neither batch asked for it.
    EXPECT_EQ(timesOf(path("a.txt")), (Times{original.access, forA}));
    EXPECT_EQ(timesOf(path("b.txt")), (Times{original.access, forB}));

    // Two malformed values: a string where an object is expected, and an object whose list for
    // a.txt is empty. Both must make the preview throw instead of falling back to the shared time.
    for (BatchRenameCore::JSONValue bad : {BatchRenameCore::JSONValue("a.txt"),
                                           BatchRenameCore::JSONValue(BatchRenameCore::JSONObject{{"a.txt", JSONArray{}}})}) {
        // Built anew on each pass, so that one bad value does not carry over into the next check.
        AppOperationPreviewCommandV1 refused = attributesCommand(work, {"a.txt"}, JSONArray{mutation("modification", shared)});
        refused.operationSpec->insert_or_assign("itemMutations", bad);
        EXPECT_THROW(runtime().preview(refused), Error);
    }
}

} // namespace
} // namespace LQBatchRename
