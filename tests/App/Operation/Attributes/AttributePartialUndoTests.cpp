/*
 * Runs preview, execution and undo of timestamp changes on real files and checks what is left when
 * single writes fail or miss their target. The fixture wires the planner, the batch adapter and
 * the undo handler to one plan store, which carries a request from one step to the next under its
 * request ID. Adapter and undo handler also share one scripted writer, so a fault listed before a
 * batch runs hits both execution and undo, while one listed afterwards hits undo alone. Assertions
 * read the files' times back from disk as well as the returned result envelopes.
 */
#include "App/Operation/Attributes/AttributeBatchExecutionAdapterV1.h"
#include "App/Operation/Attributes/AttributeOperationPlannerV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Attributes/AttributeUndoHandlerV1.h"
#include "App/Operation/Rename/RenameUndoHandlerRouterV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionAdapterRouterV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "tests/App/Operation/Attributes/AttributeRuntimeTestSupport.h"
#include "tests/App/Operation/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace LQBatchRename {
namespace {

using namespace AttributeRuntimeTesting;
using namespace RuntimeTesting;
using Infrastructure::AuthorizedFileResource;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::writeFile;
using Error = AppOperationRuntimeErrorV1;

// The Linux writer, except that writes of the listed kind to items whose path ends with the listed
// name are refused as the kernel refuses them (EACCES), or land one second off their target.
class ScriptedWriter final : public Infrastructure::AttributeTimestampWriting {
public:
    enum class Fault { refuse, drift };
    // Entries are added and not removed, so a fault stays in force until the test ends, through a
    // later undo too.
    void fail(std::string name, AttributeTimestampKind kind, Fault fault) { m_faults.push_back({std::move(name), kind, fault}); }

    // Looks through the faults in the order they were listed, and the first one matching both kind
    // and file name decides. Without a match the mutation goes to the Linux writer unchanged.
    void write(const AttributeTimestampMutation& mutation, Infrastructure::AttributeHeldItem& item) const override {
        for (const auto& [name, kind, fault] : m_faults) {
            // The slash makes the listed name match a whole file name: "b.txt" matches
            // "/work/b.txt" but not "/work/ab.txt".
            if (kind != mutation.kind || !item.resource().url.ends_with("/" + name)) continue;
            // Throwing before the real writer is reached leaves this timestamp on disk as it was,
            // while writes of the item's other kind can still go through.
            if (fault == Fault::refuse)
                throw AttributeClassifiedWriteError(AttributeTimestampWriteError::Case::permissionDenied,
                                                    std::string(AttributeOperationLog::posixErrorDomain), EACCES, "EACCES");
            // The mutation arrives const, so the shift is made on a copy: a target of
            // 1,700,000,000 s is written as 1,700,000,001 s.
            AttributeTimestampMutation off = mutation;
            off.value.secondsSince1970 += 1;
            // Returning here matters, because falling out of the loop would write the true target
            // over the shifted time.
            return m_real.write(off, item);
        }
        m_real.write(mutation, item);
    }

private:
    struct Entry {
        std::string name;
        AttributeTimestampKind kind;
        Fault fault;
    };
    std::vector<Entry> m_faults;
    Infrastructure::LinuxAttributeTimestampWriter m_real{Infrastructure::LinuxFileSystemCalls::shared()};
};

// The Linux volume probe, counting its calls.
class CountingProbe final : public Infrastructure::VolumeCapabilityProbing {
public:
    Infrastructure::VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const override {
        ++calls;
        return m_real.capabilities(resource);
    }
    // Mutable because capabilities() is const in the interface and still has to count. It is
    // raised before the real probe is asked, so a probe that throws is counted as well.
    mutable std::atomic<int> calls{0};

private:
    Infrastructure::LinuxVolumeCapabilityProbe m_real;
};

// The runtime with the attributes family over real files, a scripted writer and a counted probe.
class AttributePartialUndo : public ::testing::Test {
protected:
    // Builds the runtime by hand, with fakes for the other families, retry and redo, so that the
    // attributes path is the real one. The store, writer and probe already exist here, since
    // members are initialised before the constructor body runs.
    AttributePartialUndo() {
        makeFolder(work);
        auto identityReader = std::make_shared<Infrastructure::LinuxFileIdentityReader>();
        const auto coordinator = [&] { return Infrastructure::FileAccessCoordinator::linuxAdapters(diagnostics); };
        // The planner gets a standard environment of its own, without the counting probe. Whatever
        // a preview asks of the volume is therefore missing from probe->calls, which counts
        // execution alone.
        auto planner = std::make_shared<AttributeOperationPlannerV1>(
            store, identityReader, coordinator(), AttributeOperationPlannerV1::Environment::standard(identityReader, Infrastructure::LinuxFileSystemCalls::shared()));
        auto environment = AttributeBatchExecutionAdapterV1::Environment::standard(identityReader, Infrastructure::LinuxFileSystemCalls::shared());
        // These two replacements must come before the adapter is made from the environment below.
        environment.timestampWriter = writer;
        environment.capabilityProbe = probe;
        BatchExecutionAdapterRouterV1::AdapterMap adapters;
        adapters.emplace("attributes", std::make_shared<AttributeBatchExecutionAdapterV1>(store, coordinator(), diagnostics,
                                                                                           environment));
        // The undo handler receives the same store and writer objects as the adapter. With another
        // store it would not find the snapshots that execution left, and with another writer the
        // listed faults would not reach undo.
        runtime.emplace(AppOperationPlannerRouterV1(std::make_shared<FakeFamilyPlanner>(), std::make_shared<FakeFamilyPlanner>(),
                                                    planner, std::make_shared<FakeFamilyPlanner>()),
                        std::make_shared<FakeRetryPlanner>(),
                        std::make_shared<RenameUndoHandlerRouterV1>(
                            std::make_shared<FakeUndoHandler>(), std::make_shared<FakeUndoHandler>(),
                            std::make_shared<AttributeUndoHandlerV1>(store, coordinator(), writer)),
                        std::make_shared<FakeRedoPlanner>(), std::make_shared<BatchExecutionAdapterRouterV1>(std::move(adapters)),
                        std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>(),
                        std::make_shared<PlanJournalItemDescriptorV1>(), diagnostics,
                        JournalRetentionPolicyV1(86'400'000, 604'800'000), 1'700'000'000'000,
                        std::make_shared<Fakes::ManualMainExecutor>());
    }

    std::string path(const std::string& name) const { return work + "/" + name; }
    // The times are set after the content, because writing the content moves the modification
    // time.
    void file(const std::string& name) {
        writeFile(path(name), name);
        setTimes(path(name), original);
    }
    // Previews and then executes one batch that sets both times of each named file. The digest
    // handed to execute comes from the projection just received, and the projection is returned
    // too because undo and snapshot lookups need its request ID.
    std::pair<AppOperationPreviewProjectionV1, ResultEnvelopeV1> run(const std::vector<std::string>& names) {
        auto projection = runtime->preview(attributesCommand(
            work, names, JSONArray{mutation("modification", target.modification), mutation("access", target.access)}));
        auto result = runtime->execute(projection.request.requestID(), projection.plan.planDigest(), {});
        return {std::move(projection), std::move(result)};
    }

    TemporaryFolder temp;
    // Must stay declared after temp, whose path it is built from.
    const std::string work = temp / "work";
    RenameDiagnosticsV1 diagnostics = RenameDiagnosticsV1::disabled();
    std::shared_ptr<AttributePreparedPlanStoreV1> store = std::make_shared<AttributePreparedPlanStoreV1>();
    std::shared_ptr<ScriptedWriter> writer = std::make_shared<ScriptedWriter>();
    std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
    // Optional because it is filled in the constructor body. Being declared after the folder,
    // store, writer and probe, it is also destroyed before them.
    std::optional<OperationCoreAppRuntimeV1> runtime;
    // Access comes first, then modification. The nanoseconds 1 to 4 differ across both constants,
    // so a swapped or half-written pair cannot compare equal by chance.
    const Times original{{1'500'000'000, 1}, {1'500'000'000, 2}};
    const Times target{{1'700'000'000, 3}, {1'700'000'000, 4}};
};

// An item whose modification time was written before its access time failed keeps an undo
// snapshot of what the plan recorded, and undo puts the changed time back.
TEST_F(AttributePartialUndo, PartialItemKeepsItsSnapshotAndIsUndone) {
    file("a.txt");
    file("b.txt");
    writer->fail("b.txt", AttributeTimestampKind::access, ScriptedWriter::Fault::refuse);

    const auto [projection, result] = run({"a.txt", "b.txt"});
    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::partial);
    ASSERT_EQ(result.items().size(), 2u);
    // The prefix "attribute.partial." stands before the code of the write that failed, which tells
    // a half-written item from one where nothing was written.
    EXPECT_EQ(result.items()[1].errorCode(), "attribute.partial.attribute.write.permission-denied");
    EXPECT_TRUE(result.items()[1].retryEligible());
    // Access is still 1,500,000,000 s and 1 ns, while modification has become 1,700,000,000 s and
    // 4 ns.
    EXPECT_EQ(timesOf(path("b.txt")), (Times{original.access, target.modification})) << "half applied";

    // Snapshots are looked up by request ID and item ID, and the item ID here is the file name.
    const auto snapshot = store->undoSnapshot(projection.request.requestID(), "b.txt");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->timestamps.modification, original.modification);

    // The refusal of b.txt's access time is still in force, so undo can succeed only by leaving
    // alone the time that execution never changed.
    const auto undone = runtime->undo(projection.request.requestID());
    EXPECT_EQ(undone.state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(undone.items().size(), 2u);
    // Undo walks the batch backwards, so the last item comes first in its result.
    EXPECT_EQ(undone.items()[0].itemID(), "b.txt");
    EXPECT_EQ(timesOf(path("a.txt")), original);
    EXPECT_EQ(timesOf(path("b.txt")), original);
}

// On Linux an item that asks for the creation time commits with the other times written; undo
// restores what was written and reports the creation time as not restorable.
TEST_F(AttributePartialUndo, CreationTimeIsNotRestorableButTheRestIsRestored) {
    file("a.txt");
    // The run() helper always asks for modification and access, so this batch with a creation time
    // is previewed and executed by hand.
    auto projection = runtime->preview(attributesCommand(
        work, {"a.txt"}, JSONArray{mutation("creation", target.modification), mutation("modification", target.modification)}));
    const auto result = runtime->execute(projection.request.requestID(), projection.plan.planDigest(), {});
    ASSERT_EQ(result.items().size(), 1u);
    EXPECT_EQ(result.items()[0].state(), ResultItemStateV1::committed);
    EXPECT_EQ(result.items()[0].errorCode(), std::nullopt);
    EXPECT_EQ(timesOf(path("a.txt")).modification, target.modification);

    EXPECT_TRUE(result.items()[0].undoEligible());
    const auto undone = runtime->undo(projection.request.requestID());
    // The envelope succeeds and the item is committed, yet the recovery action and the item's
    // error code still report the creation time. A caller that looks at the state alone would miss
    // that.
    EXPECT_EQ(undone.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(undone.recoveryAction(), std::string(AttributeUndoHandlerV1::creationNotRestorable));
    ASSERT_EQ(undone.items().size(), 1u);
    EXPECT_EQ(undone.items()[0].state(), ResultItemStateV1::committed);
    EXPECT_EQ(undone.items()[0].errorCode(), "attribute.undo.unsupported");
    EXPECT_EQ(timesOf(path("a.txt")), original);
}

// Here the writes themselves succeed but land a second late, so the mismatch comes to light when
// the times are verified. Such an item gets an error code, is not offered for undo and has no
// snapshot in the store.
TEST_F(AttributePartialUndo, VerificationFailureIsReportedAndNotUndoable) {
    file("a.txt");
    file("c.txt");
    writer->fail("c.txt", AttributeTimestampKind::modification, ScriptedWriter::Fault::drift);
    writer->fail("c.txt", AttributeTimestampKind::access, ScriptedWriter::Fault::drift);
    const auto [projection, result] = run({"a.txt", "c.txt"});
    ASSERT_EQ(result.items().size(), 2u);
    EXPECT_EQ(result.items()[1].errorCode(), "attribute.verify.verification-failed");
    EXPECT_FALSE(result.items()[1].undoEligible());
    EXPECT_FALSE(store->undoSnapshot(projection.request.requestID(), "c.txt"));
}

// One refused timestamp during undo must cost neither the other item nor the other timestamp of
// the same item.
TEST_F(AttributePartialUndo, UndoFailuresAreItemResultsAndTheWalkGoesOn) {
    file("a.txt");
    file("b.txt");
    // No fault is listed yet, so both files are fully written and both can be undone.
    const auto [projection, result] = run({"a.txt", "b.txt"});
    ASSERT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    // Restoring a's access time is refused; b is restored all the same.
    writer->fail("a.txt", AttributeTimestampKind::access, ScriptedWriter::Fault::refuse);
    const auto undone = runtime->undo(projection.request.requestID());
    EXPECT_EQ(undone.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(undone.recoveryAction(), "attribute-undo-failed");
    ASSERT_EQ(undone.items().size(), 2u);
    // Index 1 is a.txt, because undo reports b.txt first.
    EXPECT_EQ(undone.items()[1].errorCode(), "attribute.undo.permission-denied");
    EXPECT_EQ(timesOf(path("b.txt")), original);
    EXPECT_EQ(timesOf(path("a.txt")).modification, original.modification) << "every timestamp is attempted";
}

// A batch asks the volume of its folder once, not once per item; the next batch asks afresh.
TEST_F(AttributePartialUndo, ABatchProbesTheVolumeOfItsFolderOnce) {
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const std::string& name : names) file(name);

    const auto [projection, result] = run(names);
    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    // Four items share one folder and give one probe call.
    EXPECT_EQ(probe->calls, 1);
    for (const std::string& name : names) EXPECT_EQ(timesOf(path(name)), target) << name;

    // Puts the files back, so that the second batch has the same changes to make as the first.
    for (const std::string& name : names) setTimes(path(name), original);
    const auto [again, second] = run(names);
    EXPECT_EQ(second.state(), ResultEnvelopeStateV1::succeeded);
    // One call more than before: the first batch's answer was not reused.
    EXPECT_EQ(probe->calls, 2);
}

} // namespace
} // namespace LQBatchRename
