/*
 * Checks how the user's consent governs which telemetry events are recorded, queued and sent.
 * Table tests first cover the stored consent value, the limits of the policy and the reduction of
 * result texts. The fixture tests then drive the centre: record queues an event, flush passes the
 * queue to a transport that holds the send, the test answers or refuses it, and the result takes
 * effect once the main executor runs. Assertions about a result therefore need that order: flush,
 * answer, runAll. A consent change cuts across this path, since it drops the queue and makes the
 * result of a pending send void.
 */
#include "App/Diagnostics/AppDiagnosticsCenter.h"

#include "App/Diagnostics/DiagnosticsTestSupport.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingLogSink.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace LQBatchRename {
namespace {

using Infrastructure::CrashDiagnostic;
using Infrastructure::TelemetryConsent;
using Infrastructure::TelemetryHTTPSDestination;
using Fakes::HeldTelemetryTransport;
using Testing::InMemoryConsentStore;
using Testing::messageCodes;

// Only needed to build a policy. The centres here send through the held transport, so nothing goes
// out to this address.
const TelemetryHTTPSDestination kDestination("https://telemetry.example.com/v1/events");

// Repeats whole strings, so a character of several bytes stays intact. A count of zero or less
// gives an empty string.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// ---- Consent store ----

TEST(UserDefaultsTelemetryConsentStore, ReadsOnlyTheExactWordsAndWritesTheRawValue) {
    struct Case {
        const char* name;
        // No value means that the key is never written, which differs from a stored value of the
        // wrong type.
        std::optional<BatchRenameCore::JSONValue> stored;
        TelemetryConsent expected;
    };
    // Anything but the two exact words has to load as unknown, which keeps telemetry off. Matching
    // is case-sensitive, and a number or boolean under the key must neither throw nor count as
    // consent.
    const std::vector<Case> cases{
        {"granted", BatchRenameCore::JSONValue("granted"), TelemetryConsent::granted},
        {"denied", BatchRenameCore::JSONValue("denied"), TelemetryConsent::denied},
        {"unknownWord", BatchRenameCore::JSONValue("unknown"), TelemetryConsent::unknown},
        {"capitals", BatchRenameCore::JSONValue("GRANTED"), TelemetryConsent::unknown},
        {"number", BatchRenameCore::JSONValue(1), TelemetryConsent::unknown},
        {"boolean", BatchRenameCore::JSONValue(true), TelemetryConsent::unknown},
        {"absent", std::nullopt, TelemetryConsent::unknown},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's stored value from reaching the next, which
        // matters for the absent case.
        TestSupport::TemporaryFolder folder;
        auto defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(folder / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
        if (c.stored) defaults->setValue("diagnostics-consent-v1", *c.stored);
        UserDefaultsTelemetryConsentStore store(defaults);
        EXPECT_EQ(store.loadConsent(), c.expected) << c.name;
    }

    TestSupport::TemporaryFolder folder;
    auto defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(folder / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    UserDefaultsTelemetryConsentStore store(defaults);
    for (const auto& [consent, raw] : {std::pair{TelemetryConsent::granted, "granted"}, std::pair{TelemetryConsent::denied, "denied"},
                                       std::pair{TelemetryConsent::unknown, "unknown"}}) {
        // Unknown is saved as a word of its own; the key is not removed.
        EXPECT_TRUE(store.saveConsent(consent));
        const auto written = defaults->value("diagnostics-consent-v1");
        // Stops the test before a missing or non-string value is read as text.
        ASSERT_TRUE(written && written->isString());
        EXPECT_EQ(written->asString(), raw);
    }
}

TEST(UserDefaultsTelemetryConsentStore, AnUnreadableStoreGivesUnknownAndAFailedSaveDoesNotThrow) {
    TestSupport::TemporaryFolder folder;
    // A file where the defaults file's folder belongs: every read and write fails.
    std::ofstream(folder / "config") << "not a folder";
    UserDefaultsTelemetryConsentStore store(
        std::make_shared<Infrastructure::UserDefaultsFileStore>(folder / "config/defaults.json", Infrastructure::LinuxFileSystemCalls::shared()));
    // Catches the log lines of both failing calls below, one for the load and one for the save.
    Fakes::ScopedRecordingLog log;
    // A failed read gives the same answer as no stored choice, so an unreadable file can never
    // turn telemetry on.
    EXPECT_EQ(store.loadConsent(), TelemetryConsent::unknown);
    EXPECT_FALSE(store.saveConsent(TelemetryConsent::granted));
    const auto lines = log.messages("diagnostics.telemetry");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "consent load failed error=folderUnavailable");
    // Checks only how the line begins, because the save's error name is not fixed by this test.
    EXPECT_EQ(lines[1].rfind("consent save failed error=", 0), 0u) << lines[1];
    EXPECT_FALSE(log.anyMessageContains(folder.path())) << "no path in the log";
}

// ---- Policy and stable result ----

TEST(AppDiagnosticsPolicy, BoundsCapacityAndRetention) {
    struct Case {
        const char* name;
        std::int64_t capacity;
        double retention;
        std::int64_t expectedCapacity;
        double expectedRetention;
    };
    // Capacity is held between 1 and 1,000, and retention between 1 second and 2,592,000 seconds,
    // which is 30 days. Infinity goes to the upper limit but NaN to the lower: a plain clamp would
    // return NaN, since its comparisons are all false. The default retention of 604,800 seconds is
    // seven days and passes unchanged.
    for (const Case& c : std::vector<Case>{
             {"zeros", 0, 0, 1, 1},
             {"negative", -5, -1, 1, 1},
             {"aboveMaxima", 5000, 10'000'000, 1000, 2'592'000},
             {"notANumber", 10, std::numeric_limits<double>::quiet_NaN(), 10, 1},
             {"infinite", 10, std::numeric_limits<double>::infinity(), 10, 2'592'000},
             {"defaults", AppDiagnosticsPolicy::defaultQueueCapacity, AppDiagnosticsPolicy::defaultRetention, 100, 604'800},
         }) {
        const AppDiagnosticsPolicy policy(kDestination, c.capacity, c.retention);
        EXPECT_EQ(policy.queueCapacity, c.expectedCapacity) << c.name;
        // Exact comparison of doubles works here because the expected values are whole numbers
        // that a double represents exactly.
        EXPECT_EQ(policy.retention, c.expectedRetention) << c.name;
    }
}

TEST(AppTelemetryStableResult, KeepsLettersDigitsAndThreeMarksOfAnyScriptUpTo64) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Removed characters leave no gap, so "1.1 500" becomes "1.1500". The limit counts code
    // points: 64 of the three-byte characters take 192 bytes, while a cut at 64 bytes would keep
    // 21 of them and a stray byte. A combining mark stays a separate code point and is not merged
    // with its letter. The literal with the ill-formed bytes is split in two because the f of
    // "fine" is a hex digit and would otherwise be read as part of the escape.
    for (const Case& c : std::vector<Case>{
             {"dropsPunctuationAndSpaces", "update failed: HTTP/1.1 500!", "updatefailedHTTP1.1500"},
             {"keepsMarks", "a_b-c.d", "a_b-c.d"},
             {"otherScripts", "检查 失败 ٣", "检查失败٣"},
             {"combiningMarkKept", "e\u0301", "e\u0301"},
             {"cutTo64", std::string(100, 'x'), std::string(64, 'x')},
             {"cutCountsScalarsNotBytes", repeat("中", 70), repeat("中", 64)},
             {"illFormedBytesDropped", "ok\xff\xfe" "fine", "okfine"},
             {"empty", "", ""},
         }) {
        EXPECT_EQ(appTelemetryStableResult(c.input), c.expected) << c.name;
    }
}

// These strings become the names of the sent events, so renaming an enumerator must not change
// them.
TEST(AppTelemetryEvent, RawValuesAreTheEventNames) {
    EXPECT_EQ(BatchRenameCore::rawValue(AppTelemetryEvent::appLaunch), "app_launch");
    EXPECT_EQ(BatchRenameCore::rawValue(AppTelemetryEvent::renamePreview), "rename_preview");
    EXPECT_EQ(BatchRenameCore::rawValue(AppTelemetryEvent::renameExecute), "rename_execute");
    EXPECT_EQ(BatchRenameCore::rawValue(AppTelemetryEvent::updateCheck), "update_check");
}

// ---- Centre ----

class AppDiagnosticsCenterTest : public ::testing::Test {
protected:
    // Builds a centre with the given stored answer and puts a new store and observation token into
    // the fixture. Executor, transport and message centre are shared, so a test that builds two
    // centres finds the messages and sends of both in the same lists. The message centre is read
    // at the time of the call, so a test that wants a new one has to replace it first.
    std::unique_ptr<AppDiagnosticsCenter> makeCenter(TelemetryConsent stored) {
        store = std::make_shared<InMemoryConsentStore>(stored);
        auto center = std::make_unique<AppDiagnosticsCenter>(executor, AppDiagnosticsPolicy(kDestination), transport, store,
                                                             messages);
        token = center->observe([this](AppDiagnosticsProperty property) { changes.push_back(property); });
        return center;
    }
    Clock::TimePoint now() const { return clock.now(); }

    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor executor;
    // Keeps each send open until a test answers or refuses it by its index, counted from 0 across
    // all centres of the test.
    std::shared_ptr<HeldTelemetryTransport> transport = std::make_shared<HeldTelemetryTransport>();
    std::shared_ptr<InMemoryConsentStore> store;
    std::shared_ptr<AppUserMessageCenter> messages = std::make_shared<AppUserMessageCenter>(8, 15);
    // Collects the property changes in the order they are reported. Tests clear it to look at one
    // step alone.
    std::vector<AppDiagnosticsProperty> changes;
    // Declared last and so destroyed first, before the list that the observer writes to.
    AppDiagnosticsObservationToken token;
};

TEST_F(AppDiagnosticsCenterTest, StartsFromTheStoredConsent) {
    auto granted = makeCenter(TelemetryConsent::granted);
    EXPECT_EQ(granted->consent(), TelemetryConsent::granted);
    EXPECT_EQ(granted->state(), AppDiagnosticsState::ready());
    // A user who has not answered is treated like one who refused.
    for (const auto consent : {TelemetryConsent::unknown, TelemetryConsent::denied}) {
        auto center = makeCenter(consent);
        EXPECT_EQ(center->state(), AppDiagnosticsState::disabled());
    }
    EXPECT_TRUE(messages->messages().empty());
}

TEST_F(AppDiagnosticsCenterTest, WithoutAMessageCentreItMakesItsOwn) {
    AppDiagnosticsCenter center(executor, AppDiagnosticsPolicy(kDestination), transport,
                                std::make_shared<InMemoryConsentStore>(), nullptr);
    // With no message centre passed in, the limits come from the centre itself: eight messages and
    // a retention of 15.
    EXPECT_EQ(center.messages().capacity(), 8);
    EXPECT_EQ(center.messages().retention(), 15);
}

TEST_F(AppDiagnosticsCenterTest, RecordsWhileGrantedWithTheStableResult) {
    auto center = makeCenter(TelemetryConsent::granted);
    // The result text is reduced before it is queued, as the sent fields below show; the raw text
    // never reaches the transport.
    EXPECT_TRUE(center->record(AppTelemetryEvent::updateCheck, "update failed: HTTP/1.1 500!", now()));
    EXPECT_EQ(center->state(), AppDiagnosticsState::queued(1));
    EXPECT_TRUE(center->record(AppTelemetryEvent::appLaunch, "started", now()));
    EXPECT_EQ(center->state(), AppDiagnosticsState::queued(2));

    center->flush(now());
    // The send starts inside flush, before the executor runs. Only its result waits for the
    // executor.
    ASSERT_EQ(transport->sendCount(), 1u);
    const auto sent = transport->events(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "update_check");
    EXPECT_EQ(sent[0].fields, (std::map<std::string, std::string>{{"result", "updatefailedHTTP1.1500"}}));
    EXPECT_EQ(sent[1].name, "app_launch");
    EXPECT_TRUE(messages->messages().empty()) << "recording posts nothing";
}

TEST_F(AppDiagnosticsCenterTest, WithoutConsentNothingIsQueuedOrSent) {
    for (const auto consent : {TelemetryConsent::unknown, TelemetryConsent::denied}) {
        auto center = makeCenter(consent);
        EXPECT_FALSE(center->record(AppTelemetryEvent::appLaunch, "started", now()));
        EXPECT_EQ(center->state(), AppDiagnosticsState::disabled());
        EXPECT_EQ(center->queuedCount(now()), 0);
        // Flushing while disabled must neither send nor move the state to ready, as flushing an
        // empty queue does under consent.
        center->flush(now());
        EXPECT_EQ(center->state(), AppDiagnosticsState::disabled());
    }
    // Runs anything that was posted, so a send that was merely delayed would show up in the count.
    executor.runAll();
    EXPECT_EQ(transport->sendCount(), 0u);
    EXPECT_TRUE(messages->messages().empty());
}

TEST_F(AppDiagnosticsCenterTest, AConsentChangeSavesDropsTheQueueAndPostsANotice) {
    auto center = makeCenter(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", now());
    // Drops the changes reported so far, so the comparison below sees just those of the consent
    // change.
    changes.clear();

    center->setConsent(TelemetryConsent::denied, now());
    EXPECT_EQ(center->consent(), TelemetryConsent::denied);
    EXPECT_EQ(center->state(), AppDiagnosticsState::disabled());
    // Consent is reported before the state that follows from it, and each exactly once.
    EXPECT_EQ(changes, (std::vector{AppDiagnosticsProperty::consent, AppDiagnosticsProperty::state}));

    center->setConsent(TelemetryConsent::granted, now());
    // The state is ready and not queued(1), because the event recorded at the start was dropped
    // when consent was withdrawn.
    EXPECT_EQ(center->state(), AppDiagnosticsState::ready());
    EXPECT_EQ(center->queuedCount(now()), 0) << "events queued before the change are gone";

    // Unknown is saved under its own value, but the user gets the same notice as for a refusal.
    center->setConsent(TelemetryConsent::unknown, now());
    EXPECT_EQ(store->saves, (std::vector{TelemetryConsent::denied, TelemetryConsent::granted, TelemetryConsent::unknown}));
    EXPECT_EQ(messageCodes(*messages),
              (std::vector<std::string>{"telemetry_disabled", "telemetry_enabled", "telemetry_disabled"}));
}

TEST_F(AppDiagnosticsCenterTest, AnAnswerTheStoreCannotKeepIsSaidAndNothingIsRecordedUnderIt) {
    struct Case {
        const char* name;
        TelemetryConsent stored;
        TelemetryConsent answer;
    };
    // Both directions are covered, because a failed save must stop recording even when the new
    // answer is a grant.
    for (const Case& c : {Case{"Withdrawal", TelemetryConsent::granted, TelemetryConsent::denied},
                          Case{"Grant", TelemetryConsent::denied, TelemetryConsent::granted}}) {
        // Replaced before makeCenter, which passes this pointer on. A new list for each case
        // allows the codes to be compared as a whole.
        messages = std::make_shared<AppUserMessageCenter>(8, 15);
        auto center = makeCenter(c.stored);
        // Queues an event only in the Withdrawal case; in the Grant case consent is still denied
        // and the call is refused.
        center->record(AppTelemetryEvent::appLaunch, "started", now());
        store->refuseSaves = true;

        center->setConsent(c.answer, now());
        // consent() and state() may disagree here. After the unsaved grant, consent reads granted
        // while the state stays disabled, and it is the state that matches what record() does.
        EXPECT_EQ(center->consent(), c.answer) << c.name << ": the user's answer stands in this run";
        EXPECT_EQ(center->state(), AppDiagnosticsState::disabled()) << c.name;
        EXPECT_EQ(messageCodes(*messages), std::vector<std::string>{"telemetry_consent_not_saved"}) << c.name;
        EXPECT_FALSE(center->record(AppTelemetryEvent::updateCheck, "started", now())) << c.name;
        center->flush(now());
        executor.runAll();
        EXPECT_EQ(transport->sendCount(), 0u) << c.name;
        // The event queued before the withdrawal is gone although the new answer could not be
        // saved.
        EXPECT_EQ(center->queuedCount(now()), 0) << c.name;

        // Once the store keeps an answer again, that answer rules.
        store->refuseSaves = false;
        // In the Grant case consent already reads granted, so this sets the same value again. It
        // must still save and enable recording; skipping it as no change would leave telemetry
        // off.
        center->setConsent(TelemetryConsent::granted, now());
        EXPECT_TRUE(center->record(AppTelemetryEvent::updateCheck, "started", now())) << c.name;
        center->setConsent(TelemetryConsent::denied, now());
    }
}

TEST_F(AppDiagnosticsCenterTest, ACrashIsAnnouncedWhateverTheConsentAndQueuedOnlyWithIt) {
    // The values are the stable code, the build number and the stack fingerprint, in the order the
    // sent fields below confirm.
    const CrashDiagnostic crash{"EXC_BAD_ACCESS", "1402", "a1b2c3"};
    auto denied = makeCenter(TelemetryConsent::denied);
    // The return value tells whether the crash was queued, not whether the user was told. The
    // message is posted in either case.
    EXPECT_FALSE(denied->recordCrash(crash, now()));
    EXPECT_EQ(denied->state(), AppDiagnosticsState::disabled());
    // Checked before the second centre exists, because that one posts its own announcement to the
    // same message list.
    EXPECT_EQ(messageCodes(*messages), (std::vector<std::string>{"previous_crash_detected"}));

    auto granted = makeCenter(TelemetryConsent::granted);
    EXPECT_TRUE(granted->recordCrash(crash, now()));
    EXPECT_EQ(granted->state(), AppDiagnosticsState::queued(1));
    granted->flush(now());
    // Only the second centre has sent anything, so its event is found at index 0.
    ASSERT_EQ(transport->sendCount(), 1u);
    const auto sent = transport->events(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "crash_diagnostic");
    EXPECT_EQ(sent[0].fields, (std::map<std::string, std::string>{
                                  {"build_number", "1402"}, {"stable_code", "EXC_BAD_ACCESS"}, {"stack_fingerprint", "a1b2c3"}}));
}

TEST_F(AppDiagnosticsCenterTest, FlushOutcomesSetTheState) {
    auto center = makeCenter(TelemetryConsent::granted);
    bool done = false;
    // An empty queue still completes, so a caller waiting for the completion is not left hanging.
    center->flush(now(), [&] { done = true; });
    executor.runAll();
    EXPECT_TRUE(done);
    EXPECT_EQ(center->state(), AppDiagnosticsState::ready()) << "an empty queue";

    center->record(AppTelemetryEvent::appLaunch, "started", now());
    center->record(AppTelemetryEvent::updateCheck, "current", now());
    center->flush(now());
    EXPECT_TRUE(center->isFlushing());
    // The refusal is only posted here; the state changes when the executor runs on the next line.
    Testing::refuse(*transport, 0);
    executor.runAll();
    EXPECT_EQ(center->state(), AppDiagnosticsState::deferred());
    EXPECT_EQ(center->queuedCount(now()), 2) << "a failed send keeps its events";

    center->flush(now());
    // Index 1, because the refused attempt was send 0. The retry carries both kept events, hence
    // sent(2) below.
    transport->answer(1);
    // Starting a new send does not change the state either, so the deferred state of the first
    // attempt is still showing.
    EXPECT_EQ(center->state(), AppDiagnosticsState::deferred()) << "the result arrives on the main executor";
    executor.runAll();
    EXPECT_EQ(center->state(), AppDiagnosticsState::sent(2));
    EXPECT_EQ(center->queuedCount(now()), 0);
}

TEST_F(AppDiagnosticsCenterTest, TwoPressesDuringOneSendSendOnceAndKeepWhatWasRecordedMeanwhile) {
    auto center = makeCenter(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", now());
    int completions = 0;
    center->flush(now(), [&] { ++completions; });
    center->record(AppTelemetryEvent::updateCheck, "current", now());
    // Joins the send already under way instead of starting another. Its completion runs together
    // with the first one's when the result arrives.
    center->flush(now(), [&] { ++completions; });
    EXPECT_EQ(transport->sendCount(), 1u);

    transport->answer(0);
    executor.runAll();
    // Counts only the event that was handed over at the first flush, not the one recorded during
    // the send.
    EXPECT_EQ(center->state(), AppDiagnosticsState::sent(1));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(center->queuedCount(now()), 1) << "the event recorded during the send waits for the next one";
}

TEST_F(AppDiagnosticsCenterTest, ALateResultAfterAConsentChangeIsIgnored) {
    auto center = makeCenter(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", now());
    bool done = false;
    center->flush(now(), [&] { done = true; });
    center->setConsent(TelemetryConsent::denied, now());
    // Consent ends up as it was when the send began, so comparing the current consent with the
    // earlier one would not reveal that the result is out of date. The change itself has to void
    // it.
    center->setConsent(TelemetryConsent::granted, now());

    transport->answer(0);
    executor.runAll();
    EXPECT_EQ(center->state(), AppDiagnosticsState::ready());
    // The completion of a voided send is dropped, not called with a failure.
    EXPECT_FALSE(done);
}

TEST_F(AppDiagnosticsCenterTest, AResultAfterTheCentreIsGoneDoesNothing) {
    auto center = makeCenter(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", now());
    bool done = false;
    center->flush(now(), [&] { done = true; });
    // The centre goes away with its send still open. The transport belongs to the fixture and can
    // still answer, so the late result must not reach the destroyed centre or its completion.
    center.reset();
    transport->answer(0);
    executor.runAll();
    EXPECT_FALSE(done);
}

TEST_F(AppDiagnosticsCenterTest, ACrashValueHoldingAPathIsLeftOutOfTheQueuedEvent) {
    auto center = makeCenter(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", now());
    // The crash event's values with a path are dropped, the event itself passes.
    EXPECT_TRUE(center->recordCrash(CrashDiagnostic{"/Users/me/secret", "1", "f"}, now()));
    EXPECT_EQ(center->state(), AppDiagnosticsState::queued(2));
    center->flush(now());
    // The crash event is second in the send, after the app launch. Its code looked like a path, so
    // that one field is missing while the event itself was queued.
    EXPECT_EQ(transport->events(0)[1].fields.count("stable_code"), 0u);
}

} // namespace
} // namespace LQBatchRename
