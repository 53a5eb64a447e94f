/*
 * Runs AttributeExecutor on real files and compares what it reports with what is on disk. A test
 * makes a file with known times, takes a resource for it, seals a plan from that resource and
 * executes it; tampering comes after planning, since the executor holds the disk against what the
 * plan recorded. Probe, reader and writer are scripted ports that count their calls and let a test
 * step in before a reading or in place of a write. Outcomes are compared as short strings naming
 * the stage where a field ended, beside the diagnostics trace and the log.
 */
#include "AttributeTestSupport.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"

#include "Features/Attributes/Execution/AttributeExecutor.h"
#include "support/RequiredEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {
namespace {

using ::testing::ElementsAre;
using Kind = AttributeTimestampKind;
using Outcome = AttributeFieldOutcome;
using State = AttributeItemResultState;

// The four times differ in both seconds and nanoseconds, and their nanoseconds are not whole
// microseconds. Swapped fields or a value cut to microseconds therefore cannot pass as equal.
const AttributeTimestampValue kStartAccess = ts(1'100'000'000, 111'111'111);
const AttributeTimestampValue kStartModification = ts(1'200'000'000, 222'222'222);
const AttributeTimestampValue kTargetAccess = ts(1'700'000'000, 987'654'321);
// The nanoseconds count forward even before 1970: this is -315'619'200 s plus 0.123456789 s, or
// about -315'619'199.877 s. Subtracting them instead would land roughly a quarter of a second off.
const AttributeTimestampValue kTargetModification = ts(-315'619'200, 123'456'789); // before 1970

// "kind:outcome@stage" per field, for comparing whole results.
std::vector<std::string> outcomes(const AttributeItemResult& result) {
    std::vector<std::string> out;
    for (const AttributeFieldResult& field : result.fields) {
        // A field refused while writing reads "access:stale-source@write"; a field without a stage
        // ends in "@-". The order is that of the result's fields, which the tests compare as well.
        out.push_back(std::string(BatchRenameCore::rawValue(field.kind)) + ":" +
                      std::string(BatchRenameCore::rawValue(field.outcome)) + "@" + field.stage.value_or("-"));
    }
    return out;
}

class AttributeExecutorTest : public ::testing::Test {
public:
    std::string makeFile(const std::string& name) {
        const std::string path = folder / name;
        writeFile(path, "content");
        // Has to follow the write, which would move the modification time off its start value.
        setDiskTimes(path, kStartAccess, kStartModification);
        return path;
    }
    // Goes straight to the execution of the plan's first item. That path does not compare the plan
    // with its digest, unlike the batch call, so a test may alter a plan and still see the item
    // handled.
    AttributeItemResult run(const AttributePlan& plan, const AuthorizedFileResource& resource,
                            AttributeRequestedScope scope = AttributeRequestedScope::file) {
        return executor.execute(plan.items.at(0), resource, plan.precision, contextFor(plan, scope));
    }
    // Holds only for objects whose times were put at the start values, by makeFile() or by
    // setDiskTimes().
    void expectUntouched(const std::string& path) {
        EXPECT_EQ(diskTimes(path).access, kStartAccess) << path;
        EXPECT_EQ(diskTimes(path).modification, kStartModification) << path;
    }

    TemporaryFolder folder;
    DiagnosticsRecorder recorder;
    ScopedAttributeLog log;
    std::shared_ptr<ScriptedCapabilityProbe> probe = std::make_shared<ScriptedCapabilityProbe>();
    std::shared_ptr<ScriptedMetadataReader> reader = std::make_shared<ScriptedMetadataReader>();
    std::shared_ptr<ScriptedTimestampWriter> writer = std::make_shared<ScriptedTimestampWriter>();
    // Declared last because members are initialised in declaration order: the executor takes the
    // three ports and the recorder's diagnostics, which must exist by then.
    AttributeExecutor executor{probe, reader, writer, recorder.diagnostics};
};

TEST_F(AttributeExecutorTest, WritesModificationAndAccessToTheNanosecondAndVerifiesThemOnce) {
    const std::string path = makeFile("a");
    // Read before the run, so that the later comparison shows the writes left the birth time
    // alone. It stays empty where the birth time cannot be read, and the comparison still holds.
    const std::optional<AttributeTimestampValue> birth = diskTimes(path).birth;
    const AuthorizedFileResource resource = resourceAt(path);
    // Access is given first, yet results, trace and writes below start with modification: the
    // sealed plan sorts its mutations by kind, and the executor follows the plan.
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::access, kTargetAccess), mutation(Kind::modification, kTargetModification)});

    const AttributeItemResult result = run(plan, resource);

    EXPECT_EQ(result.itemID, "item-0");
    EXPECT_EQ(result.state, State::succeeded);
    // Linux volumes report both times as settable under conditions (the file system decides).
    EXPECT_THAT(outcomes(result),
                ElementsAre("modification:conditional-success@verify", "access:conditional-success@verify"));
    const std::optional<GnuStat> gnu = gnuStat(path);
    ASSERT_TRUE(gnu);
    EXPECT_EQ(gnu->modification, kTargetModification);
    EXPECT_EQ(gnu->access, kTargetAccess);
    // The seconds are checked once more by themselves, since a time before 1970 must keep its
    // sign.
    EXPECT_EQ(gnu->modificationSeconds, -315'619'200);
    EXPECT_EQ(diskTimes(path).birth, birth);
    EXPECT_EQ(probe->calls(), 1);
    EXPECT_EQ(reader->calls(), 2); // before writing and once after all writes
    EXPECT_EQ(writer->calls(), 2);
    // One snapshot precedes the first write and one verification follows the last, however many
    // fields there are. Between them a started and a completed event enclose each write, so a
    // write can be matched to its field.
    EXPECT_THAT(recorder.trace(),
                ElementsAre("attribute-item-started:started", "attribute-snapshot-completed:succeeded",
                            "attribute-write-started:modification:started",
                            "attribute-write-completed:modification:succeeded",
                            "attribute-write-started:access:started", "attribute-write-completed:access:succeeded",
                            "attribute-verification-completed:succeeded", "attribute-item-completed:succeeded"));
    for (const auto& event : recorder.events()) {
        EXPECT_EQ(event.requestID(), plan.requestID);
        EXPECT_EQ(event.itemID()->rawValue(), "item-0");
        EXPECT_EQ(event.operation(), BatchRenameCore::RenameDiagnosticOperationV1::attributes);
        EXPECT_EQ(event.objectKind(), BatchRenameCore::RenameDiagnosticObjectKindV1::file);
    }
    // Diagnostics events carry the item ID, as checked above, but log lines may hold neither that
    // ID nor the path. A new log message in the executor has to keep to this.
    for (const std::string& line : log->lines()) {
        EXPECT_EQ(line.find(path), std::string::npos) << "a path reached the log: " << line;
        EXPECT_EQ(line.find("item-0"), std::string::npos) << "an item ID reached the log: " << line;
    }
}

TEST_F(AttributeExecutorTest, TheBirthTimeIsReportedUnsupportedNeverFakedNorDropped) {
    const std::string path = makeFile("a");
    const std::optional<AttributeTimestampValue> birth = diskTimes(path).birth;
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::modification, kTargetModification), mutation(Kind::creation, ts(86'400))});
    // The refusal is already settled in the plan. If the volume reported creation as settable, the
    // outcomes expected below would not apply, so the test stops here.
    ASSERT_EQ(plan.items[0].capability(Kind::creation), AttributeCapabilityDecision::unsupported);

    const AttributeItemResult result = run(plan, resource);

    // One field blocked and one written make the item partial. The blocked field keeps its place
    // in the result and leaves the other write to go ahead.
    EXPECT_EQ(result.state, State::partial);
    EXPECT_THAT(outcomes(result),
                ElementsAre("creation:unsupported@capability", "modification:conditional-success@verify"));
    EXPECT_EQ(writer->calls(), 1);
    EXPECT_EQ(diskTimes(path).birth, birth);
    EXPECT_EQ(diskTimes(path).modification, kTargetModification);
    // Lists the kinds whose write took effect, so the blocked creation time is missing from it.
    EXPECT_THAT(AttributeExecutor::writtenKinds(result), ElementsAre(Kind::modification));
    const std::vector<std::string> trace = recorder.trace();
    // Index 2 comes right after the item-started and snapshot events, so the blocked field is
    // reported before the write of the modification time begins.
    EXPECT_EQ(trace.at(2), "attribute-field-blocked:creation:blocked:attribute.capability.unsupported");
    EXPECT_EQ(trace.back(), "attribute-item-completed:partial:attribute.capability.unsupported");
    EXPECT_TRUE(log->contains("field=creation decision=unsupported"));
}

TEST_F(AttributeExecutorTest, AnObjectOutsideTheScopeIsRefusedBeforeAnyPortIsCalled) {
    const std::string file = makeFile("file");
    const std::string link = folder / "link";
    // The link target is relative and resolves in the link's own folder, so the link leads to the
    // file made above.
    ASSERT_EQ(::symlink("file", link.c_str()), 0);
    makeFolder(folder / "dir");
    struct Row {
        const char* name;
        std::string path;
        AttributeRequestedScope scope;
    };
    for (const Row& row : {Row{"a file in folder scope", file, AttributeRequestedScope::folder},
                           Row{"a folder in file scope", folder / "dir", AttributeRequestedScope::file},
                           Row{"a symbolic link in file scope", link, AttributeRequestedScope::file},
                           Row{"a symbolic link in folder scope", link, AttributeRequestedScope::folder}}) {
        // A recorder for each row keeps its trace apart from the others. The ports are shared
        // instead, so their call counts add up over the four rows and the check after the loop
        // covers them together.
        DiagnosticsRecorder events;
        AttributeExecutor isolated{probe, reader, writer, events.diagnostics};
        const AuthorizedFileResource resource = resourceAt(row.path);
        const AttributePlan plan = planFor({resource}, {mutation(Kind::modification, kTargetModification)});

        const AttributeItemResult result =
            isolated.execute(plan.items[0], resource, plan.precision, contextFor(plan, row.scope));

        // A link is refused in both scopes, although its target would fit the file scope: the link
        // itself is judged, not what it leads to.
        EXPECT_THAT(outcomes(result), ElementsAre("modification:invalid-plan@preflight")) << row.name;
        EXPECT_THAT(events.trace(), ElementsAre("attribute-item-started:started",
                                                "attribute-item-completed:failed:attribute.preflight.invalid-plan"))
            << row.name;
    }
    EXPECT_EQ(probe->calls() + reader->calls() + writer->calls(), 0);
    expectUntouched(file); // the link's target
    EXPECT_TRUE(log->contains("attribute scope mismatch"));
}

// What happened to the item between preview and execution; nothing may be written then.
struct Tamper {
    const char* name;
    // Changes the disk (or the ports) after planning; answers the resource as the access layer
    // would open it now.
    std::function<AuthorizedFileResource(AttributeExecutorTest&, const std::string& path,
                                         const AuthorizedFileResource& planned)>
        change;
    const char* expected; // "kind:outcome@stage"
};

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class AttributeExecutorRefusal : public AttributeExecutorTest, public ::testing::WithParamInterface<Tamper> {};

TEST_P(AttributeExecutorRefusal, AnItemChangedSincePreviewIsRefusedUntouched) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource planned = resourceAt(path);
    const AttributePlan plan = planFor({planned}, {mutation(Kind::modification, kTargetModification)});
    // Runs after the plan is sealed, so the plan still describes the item as it was. What comes
    // back is the resource the run gets: the planned one, or one taken anew from the changed disk.
    const AuthorizedFileResource now = GetParam().change(*this, path, planned);
    // Read after the tampering, so the later comparison asks whether the executor changed the
    // file, not whether the tampering did. Some rows move the modification time themselves.
    const DiskTimes before = diskTimes(path.c_str());

    const AttributeItemResult result = run(plan, now);

    EXPECT_THAT(outcomes(result), ElementsAre(GetParam().expected));
    EXPECT_EQ(result.state, State::failed);
    EXPECT_EQ(writer->calls(), 0);
    EXPECT_EQ(diskTimes(path).modification, before.modification);
    // The closing event ends with the failure code of the only field; "stale-source@authorize",
    // for instance, gives "attribute.authorize.stale-source".
    EXPECT_EQ(recorder.trace().back(), "attribute-item-completed:failed:" +
                                           result.fields[0].failureCode());
}

// Content and times come out as before, so a check of size and times would take the new file for
// the old one. What gives it away is its identity.
void replaceFile(const std::string& path) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    writeFile(path, "content");
    setDiskTimes(path, kStartAccess, kStartModification);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttributeExecutorRefusal,
    ::testing::Values(
        Tamper{"TimesTouchedBySomeoneElse",
               [](auto&, const std::string& path, const AuthorizedFileResource& planned) {
                   // The access time goes back to its start value, so the modification time is the
                   // one that no longer matches the plan.
                   setDiskTimes(path, kStartAccess, ts(1'500'000'000));
                   return planned;
               },
               "modification:stale-plan@snapshot"},
        Tamper{"ContentGrew",
               [](auto&, const std::string& path, const AuthorizedFileResource& planned) {
                   writeFile(path, "content and more");
                   // With the times put back, the larger size is what is left to betray the
                   // change.
                   setDiskTimes(path, kStartAccess, kStartModification);
                   return planned;
               },
               "modification:stale-plan@snapshot"},
        Tamper{"ModeChanged",
               [](auto&, const std::string& path, const AuthorizedFileResource& planned) {
                   ::chmod(path.c_str(), 0600);
                   return planned;
               },
               "modification:stale-plan@snapshot"},
        Tamper{"ReplacedBeforeItWasOpened",
               [](auto&, const std::string& path, const AuthorizedFileResource&) {
                   replaceFile(path);
                   // The resource describes the new file while the plan holds the old identity.
                   // The two disagree before the volume or the disk has to be asked, hence the
                   // authorize stage.
                   return resourceAt(path);
               },
               "modification:stale-source@authorize"},
        Tamper{"ReplacedAfterItWasOpened",
               [](auto& test, const std::string& path, const AuthorizedFileResource& planned) {
                   // The hook runs before a reading and gets its index, 0 for the first. The
                   // resource and the plan still agree at that point, so the swap shows only when
                   // the item is read. The path is captured by value because the hook outlives
                   // this call.
                   test.reader->before = [path](int call) {
                       if (call == 0) replaceFile(path);
                   };
                   return planned;
               },
               "modification:stale-source@snapshot"},
        Tamper{"VolumeBecameReadOnly",
               [](auto& test, const std::string&, const AuthorizedFileResource& planned) {
                   // The plan keeps the capabilities it was made from. A fresh answer that differs
                   // makes the plan stale, even though nothing about the file has changed.
                   test.probe->alter = [](VolumeCapabilities& c) { c.isReadOnly = true; };
                   return planned;
               },
               "modification:stale-plan@capability"},
        Tamper{"VolumeCannotBeAsked",
               [](auto& test, const std::string&, const AuthorizedFileResource& planned) {
                   // A probe that fails is no answer about the volume, so the field takes its
                   // outcome from the error: EACCES becomes permission-denied.
                   test.probe->failWith = EACCES;
                   return planned;
               },
               "modification:permission-denied@capability"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AttributeExecutorTest, AFailedProbeOrReadingCarriesItsSystemFields) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan = planFor({resource}, {mutation(Kind::access, kTargetAccess)});

    // Gone between the probe and the reading: the reader's own error.
    reader->before = [&](int call) {
        // The first run gets past the probe and loses the file just before its reading. The second
        // run, on the same resource and plan, already stops at the probe. One plan thus covers
        // both sources of the error.
        if (call == 0) ::unlink(path.c_str());
    };
    const AttributeItemResult vanished = run(plan, resource);
    ASSERT_THAT(outcomes(vanished), ElementsAre("access:stale-source@snapshot"));
    // The reader's failure has a domain of its own and a code within it, not an errno, so it must
    // not be read as a POSIX error.
    EXPECT_EQ(vanished.fields[0].systemDomain, std::string(AttributeMetadataReadError::domain));
    EXPECT_EQ(vanished.fields[0].systemCode, 1);
    EXPECT_TRUE(vanished.fields[0].systemLabel.has_value());

    // Gone before the probe: the probe's system error.
    const AttributeItemResult gone = run(plan, resource);
    ASSERT_THAT(outcomes(gone), ElementsAre("access:stale-source@capability"));
    EXPECT_EQ(gone.fields[0].systemDomain, "POSIX");
    EXPECT_EQ(gone.fields[0].systemCode, ENOENT);
    // A failed probe labels its error with the domain in front, "POSIX ENOENT", while a failed
    // write gives the bare name, as in "EPERM" for the immutable file.
    EXPECT_EQ(gone.fields[0].systemLabel, "POSIX ENOENT");
    EXPECT_EQ(writer->calls(), 0);
}

TEST_F(AttributeExecutorTest, AnImmutableFileEndsInThePermissionPathAndKeepsItsTimes) {
    const std::string path = makeFile("locked");
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    // The attribute is set before the resource and the plan are made, so the plan describes the
    // locked file and the run gets past its checks to the write. Setting it later would change the
    // item after planning.
    if (const int error = folder.makeImmutable(path); error != 0) {
        LQ_CANNOT_RUN("the immutable attribute cannot be set here: " << std::strerror(error));
    }
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::modification, kTargetModification), mutation(Kind::access, kTargetAccess)});

    const AttributeItemResult result = run(plan, resource);

    EXPECT_EQ(result.state, State::failed);
    // Linux refuses new times on an immutable file with EPERM, even to root, while reading it
    // stays allowed. The refusal therefore appears at the write, not at the probe or the snapshot.
    EXPECT_THAT(outcomes(result),
                ElementsAre("modification:permission-denied@write", "access:permission-denied@write"));
    for (const AttributeFieldResult& field : result.fields) {
        EXPECT_EQ(field.systemDomain, "POSIX");
        EXPECT_EQ(field.systemCode, EPERM);
        EXPECT_EQ(field.systemLabel, "EPERM");
    }
    expectUntouched(path);
    int failedWrites = 0;
    for (const auto& event : recorder.events()) {
        if (event.stage() != BatchRenameCore::RenameDiagnosticStageV1::attributeWriteFailed) continue;
        ++failedWrites;
        EXPECT_EQ(event.rawErrno(), EPERM);
        EXPECT_EQ(event.errorCode()->rawValue(), "attribute.write.permission-denied");
    }
    EXPECT_EQ(failedWrites, 2); // the second write is still tried after the first failed
    EXPECT_EQ(recorder.trace().back(), "attribute-item-completed:failed:attribute.write.permission-denied");
    for (const std::string& line : recorder.trace()) {
        EXPECT_EQ(line.find("verification"), std::string::npos) << "nothing was written, nothing to verify";
    }
    // The single reading is the snapshot. Since no write went through, there is no reading back.
    EXPECT_EQ(reader->calls(), 1);
}

// A write whose effect is not what was asked, staged through the writer port.
struct Misbehaviour {
    const char* name;
    // Gets the mutation, the held item and the real writer, so a row can pass on a changed
    // mutation, write something extra, or write nothing.
    ScriptedTimestampWriter::Write write;
    const char* expected;      // the modification field
    const char* logFragment;   // what the log must explain
};

class AttributeExecutorVerification : public AttributeExecutorTest,
                                      public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(AttributeExecutorVerification, JudgesWhatTheWriteDidFromOneReadingBack) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan = planFor({resource}, {mutation(Kind::modification, kTargetModification)});
    // Replaces the write for this run. The executor sees a call that returned normally and can
    // learn what it did only by reading the item again.
    writer->instead = GetParam().write;

    const AttributeItemResult result = run(plan, resource);

    EXPECT_THAT(outcomes(result), ElementsAre(GetParam().expected));
    // One snapshot and one reading back, also when the reading back fails: it is not tried again.
    EXPECT_EQ(reader->calls(), 2);
    EXPECT_TRUE(log->contains(GetParam().logFragment)) << ::testing::PrintToString(log->lines());
    const bool verified = isSuccessful(result.fields[0].outcome);
    // The last event closes the item, so the one before it is the verification. It reports success
    // for conditional-success too, as that outcome counts as successful.
    EXPECT_EQ(recorder.trace().at(recorder.trace().size() - 2),
              verified ? "attribute-verification-completed:succeeded"
                       : "attribute-verification-completed:failed:attribute-verification-failed");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttributeExecutorVerification,
    ::testing::Values(
        Misbehaviour{"LandedOneSecondOff",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         // The difference is expected minus observed: one second too late gives
                         // -1'000'000'000 ns. Its size is far above the tolerance of 2'000'000 ns,
                         // so the field fails.
                         real.write(mutation(m.kind, ts(m.value.secondsSince1970 + 1, m.value.nanoseconds)), r);
                     },
                     "modification:verification-failed@verify",
                     "field=modification difference_ns=-1000000000 expected_present=true observed_present=true "
                     "tolerance_ns=2000000"},
        Misbehaviour{"ReturnedButDidNothing", [](auto&, auto&, auto&) {}, "modification:verification-failed@verify",
                     "attribute verify target mismatch"},
        Misbehaviour{"AlsoMovedTheAccessTime",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         real.write(m, r);
                         // The plan asks for the modification time alone, so the access time has
                         // to stay as the snapshot read it. The target itself landed, which is why
                         // the outcome is metadata-changed and not verification-failed.
                         real.write(mutation(Kind::access, ts(5)), r);
                     },
                     "modification:metadata-changed@verify", "field=access"},
        Misbehaviour{"MovedTheAccessTimeOntoTheValueJustWritten",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         real.write(m, r);
                         // The access time moves here as well, but onto the very value just
                         // written to the other field. The executor accepts that as coalesced
                         // times and logs it, where the unrelated value of the row above is
                         // refused.
                         real.write(mutation(Kind::access, m.value), r);
                     },
                     "modification:conditional-success@verify", "coalesced=true"},
        Misbehaviour{"ChangedTheMode",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         real.write(m, r);
                         ::chmod(r.resource().url.c_str(), 0600);
                     },
                     "modification:metadata-changed@verify", "diff=mode_changed"},
        Misbehaviour{"ItemVanishedBeforeTheReadBack",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         // The write succeeded, but there is nothing left to confirm it with. The
                         // field ends as stale-source, not as a success on the strength of the
                         // write call.
                         real.write(m, r);
                         ::unlink(r.resource().url.c_str());
                     },
                     "modification:stale-source@verify", "attribute verify read failed"},
        Misbehaviour{"ItemReplacedBeforeTheReadBack",
                     [](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                        const AttributeTimestampWriting& real) {
                         real.write(m, r);
                         replaceFile(r.resource().url);
                         // The new file is given the target time, so comparing times alone would
                         // confirm the write. The identity check is what refuses it.
                         setDiskTimes(r.resource().url, kStartAccess, m.value);
                     },
                     "modification:stale-source@verify", "attribute verify identity changed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Some fields written, then a failure: the item is partial and says which times did change.
struct WriteFailure {
    const char* name;
    // Kept as a function so that the error is thrown from inside the writer, in the executor's own
    // call.
    std::function<void()> raise;
    const char* expected; // the access field
    std::optional<std::string> systemDomain;
    // Separate from the domain because a failure can have one without the other: a
    // std::runtime_error gives its type name as domain but has no errno to report.
    std::optional<std::int32_t> rawErrno;
};

class AttributeExecutorPartial : public AttributeExecutorTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(AttributeExecutorPartial, AFailedWriteLeavesTheItemPartialAndTheEarlierWriteStanding) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::modification, kTargetModification), mutation(Kind::access, kTargetAccess)});
    writer->instead = [&](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                          const AttributeTimestampWriting& real) {
        // Modification comes first in the sealed plan, so it is written before this throws. The
        // throw comes ahead of the real write, which leaves the access time on disk as it was.
        if (m.kind == Kind::access) GetParam().raise();
        real.write(m, r);
    };

    const AttributeItemResult result = run(plan, resource);

    EXPECT_EQ(result.state, State::partial);
    EXPECT_THAT(outcomes(result), ElementsAre("modification:conditional-success@verify", GetParam().expected));
    EXPECT_EQ(result.fields[1].systemDomain, GetParam().systemDomain);
    // The system fields come as a pair: a code is present exactly when there is a domain. A
    // refusal without a system call has neither.
    EXPECT_EQ(result.fields[1].systemCode.has_value(), GetParam().systemDomain.has_value());
    EXPECT_THAT(AttributeExecutor::writtenKinds(result), ElementsAre(Kind::modification));
    // Nothing is rolled back: the modification time stays written, the access time as it was.
    EXPECT_EQ(diskTimes(path).modification, kTargetModification);
    EXPECT_EQ(diskTimes(path).access, kStartAccess);
    // Stays empty if the failed write reports no errno, which is what two of the rows expect. One
    // write fails in this test, so there is a single event to take it from.
    std::optional<std::int32_t> eventErrno;
    for (const auto& event : recorder.events()) {
        if (event.stage() == BatchRenameCore::RenameDiagnosticStageV1::attributeWriteFailed) eventErrno = event.rawErrno();
    }
    EXPECT_EQ(eventErrno, GetParam().rawErrno);
    // A partial item closes with the code of its failed field; the field that succeeded adds
    // nothing to the event.
    EXPECT_EQ(recorder.trace().back(), "attribute-item-completed:partial:" + result.fields[1].failureCode());
}

// The rows go from a classified error to one the executor knows nothing about. EIO becomes
// effect-failed and EACCES permission-denied, whether wrapped or plain. An unknown exception must
// not escape either: it ends the field as effect-failed with the item still reported.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributeExecutorPartial,
    ::testing::Values(
        WriteFailure{"ClassifiedSystemFailure",
                     [] { throw LinuxAttributeTimestampWriter::classifiedWriteError(EIO); },
                     "access:effect-failed@write", "POSIX", EIO},
        WriteFailure{"RefusedWithoutASystemCall",
                     [] { throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::unsupported); },
                     "access:unsupported@write", std::nullopt, std::nullopt},
        WriteFailure{"PlainSystemError",
                     [] { throw std::system_error(EACCES, std::system_category(), "write"); },
                     "access:permission-denied@write", "POSIX", EACCES},
        WriteFailure{"AnyOtherError", [] { throw std::runtime_error("surprise"); }, "access:effect-failed@write",
                     "std::runtime_error", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AttributeExecutorTest, EachDecisionOfThePlanIsActedOn) {
    struct Row {
        const char* name;
        std::optional<AttributeCapabilityDecision> decision; // absent: no capability entry at all
        const char* expected;
        std::optional<std::string> blockedCode;
    };
    // A supported decision gives success and a conditional one conditional-success for the very
    // same write, so the wording of the outcome comes from the plan. The remaining rows must not
    // write. Read-only and unsupported share an outcome and differ in their code.
    const std::vector<Row> rows = {
        {"supported", AttributeCapabilityDecision::supported, "modification:success@verify", std::nullopt},
        {"conditional", AttributeCapabilityDecision::conditional, "modification:conditional-success@verify",
         std::nullopt},
        {"unknown", AttributeCapabilityDecision::unknown, "modification:unknown-capability@capability",
         "attribute.capability.unknown"},
        {"read-only", AttributeCapabilityDecision::readOnly, "modification:unsupported@capability",
         "attribute.capability.read-only"},
        {"unsupported", AttributeCapabilityDecision::unsupported, "modification:unsupported@capability",
         "attribute.capability.unsupported"},
        {"missing", std::nullopt, "modification:invalid-plan@capability", "attribute.capability.invalid-plan"},
    };
    for (const Row& row : rows) {
        const std::string path = makeFile(row.name);
        const AuthorizedFileResource resource = resourceAt(path);
        AttributePlan plan = planFor({resource}, {mutation(Kind::modification, kTargetModification)});
        // Changes the plan after it was sealed, which works because run by item the digest is not
        // compared. With one mutation the item has one capability entry, so index 0 is the right
        // one.
        if (row.decision) plan.items[0].capabilities[0].decision = *row.decision;
        else plan.items[0].capabilities.clear();
        DiagnosticsRecorder events;
        AttributeExecutor isolated{probe, reader, writer, events.diagnostics};

        const AttributeItemResult result =
            isolated.execute(plan.items[0], resource, plan.precision, contextFor(plan));

        EXPECT_THAT(outcomes(result), ElementsAre(row.expected)) << row.name;
        const std::vector<std::string> trace = events.trace();
        if (row.blockedCode) {
            EXPECT_EQ(trace.at(2), "attribute-field-blocked:modification:blocked:" + *row.blockedCode) << row.name;
            EXPECT_EQ(trace.size(), 4u) << row.name; // started, snapshot, blocked, completed
            // A blocked field must leave the disk alone; the rows without a code are checked for
            // the opposite, that the target time did arrive.
            EXPECT_EQ(diskTimes(path).modification, kStartModification) << row.name;
        } else {
            EXPECT_EQ(diskTimes(path).modification, kTargetModification) << row.name;
        }
    }
}

// The volume decides which dates it can hold; one it cannot is caught by reading back.
TEST_F(AttributeExecutorTest, AFarFutureDateIsKeptWhereTheVolumeCanHoldItAndReportedWhereNot) {
    LQ_REQUIRE_ROOT("mounting needs root");
    // Within the 64-bit seconds of tmpfs, but beyond ext4, whose widest timestamps end in the year
    // 2446. One target therefore gives both results.
    const AttributeTimestampValue year3000 = ts(32'503'680'000, 500);
    makeFolder(folder / "tmpfs");
    makeFolder(folder / "ext4");
    struct Row {
        const char* name;
        std::string mountError;
        std::string path;
        const char* expected;
    };
    // The volumes are mounted while this list is built; an empty mountError means the mount
    // worked. The files are created later, in the loop, since a file made before the mount would
    // be hidden beneath it.
    const std::vector<Row> rows = {
        {"tmpfs", folder.mountTmpfs(folder / "tmpfs"), folder / "tmpfs/f", "modification:conditional-success@verify"},
        {"ext4", folder.mountExt4Image(folder / "image", folder / "ext4"), folder / "ext4/f",
         "modification:verification-failed@verify"},
    };
    std::string rowsNotRun; // a row whose volume cannot be mounted here does not run, and says so below
    for (const Row& row : rows) {
        if (!row.mountError.empty()) {
            rowsNotRun += std::string(rowsNotRun.empty() ? "" : "; ") + row.name + " row: " + row.mountError;
            continue;
        }
        writeFile(row.path);
        const AuthorizedFileResource resource = resourceAt(row.path);
        const AttributePlan plan = planFor({resource}, {mutation(Kind::modification, year3000)});

        const AttributeItemResult result = run(plan, resource);

        // On ext4 the write call itself reports no error, so the outcome comes from the verify
        // stage: the stored time is too far from the target.
        EXPECT_THAT(outcomes(result), ElementsAre(row.expected)) << row.name;
        const std::optional<GnuStat> gnu = gnuStat(row.path);
        ASSERT_TRUE(gnu);
        if (isSuccessful(result.fields[0].outcome)) EXPECT_EQ(gnu->modification, year3000) << row.name;
        else EXPECT_LT(gnu->modificationSeconds, year3000.secondsSince1970) << row.name; // clamped by the volume
    }
    // Checked after the loop, so one volume that cannot be mounted does not keep the other row
    // from running.
    LQ_REQUIRE(rowsNotRun.empty(), rowsNotRun);
}

TEST_F(AttributeExecutorTest, ABatchRunsEveryItemInPlanOrder) {
    const std::string a = makeFile("a");
    const std::string b = makeFile("b");
    const AuthorizedFileResource ra = resourceAt(a);
    const AuthorizedFileResource rb = resourceAt(b);
    const AttributePlan plan = planFor({ra, rb}, {mutation(Kind::modification, kTargetModification)});

    // Resources are looked up by grant ID, not by position, so the map's order does not matter.
    // The results follow the plan's items.
    const AttributeBatchResult all = executor.execute(plan, {{ra.grantID, ra}, {rb.grantID, rb}});

    EXPECT_EQ(all.state, AttributeBatchResultState::succeeded);
    EXPECT_EQ(all.requestID, plan.requestID);
    EXPECT_EQ(all.planDigest, plan.planDigest);
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.items[0].itemID, "item-0");
    EXPECT_EQ(all.items[1].itemID, "item-1");
    EXPECT_EQ(diskTimes(b).modification, kTargetModification);
    EXPECT_TRUE(log->contains("attribute execute started request=" + plan.requestID.uuidString() +
                              " items=2 scope=file fields=modification"));
    EXPECT_TRUE(log->contains("state=succeeded succeeded=2 partial=0 failed=0 failedFields="));

    // The same plan again with the first resource only: the times are already at their targets,
    // which the pre-write check accepts; the second item has nothing to be opened with.
    const AttributeBatchResult half = executor.execute(plan, {{ra.grantID, ra}});
    // One item succeeded and one failed, which makes the batch partial. An item without a resource
    // still gets its own result.
    EXPECT_EQ(half.state, AttributeBatchResultState::partial);
    EXPECT_EQ(half.items[0].state, State::succeeded);
    EXPECT_THAT(outcomes(half.items[1]), ElementsAre("modification:stale-source@authorize"));
    EXPECT_TRUE(log->contains("attribute item missing resource"));
    EXPECT_TRUE(log->contains("failedFields=attribute.authorize.stale-source"));
}

TEST_F(AttributeExecutorTest, AnAlteredPlanIsRejectedWithoutTouchingAnything) {
    const std::string a = makeFile("a");
    const AuthorizedFileResource ra = resourceAt(a);
    AttributePlan plan = planFor({ra}, {mutation(Kind::modification, kTargetModification)});
    plan.items[0].mutations[0].value = ts(0); // no longer what the digest seals

    const AttributeBatchResult result = executor.execute(plan, {{ra.grantID, ra}});

    EXPECT_EQ(result.state, AttributeBatchResultState::rejected);
    // A rejected batch still answers for its item: the field is marked invalid-plan and the item
    // has its started and completed events. A caller can therefore rely on a result even though no
    // port was called.
    EXPECT_THAT(outcomes(result.items.at(0)), ElementsAre("modification:invalid-plan@preflight"));
    EXPECT_EQ(probe->calls() + reader->calls() + writer->calls(), 0);
    expectUntouched(a);
    EXPECT_TRUE(log->contains("attribute execute rejected invalid plan request=" + plan.requestID.uuidString() +
                              " items=1"));
    EXPECT_FALSE(log->contains("attribute execute finished"));
    EXPECT_THAT(recorder.trace(), ElementsAre("attribute-item-started:started",
                                              "attribute-item-completed:failed:attribute.preflight.invalid-plan"));
}

TEST_F(AttributeExecutorTest, ABatchWithoutContextTargetsFilesAndAFolderContextTargetsFolders) {
    makeFolder(folder / "dir");
    setDiskTimes(folder / "dir", kStartAccess, kStartModification);
    const AuthorizedFileResource dir = resourceAt(folder / "dir");
    const AttributePlan plan = planFor({dir}, {mutation(Kind::access, kTargetAccess)});

    // Without a context the batch works in file scope. The planned folder falls outside it and is
    // refused at preflight, before its times could change.
    const AttributeBatchResult fileScope = executor.execute(plan, {{dir.grantID, dir}});
    EXPECT_EQ(fileScope.state, AttributeBatchResultState::failed);
    EXPECT_THAT(outcomes(fileScope.items.at(0)), ElementsAre("access:invalid-plan@preflight"));
    expectUntouched(folder / "dir");

    // The same plan and resource with a folder context go through, so the scope alone decided the
    // refusal above.
    const AttributeBatchResult folderScope =
        executor.execute(plan, {{dir.grantID, dir}}, contextFor(plan, AttributeRequestedScope::folder));
    EXPECT_EQ(folderScope.state, AttributeBatchResultState::succeeded);
    EXPECT_EQ(diskTimes(folder / "dir").access, kTargetAccess);
    EXPECT_EQ(diskTimes(folder / "dir").modification, kStartModification);
}

// The item's folder is replaced by another folder holding an entry of the same name, between the
// check and the write or between the write and the reading back. Before the write: the write is
// refused, and neither that entry nor the planned item changes. Before the reading back: the
// verification refuses what it cannot read at the planned place, and the other entry stays as it was.
TEST_F(AttributeExecutorTest, AFolderSwappedOnThePathAfterTheCheckChangesNoOtherFile) {
    struct Row {
        // Names the case in SCOPED_TRACE, so that a failed check inside the two loops tells which
        // swap and which moment it belongs to.
        const char* name;
        // Puts `other` where `planned` was; `planned` itself moves to `moved`.
        std::function<void(const std::string& planned, const std::string& moved, const std::string& other)> swap;
        const char* otherEndsAt; // where the other folder's "a.txt" is after the swap
    };
    const std::vector<Row> rows = {
        {"a link to another folder",
         [](const std::string& planned, const std::string& moved, const std::string& other) {
             // The planned folder moves aside first, which frees its name for the link. Its file
             // stays reachable under the new name, so the test can still check its times there.
             ASSERT_EQ(::rename(planned.c_str(), moved.c_str()), 0);
             ASSERT_EQ(::symlink(other.c_str(), planned.c_str()), 0);
         },
         "/elsewhere/a.txt"},
        {"another folder moved in",
         [](const std::string& planned, const std::string& moved, const std::string& other) {
             ASSERT_EQ(::rename(planned.c_str(), moved.c_str()), 0);
             ASSERT_EQ(::rename(other.c_str(), planned.c_str()), 0);
         },
         "/dir/a.txt"},
    };
    // Numbers a folder of its own for each of the four runs, since a swap leaves its folders
    // renamed or replaced.
    int index = 0;
    for (const bool afterTheWrite : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (afterTheWrite ? ", after the write" : ", before the write"));
            const std::string base = "case" + std::to_string(index++);
            makeFolder(folder / base);
            makeFolder(folder / (base + "/dir"));
            makeFolder(folder / (base + "/elsewhere"));
            const std::string planned = makeFile(base + "/dir/a.txt");
            makeFile(base + "/elsewhere/a.txt");
            const AuthorizedFileResource resource = resourceAt(planned);
            const AttributePlan plan = planFor({resource}, {mutation(Kind::modification, kTargetModification)});

            // Local to the run because the function below captures this iteration's variables by
            // reference. Set on the fixture's writer, it would outlive them.
            auto localWriter = std::make_shared<ScriptedTimestampWriter>();
            localWriter->instead = [&](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                                       const AttributeTimestampWriting& real) {
                const auto swap = [&] {
                    row.swap(folder / (base + "/dir"), folder / (base + "/dir.moved"), folder / (base + "/elsewhere"));
                };
                // By now the executor has checked the item and holds it. Swapping ahead of the
                // real write tests the writer's own path check; swapping after it tests the check
                // made before the reading back.
                if (!afterTheWrite) swap();
                real.write(m, r);
                if (afterTheWrite) swap();
            };
            const AttributeExecutor swapping(probe, reader, localWriter, recorder.diagnostics);
            const AttributeItemResult result =
                swapping.execute(plan.items.at(0), resource, plan.precision, contextFor(plan));

            // After a late swap the item counts as failed although its time was written: a write
            // that could not be verified is not reported as a success.
            EXPECT_EQ(result.state, State::failed);
            EXPECT_THAT(outcomes(result), ElementsAre(afterTheWrite ? "modification:stale-source@verify"
                                                                    : "modification:stale-source@write"));
            expectUntouched(folder / (base + row.otherEndsAt));
            // The late swap comes after the real write, so the planned file carries the target
            // time, now under the moved folder. With the early swap the write was refused and the
            // file keeps its start times.
            if (afterTheWrite) EXPECT_EQ(diskTimes(folder / (base + "/dir.moved/a.txt")).modification, kTargetModification);
            else expectUntouched(folder / (base + "/dir.moved/a.txt"));
        }
    }
}

// Another object put at the item's name after the reading is refused at every write, and neither
// it nor the planned item (moved aside) changes.
TEST_F(AttributeExecutorTest, AnObjectSwappedInAtTheItemsNameAfterTheCheckIsNeverWritten) {
    const std::string planned = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(planned);
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::modification, kTargetModification), mutation(Kind::access, kTargetAccess)});
    // Before the first write: the planned file moves aside and a new one takes its name.
    writer->instead = [&](const AttributeTimestampMutation& m, AttributeHeldItem& r,
                          const AttributeTimestampWriting& real) {
        // The swap happens at the first write only. Without this condition the second write would
        // rename the new file over the planned one moved aside, and the check on that file would
        // be lost.
        if (!exists(planned + ".moved")) {
            ASSERT_EQ(::rename(planned.c_str(), (planned + ".moved").c_str()), 0);
            // Gives the new file the same start times, so expectUntouched() can check both it and
            // the planned one.
            makeFile("a");
        }
        real.write(m, r);
    };

    const AttributeItemResult result = run(plan, resource);

    // The second field is tried and refused by itself: the path is checked before each write, not
    // once for the item.
    EXPECT_THAT(outcomes(result), ElementsAre("modification:stale-source@write", "access:stale-source@write"));
    expectUntouched(planned);
    expectUntouched(planned + ".moved");
}

// One pass over an item opens its folder and the item once and reads the item's status and
// identity once; each write only checks, with one status reading, that the item's path still leads
// to what is held, and the reading back that the folder's path does.
TEST_F(AttributeExecutorTest, OnePassOpensTheItemOnceAndReadsItsIdentityOnce) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan =
        planFor({resource}, {mutation(Kind::modification, kTargetModification), mutation(Kind::access, kTargetAccess)});
    FakeFileSystemCalls calls;
    const auto identities = std::make_shared<FakeFileIdentityReader>();
    // Reader and writer share the same calls and the same identity reader, so the counts cover the
    // whole pass and a repeated opening in either would show.
    const AttributeExecutor counted(probe, std::make_shared<LinuxAttributeMetadataReader>(identities, calls),
                                    std::make_shared<LinuxAttributeTimestampWriter>(calls, identities),
                                    recorder.diagnostics);

    const AttributeItemResult result = counted.execute(plan.items[0], resource, plan.precision, contextFor(plan));

    EXPECT_THAT(outcomes(result),
                ElementsAre("modification:conditional-success@verify", "access:conditional-success@verify"));
    EXPECT_EQ(identities->calls(), 1);
    const std::vector<std::string> log = calls.log();
    const auto count = [&](std::string_view operation) { return std::count(log.begin(), log.end(), operation); };
    // These calls resolve no path in one step, so the folder is walked from "/" one component at a
    // time: "/" and each folder under it (one per "/" of the item's path), then the item in its folder.
    EXPECT_EQ(count("openAt"), std::count(path.begin(), path.end(), '/') + 1);
    // As many closings as openings, so the walk leaves no descriptor open.
    EXPECT_EQ(count("close"), count("openAt"));
    EXPECT_EQ(count("setTimesAt"), 2);
    // The item's status once, from its descriptor, for its numbers, its identity and the reading
    // before the writes.
    EXPECT_EQ(count("statxAt"), 1);
    // The folder when opened; then the item's path before each write, and the folder's path before
    // the reading back (which reads the name's status itself).
    EXPECT_EQ(count("statAt"), 1 + 2 + 1);
}

// Handed the item the access check opened, the pass holds that descriptor: it opens only the
// folder, reads no identity, and one status reading of the item's entry in the folder both shows
// that the entry is still that item and serves the reading before the writes.
TEST_F(AttributeExecutorTest, APassHoldsTheItemTheAccessCheckOpenedAndReadsNoIdentityAgain) {
    const std::string path = makeFile("a");
    // Taken together with its open descriptor, unlike the plain resource of the test above; that
    // is the whole difference between the two setups.
    const OpenedResource handed = openedResourceAt(path);
    const AttributePlan plan = planFor({handed.resource},
                                       {mutation(Kind::modification, kTargetModification), mutation(Kind::access, kTargetAccess)});
    FakeFileSystemCalls calls;
    const auto identities = std::make_shared<FakeFileIdentityReader>();
    const AttributeExecutor counted(probe, std::make_shared<LinuxAttributeMetadataReader>(identities, calls),
                                    std::make_shared<LinuxAttributeTimestampWriter>(calls, identities),
                                    recorder.diagnostics);

    const AttributeItemResult result = counted.execute(plan.items[0], handed.resource, plan.precision, contextFor(plan));

    EXPECT_THAT(outcomes(result),
                ElementsAre("modification:conditional-success@verify", "access:conditional-success@verify"));
    // The counts below would say little if the writes had gone nowhere, so the times are read from
    // the disk first.
    EXPECT_EQ(diskTimes(path).modification, kTargetModification);
    EXPECT_EQ(diskTimes(path).access, kTargetAccess);
    EXPECT_EQ(identities->calls(), 0);
    const std::vector<std::string> log = calls.log();
    const auto count = [&](std::string_view operation) { return std::count(log.begin(), log.end(), operation); };
    // The folder only, walked from "/" as above: the item is not opened again.
    EXPECT_EQ(count("openAt"), std::count(path.begin(), path.end(), '/'));
    // The pass closes just what it opened, so the descriptor handed in is not closed by it.
    EXPECT_EQ(count("close"), count("openAt"));
    EXPECT_EQ(count("setTimesAt"), 2);
    EXPECT_EQ(count("statxAt"), 1);
    EXPECT_EQ(count("statAt"), 1 + 2 + 1);
}

TEST_F(AttributeExecutorTest, TheLinuxExecutorWritesThroughTheSystemPorts) {
    const std::string path = makeFile("a");
    const AuthorizedFileResource resource = resourceAt(path);
    const AttributePlan plan = planFor({resource}, {mutation(Kind::modification, kTargetModification)});

    // Built by the factory with the system calls in place of the scripted ports, so this run
    // covers how makeLinux puts the executor together. There are no call counts to check, only the
    // outcome and the disk.
    const std::unique_ptr<AttributeExecutor> onDisk = AttributeExecutor::makeLinux(recorder.diagnostics, Infrastructure::LinuxFileSystemCalls::shared());
    const AttributeItemResult result = onDisk->execute(plan.items[0], resource, plan.precision, contextFor(plan));

    EXPECT_THAT(outcomes(result), ElementsAre("modification:conditional-success@verify"));
    EXPECT_EQ(diskTimes(path).modification, kTargetModification);
}

} // namespace
} // namespace LQBatchRename::Infrastructure::Testing
