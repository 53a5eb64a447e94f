/*
 * Checks the operation trace from three sides: the events a trace emits, the failure code picked
 * for an exception, and the log line an event turns into. Scenario tables drive a trace over a
 * clock the test controls, collect its events through a recorder and compare them as short
 * summaries. A trace has to be started before other calls count, its copies share one state, and
 * the first finish closes it. The classifier rows throw an exception and compare the code chosen
 * for it at a given stage. The renderer tests install a recording sink and read back what was
 * logged.
 */
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

using namespace LQBatchRename;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
using Infrastructure::ExtractionOutputFormat;
using Stage = ExtractionOperationStageV1;
using Outcome = ExtractionOperationOutcomeV1;
using Code = ExtractionOperationFailureCodeV1;

namespace {

// The renderer test expects this same upper-case text in the log line, so changing the literal
// means changing that string too.
const auto kOperationID = *BatchRenameCore::UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// The callback captures this, so a recorder must stay at one address and outlive every trace built
// on its diagnostics. The mutex member helps here, because it makes the struct neither copyable
// nor movable.
struct Recorder {
    std::mutex mutex;
    std::vector<ExtractionOperationEventV1> events;
    ExtractionOperationDiagnosticsV1 diagnostics() {
        return ExtractionOperationDiagnosticsV1([this](const ExtractionOperationEventV1& event) {
            // Copies of a trace can emit from several threads at once, and an unguarded push_back
            // would be a data race. The tests read events without the lock, which works because
            // they read after the calls return or after the threads are joined.
            std::scoped_lock lock(mutex);
            events.push_back(event);
        });
    }
};

// A trace over virtual time: the clock answers `now`, in nanoseconds.
struct TraceFixture {
    // Member order matters: the initializer of trace calls recorder.diagnostics() and hands over a
    // clock that reads now, so both must be constructed before trace and destroyed after it.
    Recorder recorder;
    std::uint64_t now = 5'000'000'000;
    ExtractionOperationTraceV1 trace{kOperationID, ExtractionOperationSourceKindV1::file, 3, ExtractionOutputFormat::xlsx,
                                     recorder.diagnostics(), [this] { return now; }};
};

// The part of an event the scenario table compares. Duration, item count and source kind are left
// out and are checked by the duration test instead. The defaulted comparison covers all four
// members, so a new member joins every expectation.
struct Brief {
    Stage stage;
    Outcome outcome;
    bool persisted;
    std::optional<Code> code;
    friend bool operator==(const Brief&, const Brief&) = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print a mismatch, for
// example a failed stage as stage/outcome/not-persisted/code. An absent code prints as none.
std::ostream& operator<<(std::ostream& out, const Brief& b) {
    return out << BatchRenameCore::rawValue(b.stage) << "/" << BatchRenameCore::rawValue(b.outcome) << "/"
               << (b.persisted ? "persisted" : "not-persisted") << "/"
               << (b.code ? BatchRenameCore::rawValue(*b.code) : std::string_view{"none"});
}

std::vector<Brief> briefs(const std::vector<ExtractionOperationEventV1>& events) {
    std::vector<Brief> out;
    for (const auto& e : events) out.push_back({e.stage, e.outcome, e.persisted, e.failureCode});
    return out;
}

// The scenarios vary only the openability; each passes owned as true.
DocumentResult result(bool owned, DocumentOpenability openability) {
    return DocumentResult{1, "out", owned, std::string(64, '0'), openability};
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold
// only letters, digits or underscores. The trace arrives by const reference, so the recording
// calls have to be const members.
struct Scenario {
    const char* name;
    std::function<void(const ExtractionOperationTraceV1&)> drive;
    std::vector<Brief> expected;
};

class TraceScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(TraceScenarios, EmitsTheseEvents) {
    TraceFixture f;
    GetParam().drive(f.trace);
    // Comparing whole vectors means a missing, extra or reordered event fails the scenario, not
    // just a wrong one.
    EXPECT_EQ(briefs(f.recorder.events), GetParam().expected);
}

// Each expected list in the table begins with this event, because a trace emits nothing until it
// is started.
const Brief kStarted{Stage::operation, Outcome::started, false, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, TraceScenarios,
    ::testing::Values(
        Scenario{"NothingBeforeStartThenStart",
                 [](const auto& t) {
                     // Calls before start leave no event and no lasting effect. In particular the
                     // early finish does not close the trace, or the start that follows would be
                     // dropped and the list would be empty.
                     t.recordSucceeded(Stage::planning);
                     t.recordFailure(Stage::encoding, Code::encodingFailed);
                     t.markPersisted();
                     t.finish(Code::writeFailed);
                     t.start();
                 },
                 {kStarted}},
        Scenario{"StartOnce", [](const auto& t) { t.start(); t.start(); }, {kStarted}},
        Scenario{"TerminalCarriesFirstFailureCode",
                 [](const auto& t) {
                     t.start();
                     // Two failures are recorded and finish brings a third code. Each failure gets
                     // its own event, but the terminal event repeats the first one,
                     // unauthorizedTarget, so neither the later encodingFailed nor the argument of
                     // finish replaces the original cause.
                     t.recordFailure(Stage::authorization, Code::unauthorizedTarget);
                     t.recordFailure(Stage::encoding, Code::encodingFailed);
                     t.finish(Code::unclassifiedFailure);
                 },
                 {kStarted,
                  {Stage::authorization, Outcome::failed, false, Code::unauthorizedTarget},
                  {Stage::encoding, Outcome::failed, false, Code::encodingFailed},
                  {Stage::terminal, Outcome::failed, false, Code::unauthorizedTarget}}},
        Scenario{"PersistedFailureIsUnverified",
                 [](const auto& t) {
                     t.start();
                     t.recordStarted(Stage::persistenceCommit);
                     // The mark falls between the two stage calls, so the started event still says
                     // not persisted and the succeeded event says persisted. It also changes the
                     // ending: finishing with an error after the mark gives persistedButUnverified
                     // instead of failed. No failure was recorded earlier, so the terminal code is
                     // the argument, writeFailed.
                     t.markPersisted();
                     t.recordSucceeded(Stage::persistenceCommit);
                     t.finish(Code::writeFailed);
                 },
                 {kStarted,
                  {Stage::persistenceCommit, Outcome::started, false, std::nullopt},
                  {Stage::persistenceCommit, Outcome::succeeded, true, std::nullopt},
                  {Stage::terminal, Outcome::persistedButUnverified, true, Code::writeFailed}}},
        Scenario{"ValidatedResultSucceeds",
                 [](const auto& t) {
                     t.start();
                     // The terminal event says persisted although markPersisted was not called;
                     // the result given to finish is enough.
                     t.finish(result(true, DocumentOpenability::reopenValidated));
                 },
                 {kStarted, {Stage::terminal, Outcome::succeeded, true, std::nullopt}}},
        Scenario{"UncheckedResultIsUnverified",
                 [](const auto& t) {
                     t.start();
                     // With no earlier failure to repeat, an unchecked result supplies its own
                     // code, reopenNotChecked.
                     t.finish(result(true, DocumentOpenability::notChecked));
                 },
                 {kStarted, {Stage::terminal, Outcome::persistedButUnverified, true, Code::reopenNotChecked}}},
        Scenario{"FailedReopenKeepsEarlierCode",
                 [](const auto& t) {
                     t.start();
                     // This failure event says not persisted because the result has not reached
                     // the trace yet. The terminal event says persisted and keeps
                     // reopenDigestMismatch from here.
                     t.recordFailure(Stage::reopenValidation, Code::reopenDigestMismatch);
                     t.finish(result(true, DocumentOpenability::reopenFailed));
                 },
                 {kStarted,
                  {Stage::reopenValidation, Outcome::failed, false, Code::reopenDigestMismatch},
                  {Stage::terminal, Outcome::persistedButUnverified, true, Code::reopenDigestMismatch}}},
        Scenario{"NothingAfterTerminal",
                 [](const auto& t) {
                     t.start();
                     // The first finish decides the outcome. The validated result on the next line
                     // cannot turn the failure into a success, and later stage calls emit nothing.
                     t.finish(Code::writeConflict);
                     t.finish(result(true, DocumentOpenability::reopenValidated));
                     t.finish(Code::writeFailed);
                     t.recordFailure(Stage::encoding, Code::encodingFailed);
                     t.recordSucceeded(Stage::encoding);
                 },
                 {kStarted, {Stage::terminal, Outcome::failed, false, Code::writeConflict}}},
        Scenario{"StageCallsIgnoreOperationAndTerminal",
                 [](const auto& t) {
                     t.start();
                     // The operation and terminal stages are reserved for start and finish. This
                     // call must not close the trace, and the recordFailure two lines below must
                     // not even store its code, or the terminal event would carry writeFailed
                     // instead of pipelineUnavailable.
                     t.recordStarted(Stage::terminal);
                     t.recordSucceeded(Stage::operation);
                     t.recordFailure(Stage::operation, Code::writeFailed);
                     t.finish(Code::pipelineUnavailable);
                 },
                 {kStarted, {Stage::terminal, Outcome::failed, false, Code::pipelineUnavailable}}},
        Scenario{"FinishFromErrorClassifiesAtTerminal",
                 [](const auto& t) {
                     t.start();
                     // This overload takes the exception itself and classifies it at the terminal
                     // stage. A digest mismatch there gives persistedDigestMismatch, in agreement
                     // with the DigestAtTerminal row of the classifier table.
                     t.finish(DocumentAdapterErrorV1::digestMismatch());
                 },
                 {kStarted, {Stage::terminal, Outcome::failed, false, Code::persistedDigestMismatch}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Durations are whole milliseconds, rounded down. Start and terminal measure from construction,
// while a stage measures from the timestamp passed to it.
TEST(ExtractionOperationTrace, DurationsItemCountAndSharedState) {
    Recorder recorder;
    std::uint64_t now = 1'000'000'000;
    const ExtractionOperationTraceV1 trace(kOperationID, ExtractionOperationSourceKindV1::folder, -5,
                                           ExtractionOutputFormat::txt, recorder.diagnostics(), [&] { return now; });
    // The negative count passed to the constructor is raised to 0, and the events below carry the
    // same 0.
    EXPECT_EQ(trace.itemCount(), 0);
    const ExtractionOperationTraceV1 copy = trace; // the pipeline's copy is the same trace
    now += 2'500'000;                              // 2.5 ms
    copy.start();
    // Taken 2.5 ms after construction. The clock then moves on by 7,999,999 ns, one short of 8 ms,
    // so the stage reports 7.
    const std::uint64_t stageStart = copy.timestamp();
    now += 7'999'999;
    copy.recordSucceeded(Stage::encoding, stageStart);
    // A plain unsigned subtraction would wrap to a huge number here, so a start later than the end
    // has to be caught and reported as 0.
    copy.recordSucceeded(Stage::authorization, now + 1'000'000); // start after end: 0
    copy.recordSucceeded(Stage::persistenceCommit);              // no start time: 0
    // The total is 2,500,000 + 7,999,999 = 10,499,999 ns since construction, reported as 10. The
    // finish on the copy then emits nothing because both objects share the closed state, which
    // keeps the event count at five.
    trace.finish(Code::writeFailed);
    copy.finish(Code::writeFailed);

    ASSERT_EQ(recorder.events.size(), 5u);
    EXPECT_EQ(recorder.events[0].durationMilliseconds, 2u);
    EXPECT_EQ(recorder.events[1].durationMilliseconds, 7u);
    EXPECT_EQ(recorder.events[2].durationMilliseconds, 0u);
    EXPECT_EQ(recorder.events[3].durationMilliseconds, 0u);
    EXPECT_EQ(recorder.events[4].durationMilliseconds, 10u);
    for (const auto& event : recorder.events) {
        EXPECT_EQ(event.itemCount, 0);
        EXPECT_EQ(event.operationID, kOperationID);
        EXPECT_EQ(event.sourceKind, ExtractionOperationSourceKindV1::folder);
    }
}

TEST(ExtractionOperationTrace, ConcurrentCopiesMakeOneStartAndOneTerminal) {
    Recorder recorder;
    const ExtractionOperationTraceV1 trace(kOperationID, ExtractionOperationSourceKindV1::file, 1,
                                           ExtractionOutputFormat::docx, recorder.diagnostics());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread owns its copy through the init-capture, so the threads meet only in the
        // state the copies share.
        threads.emplace_back([copy = trace] {
            copy.start();
            copy.recordFailure(Stage::encoding, Code::encodingFailed);
            // Within a thread the failure is recorded before finish, so whichever thread closes
            // the trace, encodingFailed is already stored and wins over writeFailed. The number of
            // failure events is not asserted, since those arriving after the close are dropped.
            copy.finish(Code::writeFailed);
        });
    }
    for (auto& t : threads) t.join();
    // Events are emitted outside the trace's lock, so copies on other threads may deliver theirs in
    // any order; what is fixed is one start, one terminal, and the terminal naming the first failure.
    int starts = 0, terminals = 0;
    std::optional<Code> terminalCode;
    for (const auto& e : recorder.events) {
        // The comparison adds 0 or 1. Stage calls cannot produce an operation event, so this
        // counts starts.
        starts += e.stage == Stage::operation;
        if (e.stage == Stage::terminal) {
            ++terminals;
            terminalCode = e.failureCode;
        }
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(terminals, 1);
    EXPECT_EQ(terminalCode, Code::encodingFailed);
}

// One row: a callable that throws, the stage at which the exception is classified, and the code
// expected for that pair.
struct Classification {
    const char* name;
    std::function<void()> raise;
    Stage stage;
    Code expected;
};

class FailureClassifier : public ::testing::TestWithParam<Classification> {};

TEST_P(FailureClassifier, GivesTheCode) {
    try {
        GetParam().raise();
        FAIL() << "nothing thrown";
    } catch (const std::exception& error) {
        // The exception is caught by reference to its base, so its dynamic type survives and the
        // classifier can still tell the kinds of error apart.
        EXPECT_EQ(ExtractionOperationFailureClassifierV1::code(error, GetParam().stage), GetParam().expected);
    }
}

// Uses the generic category, so the number is read as a POSIX errno value.
std::function<void()> posix(int code) {
    return [code] { throw std::system_error(code, std::generic_category(), "op"); };
}
std::function<void()> adapter(DocumentAdapterErrorV1 e) {
    return [e] { throw e; };
}
// The text mentions permission and space, yet the rows that use it expect a code that follows from
// the stage alone. ExtractionOperationLog::stableErrorCode differs: it does look at the message of
// an unknown exception.
void foreign() { throw std::runtime_error("permission denied, no space"); }

// Several rows come in groups that differ only by stage. A digest mismatch is reopenDigestMismatch
// at reopen validation but persistedDigestMismatch at commit and terminal. EACCES and EPERM mean
// unauthorizedTarget during authorization, while EACCES at commit means writePermissionDenied.
// EEXIST keeps its own code even during authorization, and EDQUOT counts as a full disk like
// ENOSPC. An errno without a rule, such as EIO, and a foreign exception fall back to the code of
// the stage; the coordinator stage gives unclassifiedFailure.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureClassifier,
    ::testing::Values(
        Classification{"UnsupportedKind", adapter(DocumentAdapterErrorV1::unsupportedCreationKind(Infrastructure::CreationOutputKind::pdf)),
                       Stage::documentValidation, Code::encoderUnavailable},
        Classification{"DuplicateEncoder", adapter(DocumentAdapterErrorV1::duplicateEncoder(ExtractionOutputFormat::txt)),
                       Stage::encoding, Code::encoderUnavailable},
        Classification{"ExtensionMismatch", adapter(DocumentAdapterErrorV1::outputExtensionMismatch(ExtractionOutputFormat::txt)),
                       Stage::documentValidation, Code::invalidOutputName},
        Classification{"CreationBatch", adapter(DocumentAdapterErrorV1::creationBatchRequiresCreationFeature()),
                       Stage::documentValidation, Code::invalidRequest},
        Classification{"SchemaVersion", adapter(DocumentAdapterErrorV1::invalidSchemaVersion()), Stage::terminal,
                       Code::invalidRequest},
        Classification{"EmptyGrant", adapter(DocumentAdapterErrorV1::invalidTargetGrantID()), Stage::documentValidation,
                       Code::invalidTargetGrant},
        Classification{"Unauthorized", adapter(DocumentAdapterErrorV1::unauthorizedTarget()), Stage::persistenceCommit,
                       Code::unauthorizedTarget},
        Classification{"DigestAtReopen", adapter(DocumentAdapterErrorV1::digestMismatch()), Stage::reopenValidation,
                       Code::reopenDigestMismatch},
        Classification{"DigestAtPersist", adapter(DocumentAdapterErrorV1::digestMismatch()), Stage::persistenceCommit,
                       Code::persistedDigestMismatch},
        Classification{"DigestAtTerminal", adapter(DocumentAdapterErrorV1::digestMismatch()), Stage::terminal,
                       Code::persistedDigestMismatch},
        Classification{"NotOwned", adapter(DocumentAdapterErrorV1::outputNotJournalOwned()), Stage::reopenValidation,
                       Code::persistedJournalMismatch},
        Classification{"ReopenFailed", adapter(DocumentAdapterErrorV1::reopenFailed()), Stage::terminal,
                       Code::reopenValidationFailed},
        Classification{"EaccesAtAuthorization", posix(EACCES), Stage::authorization, Code::unauthorizedTarget},
        Classification{"EaccesAtPersist", posix(EACCES), Stage::persistenceCommit, Code::writePermissionDenied},
        Classification{"ErofsAtPersist", posix(EROFS), Stage::persistenceCommit, Code::writePermissionDenied},
        Classification{"EpermAtAuthorization", posix(EPERM), Stage::authorization, Code::unauthorizedTarget},
        Classification{"Eexist", posix(EEXIST), Stage::authorization, Code::writeConflict},
        Classification{"Enospc", posix(ENOSPC), Stage::persistenceCommit, Code::writeDiskFull},
        Classification{"Edquot", posix(EDQUOT), Stage::reopenValidation, Code::writeDiskFull},
        Classification{"OtherErrnoByStage", posix(EIO), Stage::persistenceCommit, Code::writeFailed},
        Classification{"ForeignAtEncoding", foreign, Stage::encoding, Code::encodingFailed},
        Classification{"ForeignAtAuthorization", foreign, Stage::authorization, Code::unauthorizedTarget},
        Classification{"ForeignAtReopen", foreign, Stage::reopenValidation, Code::reopenValidationFailed},
        Classification{"ForeignAtCoordinator", foreign, Stage::coordinator, Code::unclassifiedFailure}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractionOperationLogRenderer, WritesOneLineAndPicksTheLevel) {
    const auto started = ExtractionOperationEventV1::make(kOperationID, ExtractionOperationSourceKindV1::folder,
                                                          Stage::operation, Outcome::started, 3, ExtractionOutputFormat::txt,
                                                          0, false, std::nullopt);
    EXPECT_EQ(ExtractionOperationLogRendererV1::render(started),
              "event=extraction_operation operation_id=6BA7B810-9DAD-11D1-80B4-00C04FD430C8 source_kind=folder "
              "stage=operation outcome=started item_count=3 format=txt duration_ms=0 persisted=false failure_code=none");
    // Copies the started event and changes only what differs, so identifier, source kind, count
    // and format stay those of the first line.
    auto failed = started;
    failed.stage = Stage::persistenceCommit;
    failed.outcome = Outcome::failed;
    failed.failureCode = Code::writeDiskFull;
    failed.persisted = true;
    failed.durationMilliseconds = 12;
    auto unverified = started;
    // Leaves the failure code absent, yet the line is expected at error level: the level follows
    // the outcome, not the presence of a code.
    unverified.outcome = Outcome::persistedButUnverified;

    auto sink = std::make_shared<Fakes::RecordingLogSink>();
    Fakes::ScopedLogSink installed(sink);
    ExtractionOperationOSLogReceiverV1 receiver{ExtractionOperationLog::logger()};
    receiver.receive(started);
    receiver.receive(failed);
    receiver.receive(unverified);
    sink->setEnabledLevels({Fakes::LogLevel::notice});
    receiver.receive(failed); // error level off: nothing written
    const auto lines = sink->lines();
    // Four events were received but three lines are expected, because the last one came while only
    // notice was enabled.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].category, "ExtractionOperation");
    EXPECT_EQ(lines[0].level, Fakes::LogLevel::notice);
    EXPECT_EQ(lines[1].level, Fakes::LogLevel::error);
    EXPECT_NE(lines[1].message.find("stage=persistence-commit outcome=failed item_count=3 format=txt duration_ms=12 "
                                    "persisted=true failure_code=write-disk-full"),
              std::string::npos);
    EXPECT_EQ(lines[2].level, Fakes::LogLevel::error);
}

TEST(ExtractionOperationLogRenderer, ProductionDiagnosticsWriteToTheInstalledSink) {
    auto sink = std::make_shared<Fakes::RecordingLogSink>();
    Fakes::ScopedLogSink installed(sink);
    // Goes through the ready-made production diagnostics instead of a receiver built by hand, so
    // it covers the wiring from emit down to the sink.
    ExtractionOperationDiagnosticsV1::productionOSLog().emit(ExtractionOperationEventV1::make(
        kOperationID, ExtractionOperationSourceKindV1::file, Stage::terminal, Outcome::succeeded, 1,
        ExtractionOutputFormat::xlsx, 4, true, std::nullopt));
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_NE(sink->lines()[0].message.find("stage=terminal outcome=succeeded"), std::string::npos);
}

} // namespace
