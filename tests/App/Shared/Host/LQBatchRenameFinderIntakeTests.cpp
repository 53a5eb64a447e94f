/*
 * Tests the intake that turns command URLs from a file manager, and the hand-over records behind
 * them, into imports on a workbench. The fixture wires one intake to in-memory fakes that both
 * supply answers (records, bookmarks, access flags, panel selections) and record what the intake
 * did. A typical test stores a hand-over, opens its URL, moves the manual executor past the wait
 * for grants, then reads the recorded imports, panel requests, alerts and diagnostic events.
 * Request IDs tie these together: an ID that was already handled must have no second effect, so
 * many tests deliver a URL twice. Access flags are read when the intake checks them, so changing
 * them between opening a URL and answering the panel is how a test models a user who fixes
 * permissions.
 */
#include "App/Shared/Host/LQBatchRenameFinderIntake.h"

#include "App/Entrypoints/FinderCommandIntake.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingLogSink.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace LQBatchRename {
namespace {

using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using Command = LQBatchRenameFinderMenuCommand;
using namespace std::chrono_literals;

// The fakes for hand-overs and grants expect exactly this group in their calls, so an intake that
// passed on another name would fail in whichever test reached them.
constexpr std::string_view kGroup = "group.test";

// Answers hand-overs from a table; a request without an entry fails as the store does.
class FakeHandoffs final : public FinderHandoffReading {
public:
    // An entry lives for one successful read: readAndRemove erases it, so a second read of the
    // same ID throws just as an unknown ID does.
    std::map<UUID, LQBatchRenameFinderHandoffV1> records;
    std::optional<LQBatchRenameFinderHandoffV1> latest;
    // Stays set until the test changes it and wins over the table: while it is set, readAndRemove
    // throws even for a stored record and leaves that record in place.
    std::optional<LQBatchRenameFinderHandoffError::Case> failure;
    // Used up by one throw, unlike failure above, so the next call to readLatestAndRemove falls
    // through to latest.
    std::optional<LQBatchRenameFinderHandoffError::Case> latestFailure;
    std::vector<UUID> reads;
    int latestReads = 0;
    const int* presentations = nullptr; // the main window's presentations, noted at each read
    // Runs parallel to reads while presentations is set: entry i is the number of window
    // presentations already made when read i happened.
    std::vector<int> presentationsAtRead;

    LQBatchRenameFinderHandoffV1 readAndRemove(const UUID& requestID, std::string_view group) override {
        EXPECT_EQ(group, kGroup);
        // Noted before the failure check, so failed attempts count as well; tests rely on this to
        // show that a repeated URL makes no further attempt.
        reads.push_back(requestID);
        if (presentations != nullptr) presentationsAtRead.push_back(*presentations);
        const auto found = records.find(requestID);
        if (failure || found == records.end()) {
            throw LQBatchRenameFinderHandoffError(failure.value_or(LQBatchRenameFinderHandoffError::Case::unreadablePayload));
        }
        // Copied out first, because erase destroys the element that found refers to.
        LQBatchRenameFinderHandoffV1 record = found->second;
        records.erase(found);
        return record;
    }
    std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view group) override {
        EXPECT_EQ(group, kGroup);
        ++latestReads;
        // The exchange empties latestFailure before the exception leaves, which is what makes the
        // failure happen once.
        if (latestFailure) throw LQBatchRenameFinderHandoffError(*std::exchange(latestFailure, std::nullopt));
        return std::exchange(latest, std::nullopt);
    }
};

// Stored grants: a table of bookmark -> answer; records saves.
class FakeAuthorization final : public FinderAuthorizationStoring {
public:
    std::vector<std::string> stored;
    std::map<std::string, FinderBookmarkResolution> answers;
    // Holds one inner list per call to save, so an empty outer list means save was not called,
    // while a list with one empty entry would mean a call without paths.
    std::vector<std::vector<std::string>> saved;

    // Ignores the paths it is asked about and returns the whole of stored, so a test decides by
    // filling stored alone whether grants exist.
    std::vector<std::string> bookmarkData(const std::vector<std::string>&, std::string_view group) override {
        EXPECT_EQ(group, kGroup);
        return stored;
    }
    long save(const std::vector<std::string>& paths, std::string_view group) override {
        EXPECT_EQ(group, kGroup);
        saved.push_back(paths);
        // The count returned is the number of paths given, as if each one could be stored; one
        // selected folder thus leads to the logged count=1.
        return static_cast<long>(paths.size());
    }
    std::vector<FinderBookmarkResolution> resolve(const std::vector<std::string>& bookmarks) override {
        std::vector<FinderBookmarkResolution> out;
        for (const std::string& bookmark : bookmarks) {
            const auto found = answers.find(bookmark);
            // An unknown bookmark gets a default-constructed answer instead of being skipped, so
            // the result has the length and order of the input and answers can be matched to
            // bookmarks by position.
            out.push_back(found != answers.end() ? found->second : FinderBookmarkResolution{});
        }
        return out;
    }
};

// Stands in for the main window's list. It adds nothing by itself: an import is recorded together
// with the feature selected at that moment, and its completion is kept for the test to call, so
// the time between start and end of an import is under the test's control.
class FakeWorkbench final : public FinderIntakeWorkbench {
public:
    struct Imported {
        WorkspaceFeature feature;
        std::vector<std::string> paths;
        friend bool operator==(const Imported&, const Imported&) = default;
    };
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    bool busy = false;
    // Counts how often the list was emptied. A running batch must not lose its list, so this has
    // to stay 0 while an import is held back.
    int clears = 0;
    std::vector<Imported> imports;
    std::vector<std::function<void()>> completions;
    std::function<void()> idle;

    WorkspaceFeature selectedFeature() const override { return feature; }
    void switchFeature(WorkspaceFeature value) override { feature = value; }
    void clear() override { ++clears; }
    void addURLsWithProgress(std::vector<std::string> paths, std::function<void()> completion) override {
        // Takes the feature from the current selection and not from an argument, so an import made
        // before switchFeature would be recorded under the old feature and fail the comparison.
        imports.push_back({feature, std::move(paths)});
        completions.push_back(std::move(completion));
    }
    bool isBusy() const override { return busy; }
    // Keeps a single callback: a later registration replaces the earlier one.
    void notifyWhenIdle(std::function<void()> callback) override { idle = std::move(callback); }

    // Ends the simulated batch. busy is cleared first so that a callback which asks isBusy sees an
    // idle workbench, and the slot is emptied before the call so that a callback registered from
    // within it is not lost.
    void becomeIdle() {
        busy = false;
        if (idle) std::exchange(idle, nullptr)();
    }
};

class FakeSettings final : public FinderIntakeSettings {
public:
    int presented = 0;
    void presentWithReloadedGrants() override { ++presented; }
};

// Every path is a readable, writable file unless listed otherwise.
class FakeAccess final : public FinderItemAccessChecking {
public:
    std::set<std::string> missing, unreadable, unwritable, folders, locked;
    bool exists(const std::string& path) const override { return missing.count(path) == 0; }
    bool isLocked(const std::string& path) const override { return locked.count(path) > 0; }
    // A missing path is unreadable too, so a test needs to list it in missing alone; to test for
    // an item that is present but closed, list it in unreadable.
    bool isReadable(const std::string& path) const override { return missing.count(path) == 0 && unreadable.count(path) == 0; }
    // Does not look at missing or locked. A test that wants a locked place to be unwritable, as on
    // a real file system, has to fill both sets.
    bool isWritable(const std::string& path) const override { return unwritable.count(path) == 0; }
    // Gives a definite answer for any path and so never the empty optional; a path not listed in
    // folders counts as a file, whatever its name.
    std::optional<bool> isDirectory(const std::string& path) const override { return folders.count(path) > 0; }
};

// Plays a panel that stays open: present stores the completion and returns at once, and the
// request remains undecided until the test calls answer.
class FakePanel final : public FinderAuthorizationPanelPresenting {
public:
    bool hasWindow = true;
    std::vector<FinderAuthorizationPanelRequest> requests;
    Completion completion;

    bool present(const FinderAuthorizationPanelRequest& request, Completion answer) override {
        // Without a window the request is refused, not recorded, and its completion is dropped
        // uncalled, so the caller has to act on the false result.
        if (!hasWindow) return false;
        requests.push_back(request);
        completion = std::move(answer);
        return true;
    }
    void answer(std::optional<std::vector<std::string>> selection) {
        // Fails when no panel is open. ASSERT leaves only this function, so the calling test goes
        // on and may report further failures that follow from this one.
        ASSERT_TRUE(completion);
        // The slot is cleared before the completion runs. A second answer to the same request then
        // fails the assertion above, and a panel presented during the call would keep its own
        // completion.
        std::exchange(completion, nullptr)(std::move(selection));
    }
};

class FakeAlert final : public FinderPermissionAlertPresenting {
public:
    std::vector<FinderPermissionAlert> alerts;
    void present(const FinderPermissionAlert& alert) override { alerts.push_back(alert); }
};

// A diagnostic event cut down to what tests compare, without further data such as request IDs that
// are random in each run. An absent error code or item becomes an empty string, while an absent
// outcome stays an empty optional.
struct EventSummary {
    RenameDiagnosticStageV1 stage;
    std::optional<RenameDiagnosticOutcomeV1> outcome;
    std::string code;
    std::string item;
    friend bool operator==(const EventSummary&, const EventSummary&) = default;
    // Lets a failed comparison of event lists print readable entries, in the form
    // stage/outcome/code/item with a dash for an absent outcome.
    friend std::ostream& operator<<(std::ostream& out, const EventSummary& e) {
        return out << BatchRenameCore::rawValue(e.stage) << "/"
                   << (e.outcome ? BatchRenameCore::rawValue(*e.outcome) : std::string_view("-")) << "/" << e.code << "/"
                   << e.item;
    }
};

// Builds the URL a helper would open, one path parameter per item: two paths a and b end in path=a
// and path=b. Without paths it models a request whose items are found in the hand-over alone.
// Paths are not escaped, so one holding & or % would be parsed differently from what was meant.
std::string commandURL(const UUID& requestID, std::string_view command, const std::vector<std::string>& paths = {}) {
    std::string url = "lqbatchrename://finder/command?request_id=" + requestID.lowercaseString() + "&command=" + std::string(command);
    for (const std::string& path : paths) url += "&path=" + path; // test paths need no escaping
    return url;
}

// Base of the test fixtures here. Members are built in declaration order and destroyed in reverse,
// which matters in two places: bundle uses folder, and intake refers to the fakes.
class FinderIntake : public ::testing::Test {
protected:
    // The items of the tests; nothing on disk is touched (the access checker is a fake).
    const std::string photos = "/finder-intake/Photos";
    const std::string first = "/finder-intake/Photos/a.jpg";
    const std::string second = "/finder-intake/Photos/b.jpg";
    const std::string album = "/finder-intake/Photos/Album";

    // Declares the two folders to the access fake; first and second are left out and therefore
    // count as files, which the commands for folders depend on.
    FinderIntake() { access.folders = {photos, album}; }

    // Replaces the current intake with a new, ready one. The new intake has handled no requests
    // and holds no grants, but the fakes keep what they recorded and any reference from an earlier
    // call is dangling. Passing std::nullopt models a program without a shared group.
    LQBatchRenameFinderIntake& make(std::optional<std::string> group = std::string(kGroup)) {
        intake = std::make_unique<LQBatchRenameFinderIntake>(LQBatchRenameFinderIntakeEnvironment{
            bundle, workbench, settings, [this] { ++windowPresentations; }, handoffs, authorization, access, panel, alert,
            main, BatchRenameCore::RenameDiagnosticsV1(receiver), std::move(group)});
        // Until this call the intake holds back URLs and the newest hand-over; tests of that phase
        // build the intake themselves.
        intake->setReady();
        return *intake;
    }
    // A request whose hand-over lists `paths`; its URL.
    std::string handedOver(Command command, std::vector<std::string> paths, std::vector<std::string> bookmarks = {}) {
        // A fresh random ID on every call makes two requests with the same command and items
        // distinct, so the second is not taken for a repeated delivery.
        LQBatchRenameFinderHandoffV1 record{UUID::random(), command, std::move(bookmarks), std::move(paths)};
        handoffs.records[record.requestID] = record;
        return commandURL(record.requestID, BatchRenameCore::rawValue(command));
    }
    // The recorded diagnostics in order of arrival, reduced to summaries; with a stage given, the
    // others are skipped.
    std::vector<EventSummary> events(std::optional<RenameDiagnosticStageV1> only = std::nullopt) const {
        std::vector<EventSummary> out;
        for (const auto& event : receiver->snapshot()) {
            if (only && event.stage() != *only) continue;
            out.push_back({event.stage(), event.outcome(), event.errorCode() ? event.errorCode()->rawValue() : "",
                           event.itemID() ? event.itemID()->rawValue() : ""});
        }
        return out;
    }

    // Has to stay above bundle, whose initializer builds a path inside this folder.
    TestSupport::TemporaryFolder folder;
    // Points at a bundle information file that no test creates, so the tests run without one,
    // whatever is installed on the machine.
    Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                             folder / "no-bundle-info.json", Infrastructure::LinuxFileSystemCalls::shared()};
    FakeHandoffs handoffs;
    FakeAuthorization authorization;
    FakeWorkbench workbench;
    FakeSettings settings;
    FakeAccess access;
    FakePanel panel;
    FakeAlert alert;
    // Delayed work runs when a test calls advance, not with real time, so waits can be tested to
    // the millisecond without sleeping.
    Fakes::ManualMainExecutor main;
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    Fakes::ScopedRecordingLog log;
    int windowPresentations = 0;
    // Declared last and so destroyed first, while the fakes it holds references to are still
    // alive.
    std::unique_ptr<LQBatchRenameFinderIntake> intake;
};

// --- requests and hand-overs -------------------------------------------------------------------

TEST_F(FinderIntake, ARequestDeliveredAgainIsImportedOnce) {
    auto& subject = make();
    const std::string url = handedOver(Command::fileRename, {first, second});
    subject.openURLs({url});
    subject.openURLs({url}); // while the first delivery waits for grants
    // Exactly the length of the wait, which is enough: the import runs at the limit and not after
    // it.
    main.advance(LQBatchRenameFinderIntake::grantWait);
    subject.openURLs({url});
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0], (FakeWorkbench::Imported{WorkspaceFeature::fileRename, {first, second}}));
    EXPECT_EQ(handoffs.reads.size(), 1u) << "a handled request is not read again";
    EXPECT_TRUE(panel.requests.empty()) << "a repeated delivery never falls back to asking the user";

    // Activation finds the same request's hand-over (left by a second writer): dropped as well.
    handoffs.latest = LQBatchRenameFinderHandoffV1{*LQBatchRenameFinderCommandURL::requestID(url), Command::fileRename, {}, {first}};
    subject.consumeLatestFinderHandoff();
    main.advance(1s);
    EXPECT_EQ(workbench.imports.size(), 1u);
    // The newest hand-over is still read, and so removed from the store, before its ID shows that
    // the request was already handled.
    EXPECT_EQ(handoffs.latestReads, 1);
}

// A hand-over of more items than the store takes: the user is told, once, to select the folder
// instead; the paths in the URL are not offered for confirmation.
TEST_F(FinderIntake, ASelectionTooLargeForAHandOverSaysToSelectTheFolder) {
    // Takes the same refusal through three routes: the store's failure for a URL, a marker in the
    // URL itself, and the store's failure for the newest hand-over. All three must end in the same
    // alert, without an import or a panel.
    auto& subject = make();
    const FinderPermissionAlert expected{"所选项目过多",
                                         "文件管理器一次最多可传来 1000000 个项目。请改为选择包含这些项目的文件夹，再从文件管理器打开本程序。",
                                         "好"};
    // Remains set for the rest of the test; the second URL would meet it too if the intake tried
    // to read a hand-over for it.
    handoffs.failure = LQBatchRenameFinderHandoffError::Case::tooManyItems;
    // Carries a path on purpose. For other failures such a path would lead to the panel, so the
    // empty panel list shows that this failure is treated differently.
    const std::string url = commandURL(UUID::random(), "fileRename", {first});
    subject.openURLs({url});
    main.advance(1s);
    subject.openURLs({url}); // delivered again: told once
    main.advance(1s);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(panel.requests.empty());
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_EQ(alert.alerts[0], expected);

    // The helper refused to write it: its URL says so, and no hand-over is looked for.
    const std::string refused = LQBatchRenameFinderCommandURL::withTooManyItems(commandURL(UUID::random(), "fileRename"));
    subject.openURLs({refused});
    main.advance(1s);
    subject.openURLs({refused});
    main.advance(1s);
    // The one read belongs to the first URL. Its repeat and both deliveries of the marked URL add
    // none.
    EXPECT_EQ(handoffs.reads.size(), 1u);
    ASSERT_EQ(alert.alerts.size(), 2u);
    EXPECT_EQ(alert.alerts[1], expected);

    // Here the store fails before a record, and thus a request ID, is known; the alert has to
    // appear all the same.
    handoffs.latestFailure = LQBatchRenameFinderHandoffError::Case::tooManyItems;
    subject.consumeLatestFinderHandoff();
    main.advance(1s);
    EXPECT_TRUE(workbench.imports.empty());
    ASSERT_EQ(alert.alerts.size(), 3u);
    EXPECT_EQ(alert.alerts[2], expected);
}

// Activation can come before the URL. The hand-over then claims the ID, and the URL with its path
// must be dropped before any read: a read would find no record and turn to the path, which would
// open the panel.
TEST_F(FinderIntake, TheNewestHandOverTakesTheRequestSoItsURLIsDropped) {
    auto& subject = make();
    const LQBatchRenameFinderHandoffV1 record{UUID::random(), Command::fileExtraction, {}, {first}};
    handoffs.latest = record;
    subject.consumeLatestFinderHandoff();
    subject.openURLs({commandURL(record.requestID, "fileExtraction", {first})});
    main.advance(1s);
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].feature, WorkspaceFeature::fileExtraction);
    EXPECT_TRUE(handoffs.reads.empty());
    EXPECT_TRUE(panel.requests.empty());
}

TEST_F(FinderIntake, URLsBeforeTheWindowIsReadyAreHandledInOrderAfterOnePresentation) {
    // Built by hand, because make() would call setReady and skip the phase under test.
    intake = std::make_unique<LQBatchRenameFinderIntake>(LQBatchRenameFinderIntakeEnvironment{
        bundle, workbench, settings, [this] { ++windowPresentations; }, handoffs, authorization, access, panel, alert, main,
        BatchRenameCore::RenameDiagnosticsV1(receiver), std::string(kGroup)});
    const std::string rename = handedOver(Command::fileRename, {first});
    const std::string extraction = handedOver(Command::fileExtraction, {second});
    intake->openURLs({rename});
    // The second entry is no command. It must neither stop the batch nor count as a request, which
    // the two reads and two imports below show.
    intake->openURLs({extraction, "https://example.com/not-a-command"});
    intake->consumeLatestFinderHandoff();
    EXPECT_TRUE(handoffs.reads.empty());
    EXPECT_EQ(handoffs.latestReads, 0);
    EXPECT_EQ(windowPresentations, 0);

    // Set only now that the window count has been checked to be 0, so each later read notes how
    // many presentations came before it.
    handoffs.presentations = &windowPresentations;
    intake->setReady();
    EXPECT_EQ(handoffs.reads, (std::vector{*LQBatchRenameFinderCommandURL::requestID(rename),
                                           *LQBatchRenameFinderCommandURL::requestID(extraction)}));
    EXPECT_EQ(handoffs.presentationsAtRead, (std::vector{1, 1})) << "one presentation, before the first request";
    main.advance(1s);
    ASSERT_EQ(workbench.imports.size(), 2u) << "the second request skips the wait while the first one is pending";
    // The imports are in reverse order of the requests: the first request starts the wait for
    // grants, the second finds one pending and goes ahead, and the first follows when the wait
    // ends.
    EXPECT_EQ(workbench.imports[0].paths, std::vector{second});
    EXPECT_EQ(workbench.imports[1].paths, std::vector{first});
}

// A hand-over that cannot be used (another request's record, a missing file) leaves the paths of
// the URL; anyone may open a URL, so the user confirms them in the panel before anything is imported.
TEST_F(FinderIntake, WithoutAUsableHandOverTheURLPathsAreImportedOnceTheUserSelectsThem) {
    // The fake reports the files as readable and writable, so the panel appears here solely
    // because the paths came from the URL, not because a check failed.
    auto& subject = make();
    handoffs.failure = LQBatchRenameFinderHandoffError::Case::requestMismatch;
    const UUID id = UUID::random();
    subject.openURLs({commandURL(id, "fileRename", {first, second, "relative.jpg"})});
    main.advance(1s);
    EXPECT_EQ(handoffs.reads, std::vector{id});
    EXPECT_TRUE(log.anyMessageContains("Finder App Group handoff unavailable; using directed URL fallback", "FinderHandoff"));
    EXPECT_TRUE(workbench.imports.empty());
    ASSERT_EQ(panel.requests.size(), 1u);
    // The parent folder of the first path, so the panel opens where the items are.
    EXPECT_EQ(panel.requests[0].startingFolder, photos);

    // The selection confirms the request but does not replace it: the folder covers both photos,
    // and those two are imported, not the folder. What is stored as a grant is the folder, since
    // that is what the user selected.
    panel.answer(std::vector{photos});
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].paths, (std::vector{first, second})) << "relative paths are dropped";
    EXPECT_EQ(authorization.saved, std::vector<std::vector<std::string>>{{photos}});
}

TEST_F(FinderIntake, WithoutAnAppGroupNoHandOverIsReadAndNoGrantIsStored) {
    auto& subject = make(std::nullopt);
    // Present in the store but out of reach without a group; it must be left there, so latestReads
    // stays 0.
    handoffs.latest = LQBatchRenameFinderHandoffV1{UUID::random(), Command::fileRename, {}, {first}};
    subject.consumeLatestFinderHandoff();
    subject.openURLs({commandURL(UUID::random(), "fileExtraction", {first})});
    main.advance(1s);
    EXPECT_TRUE(handoffs.reads.empty());
    EXPECT_EQ(handoffs.latestReads, 0);
    ASSERT_EQ(panel.requests.size(), 1u);
    // Confirming still works without a group and the import goes ahead. The grant is simply not
    // kept, so save must not be called.
    panel.answer(std::vector{first});
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].paths, std::vector{first});
    EXPECT_TRUE(authorization.saved.empty());
}

// Each of the two commands is delivered twice under one ID, four URLs in all, and the settings
// must open twice. The path in the URL must not lead to an import or a panel.
TEST_F(FinderIntake, MenuVisibilityCommandsOpenTheSettingsAndImportNothing) {
    auto& subject = make();
    for (const char* command : {"hideMenu", "showMenu"}) {
        const UUID id = UUID::random();
        subject.openURLs({commandURL(id, command, {first})});
        subject.openURLs({commandURL(id, command, {first})});
    }
    main.advance(1s);
    EXPECT_EQ(settings.presented, 2);
    // A lower bound, because how often the window is brought forward for a repeated delivery is
    // not fixed by this test.
    EXPECT_GE(windowPresentations, 2);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(panel.requests.empty());
    EXPECT_TRUE(handoffs.reads.empty()) << "a menu command has no hand-over: the store refuses to write one";

    // An unknown command with a path: it is logged and dropped, without falling back to asking the
    // user about that path.
    subject.openURLs({"lqbatchrename://finder/command?command=renameEverything&path=" + first});
    main.advance(1s);
    EXPECT_TRUE(log.anyMessageContains("Finder command URL had no recognized action"));
    EXPECT_TRUE(panel.requests.empty());
}

// The hand-over's own bookmarks, then the grants stored for its items, each reported by position;
// with no item paths in the record, the readable resolved items are the request's items.
TEST_F(FinderIntake, AHandOverWithoutPathsTakesTheItemsItsBookmarksResolveTo) {
    auto& subject = make();
    using Status = FinderBookmarkResolution::Status;
    // One bookmark for each way resolution can go, plus one reached through the stored grants. The
    // item behind unreadable resolves, but is listed as unreadable below, so it fails at the later
    // access step.
    authorization.answers = {{"own", {Status::resolved, first}},
                             {"stale", {Status::stale, ""}},
                             {"broken", {Status::failed, ""}},
                             {"unreadable", {Status::resolved, "/finder-intake/locked.jpg"}},
                             {"stored", {Status::resolved, second}}};
    access.unreadable = {"/finder-intake/locked.jpg"};
    authorization.stored = {"stored"};
    // The order sets the numbers in the events: own is 1, stale 2, broken 3, unreadable 4, and
    // stored, which is not in the record, follows as 5.
    subject.openURLs({handedOver(Command::fileExtraction, {}, {"own", "stale", "broken", "unreadable"})});
    main.advance(1s);
    ASSERT_EQ(workbench.imports.size(), 1u);
    // Two of five remain: a.jpg from the record's own bookmark and b.jpg from the stored grant.
    // The locked item resolved but is left out because it cannot be read.
    EXPECT_EQ(workbench.imports[0].paths, (std::vector{first, second}));
    EXPECT_TRUE(log.anyMessageContains("Finder reused persisted authorization bookmarks count=1"));
    EXPECT_TRUE(log.anyMessageContains("Finder bookmark resolved without readable access"));

    using S = RenameDiagnosticStageV1;
    using O = RenameDiagnosticOutcomeV1;
    std::vector<EventSummary> bookmarkEvents;
    for (const EventSummary& event : events()) {
        // Events without an item concern the request as a whole and are set aside, so the list
        // below stays the same if more of them are reported.
        if (!event.item.empty()) bookmarkEvents.push_back(event);
    }
    // Access is tried only after a successful resolution. Items 1, 4 and 5 therefore have four
    // events each, items 2 and 3 have two, sixteen in all. A stale bookmark is rejected, while one
    // that cannot be resolved is a failure.
    EXPECT_EQ(bookmarkEvents, (std::vector<EventSummary>{
                                  {S::bookmarkResolutionStarted, O::started, "", "finder-item-1"},
                                  {S::bookmarkResolutionCompleted, O::succeeded, "", "finder-item-1"},
                                  {S::securityScopeStarted, O::started, "", "finder-item-1"},
                                  {S::securityScopeCompleted, O::accepted, "", "finder-item-1"},
                                  {S::bookmarkResolutionStarted, O::started, "", "finder-item-2"},
                                  {S::bookmarkResolutionFailed, O::rejected, "bookmark-stale", "finder-item-2"},
                                  {S::bookmarkResolutionStarted, O::started, "", "finder-item-3"},
                                  {S::bookmarkResolutionFailed, O::failed, "bookmark-resolution-failed", "finder-item-3"},
                                  {S::bookmarkResolutionStarted, O::started, "", "finder-item-4"},
                                  {S::bookmarkResolutionCompleted, O::succeeded, "", "finder-item-4"},
                                  {S::securityScopeStarted, O::started, "", "finder-item-4"},
                                  {S::securityScopeFailed, O::rejected, "security-scope-denied", "finder-item-4"},
                                  {S::bookmarkResolutionStarted, O::started, "", "finder-item-5"},
                                  {S::bookmarkResolutionCompleted, O::succeeded, "", "finder-item-5"},
                                  {S::securityScopeStarted, O::started, "", "finder-item-5"},
                                  {S::securityScopeCompleted, O::accepted, "", "finder-item-5"},
                              }));
}

// --- commands ------------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    Command command;
    WorkspaceFeature feature;
    // When true, the selection of a.jpg and Album is reduced to Album; when false both are kept,
    // folders included.
    bool foldersOnly;
};

class FinderIntakeCommands : public FinderIntake, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FinderIntakeCommands, OpenTheirFeatureWithTheItemsTheyKeep) {
    auto& subject = make();
    // A feature that no row of the table expects, so a match below proves that the command
    // switched it.
    workbench.feature = WorkspaceFeature::createFiles;
    subject.openURLs({handedOver(GetParam().command, {first, album})});
    main.advance(1s);
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].feature, GetParam().feature);
    const std::vector<std::string> kept = GetParam().foldersOnly ? std::vector{album} : std::vector{first, album};
    EXPECT_EQ(workbench.imports[0].paths, kept);
    // The old list is emptied once for the one import, so the new items replace the earlier ones
    // and are not added to them.
    EXPECT_EQ(workbench.clears, 1);

    // A folder command whose items are all files imports nothing.
    subject.openURLs({handedOver(GetParam().command, {first, second})});
    main.advance(1s);
    EXPECT_EQ(workbench.imports.size(), GetParam().foldersOnly ? 1u : 2u);
}

// Maps each command that imports items to its feature. The names match except in the last row,
// where folderNameEdit opens folderExtraction.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntakeCommands,
    ::testing::Values(CommandCase{"FileRename", Command::fileRename, WorkspaceFeature::fileRename, false},
                      CommandCase{"FolderRename", Command::folderRename, WorkspaceFeature::folderRename, true},
                      CommandCase{"FileAttributes", Command::fileAttributes, WorkspaceFeature::fileAttributes, false},
                      CommandCase{"FolderAttributes", Command::folderAttributes, WorkspaceFeature::folderAttributes, true},
                      CommandCase{"FileExtraction", Command::fileExtraction, WorkspaceFeature::fileExtraction, false},
                      CommandCase{"FolderNameEdit", Command::folderNameEdit, WorkspaceFeature::folderExtraction, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that comes to nothing says so, once, with what to do; nothing is imported and no
// panel opens.
struct DeadEndCase {
    const char* name;
    Command command;
    // Makes the read throw although the record is in the table, since the fake's failure takes
    // precedence.
    bool handOverFails;
    std::vector<std::string> handedOverPaths;
    const char* message;
    const char* informativeText;
};

class FinderIntakeDeadEnds : public FinderIntake, public ::testing::WithParamInterface<DeadEndCase> {};

// The second delivery matters as much as the first: the ID must count as handled although nothing
// was imported, or the same alert would appear twice.
TEST_P(FinderIntakeDeadEnds, AreToldToTheUser) {
    auto& subject = make();
    std::string url = handedOver(GetParam().command, GetParam().handedOverPaths);
    if (GetParam().handOverFails) handoffs.failure = LQBatchRenameFinderHandoffError::Case::unreadablePayload;
    subject.openURLs({url});
    main.advance(1s);
    subject.openURLs({url}); // delivered again: told once
    main.advance(1s);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(panel.requests.empty());
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_EQ(alert.alerts[0], (FinderPermissionAlert{GetParam().message, GetParam().informativeText, "好"}));
}

// The first two rows share one text because the user can do the same in both: no item arrived, be
// it an unreadable hand-over or a readable one without paths and bookmarks. The third row has
// readable items, none of them a folder, and says how many were selected.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntakeDeadEnds,
    ::testing::Values(
        // The helper leaves the paths out of a long URL: when the hand-over cannot be read there is nothing.
        DeadEndCase{"NoHandOverAndNoPathsInTheURL", Command::fileRename, true, {}, "未收到所选项目",
                    "文件管理器的请求没有带来可用的项目：交接文件可能已过期或无法读取，或所选项目已无法访问。"
                    "请在文件管理器中重新选择这些项目后再试，或把它们拖入主窗口。"},
        DeadEndCase{"AHandOverThatResolvesNothing", Command::fileExtraction, false, {}, "未收到所选项目",
                    "文件管理器的请求没有带来可用的项目：交接文件可能已过期或无法读取，或所选项目已无法访问。"
                    "请在文件管理器中重新选择这些项目后再试，或把它们拖入主窗口。"},
        DeadEndCase{"AFolderCommandOverFilesOnly", Command::folderRename, false,
                    {"/finder-intake/Photos/a.jpg", "/finder-intake/Photos/b.jpg"}, "所选项目中没有文件夹",
                    "此命令只处理文件夹，所选的 2 个项目中没有可读取的文件夹。请在文件管理器中选择文件夹后再试。"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- grants and the access check -----------------------------------------------------------------

// An item that is not there (moved or deleted since, or named by the file manager in a form that is
// not the one on disk) is left out and named; the rest arrive. Nothing asks for permission.
TEST_F(FinderIntake, ItemsNotFoundAreNamedAndTheRestArrive) {
    auto& subject = make();
    // The three bytes are the UTF-8 form of U+FFFD, the replacement character, which stands in a
    // name where the original bytes were not valid text. Such a path does not match the name on
    // disk, hence it is listed as missing.
    const std::string gone = "/finder-intake/Photos/bad\xEF\xBF\xBD.jpg";
    access.missing = {gone};
    subject.openURLs({handedOver(Command::fileRename, {first, gone, second})});
    main.advance(1s);
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].paths, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(panel.requests.empty());
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_EQ(alert.alerts[0],
              (FinderPermissionAlert{"有 1 个所选项目未找到",
                                     "未找到“bad\xEF\xBF\xBD.jpg”。它们可能已被移动或删除，或名称含有文件管理器无法原样传来的字符"
                                     "（不是有效的 UTF-8 文本）。其余 2 个项目已导入。请确认这些项目仍在原处、名称是有效的 UTF-8 "
                                     "文本，然后重新选择。",
                                     "好"}));

    // None there: nothing arrives, the user is told once which were not found.
    access.missing = {first, second};
    subject.openURLs({handedOver(Command::fileAttributes, {first, second})});
    main.advance(1s);
    EXPECT_EQ(workbench.imports.size(), 1u);
    EXPECT_TRUE(panel.requests.empty());
    ASSERT_EQ(alert.alerts.size(), 2u);
    EXPECT_EQ(alert.alerts[1].message, "所选的 2 个项目都未找到");
    // Compares the opening alone, which has to name both files in the order of the selection.
    EXPECT_TRUE(alert.alerts[1].informativeText.starts_with("未找到“a.jpg”、“b.jpg”。")) << alert.alerts[1].informativeText;

    // A present item that cannot be read still goes to the panel, and the missing one is named there.
    access.missing = {gone};
    access.unreadable = {first};
    subject.openURLs({handedOver(Command::fileRename, {first, gone})});
    main.advance(1s);
    ASSERT_EQ(panel.requests.size(), 1u);
    // The user selects another photo, which does not cover a.jpg, so the request ends in an alert.
    // That alert must still mention the missing item, which was found before the panel opened.
    panel.answer(std::vector<std::string>{second});
    ASSERT_EQ(alert.alerts.size(), 3u);
    EXPECT_NE(alert.alerts[2].informativeText.find("未找到“bad\xEF\xBF\xBD.jpg”"), std::string::npos)
        << alert.alerts[2].informativeText;
}

TEST_F(FinderIntake, AnImportWaitsForGrantsUnlessTheyCoverEveryItem) {
    auto& subject = make();
    subject.openURLs({handedOver(Command::fileRename, {first, second})});
    // One millisecond short of the limit nothing may happen; the next millisecond completes the
    // wait. Together the two steps pin down the exact moment.
    main.advance(LQBatchRenameFinderIntake::grantWait - 1ms);
    EXPECT_TRUE(workbench.imports.empty());
    main.advance(1ms);
    EXPECT_EQ(workbench.imports.size(), 1u);

    // Grants for every item, before or after the command, end the wait at once.
    subject.openURLs({"file://" + first, "file://" + second, handedOver(Command::fileRename, {first, second})});
    EXPECT_EQ(workbench.imports.size(), 2u);
    // The same items again, yet this request waits: the grants were used up by the import before
    // it and do not carry over.
    subject.openURLs({handedOver(Command::fileRename, {first, second})});
    EXPECT_EQ(workbench.imports.size(), 2u);
    subject.openURLs({"file://" + first});
    EXPECT_EQ(workbench.imports.size(), 2u) << "one grant of two";
    // The grant for the second item completes the set, so the waiting import runs during this
    // call, without any advance of time.
    subject.openURLs({"file://" + second});
    EXPECT_EQ(workbench.imports.size(), 3u);
    // The wait that the grants cut short must not fire later and import the same request again.
    main.advance(1s);
    EXPECT_EQ(workbench.imports.size(), 3u);
}

// File URLs keep arriving from any local program: the grants held for them stay bounded, the
// oldest forgotten first, and a path longer than any the system takes is not held at all.
TEST_F(FinderIntake, HeldGrantsAreBoundedWithTheOldestForgottenFirst) {
    auto& subject = make();
    subject.openURLs({"file://" + first});
    // Together with the grant for a.jpg this offers one path more than the limit allows, so the
    // oldest, a.jpg, is pushed out.
    for (std::size_t index = 0; index < LQBatchRenameFinderIntake::maximumGrantedPaths; ++index) {
        subject.openURLs({"file:///finder-intake/flood/" + std::to_string(index)});
    }
    subject.openURLs({"file://" + second, handedOver(Command::fileRename, {first, second})});
    EXPECT_TRUE(workbench.imports.empty()) << "the grant of the first item was forgotten: the import waits";
    main.advance(LQBatchRenameFinderIntake::grantWait);
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0].paths, (std::vector{first, second}));

    // Long paths: the bytes held are bounded too, and the newest stays.
    const std::string longName(3000, 'n');
    // Each path has a little over 3000 bytes, which makes about 1.2 million bytes offered in
    // total, while the number of paths is just 400. This aims at the limit on bytes and not at the
    // one on count.
    for (int index = 0; index < 400; ++index) {
        subject.openURLs({"file:///finder-intake/" + std::to_string(index) + longName});
    }
    // The folder part adds 15 characters to a name that already has the maximum length, so the
    // whole path is too long to be held. The last check shows that path 399 is still the newest.
    subject.openURLs({"file:///finder-intake/" + std::string(LQBatchRenameFinderIntake::maximumGrantedPathLength, 'x')});
    std::size_t bytes = 0;
    for (const std::string& path : subject.grantedPaths()) bytes += path.size();
    EXPECT_LE(bytes, LQBatchRenameFinderIntake::maximumGrantedPathBytes);
    ASSERT_FALSE(subject.grantedPaths().empty());
    EXPECT_EQ(subject.grantedPaths().back(), "/finder-intake/399" + longName);
}

struct AccessCase {
    const char* name;
    Command command;
    std::set<std::string> unreadable;
    std::set<std::string> unwritable;
    const char* reason; // nothing: the items are imported without asking
};

class FinderIntakeAccess : public FinderIntake, public ::testing::WithParamInterface<AccessCase> {};

// Both photos are requested in every case, so a single failing path decides over the whole
// request. The reason is checked in the event, and whether the panel opened is checked in the
// fake.
TEST_P(FinderIntakeAccess, AFailedCheckAsksTheUserWithItsReason) {
    auto& subject = make();
    access.unreadable = GetParam().unreadable;
    access.unwritable = GetParam().unwritable;
    subject.openURLs({handedOver(GetParam().command, {first, second})});
    main.advance(1s);
    const auto completed = events(RenameDiagnosticStageV1::finderAccessPreflightCompleted);
    ASSERT_EQ(completed.size(), 1u);
    if (GetParam().reason == nullptr) {
        EXPECT_EQ(completed[0].outcome, RenameDiagnosticOutcomeV1::accepted);
        EXPECT_EQ(workbench.imports.size(), 1u);
        EXPECT_TRUE(panel.requests.empty());
        // The expectations below belong to a refused check.
        return;
    }
    EXPECT_EQ(completed[0].outcome, RenameDiagnosticOutcomeV1::rejected);
    EXPECT_EQ(completed[0].code, GetParam().reason);
    EXPECT_TRUE(workbench.imports.empty());
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(events(RenameDiagnosticStageV1::finderAuthorizationRequested).size(), 1u);
}

// The rows show which permission a command needs: renaming needs the containing folder writable
// and not the item, changing attributes needs the item itself writable, and extraction needs
// reading alone. In ReadingComesFirst both checks would fail, and the reason reported is the one
// for reading.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntakeAccess,
    ::testing::Values(
        AccessCase{"RenameNeedsItsFolderWritable", Command::fileRename, {}, {"/finder-intake/Photos"}, "parent-directory-not-writable"},
        AccessCase{"RenameDoesNotNeedTheItemWritable", Command::fileRename, {}, {"/finder-intake/Photos/b.jpg"}, nullptr},
        AccessCase{"AttributesNeedTheItemWritable", Command::fileAttributes, {}, {"/finder-intake/Photos/b.jpg"}, "permission-denied"},
        AccessCase{"ReadingComesFirst", Command::fileRename, {"/finder-intake/Photos/b.jpg"}, {"/finder-intake/Photos"},
                   "permission-denied"},
        AccessCase{"ExtractionOnlyReads", Command::fileExtraction, {}, {"/finder-intake/Photos", "/finder-intake/Photos/a.jpg"}, nullptr},
        AccessCase{"ExtractionNeedsReading", Command::fileExtraction, {"/finder-intake/Photos/a.jpg"}, {}, "permission-denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// Items locked against every change (the immutable attribute) are named with what undoes the
// lock, and the rest of the hand-over goes on; no panel is offered, since none would help.
TEST_F(FinderIntake, LockedItemsAreNamedAndTheOtherFoldersItemsAreImported) {
    const std::string other = "/finder-intake/Other";
    const std::string third = other + "/c.jpg";
    struct Case {
        const char* name;
        Command command;
        std::set<std::string> locked; // what carries the attribute
        std::vector<std::string> imported;
        std::string named;            // the place the alert names
    };
    // With photos locked, renaming loses a.jpg and b.jpg and keeps c.jpg, which lies in another
    // folder. For attributes the lock on b.jpg stops that one file. With both folders locked
    // nothing is left to import, and the alert is still the same one.
    for (const Case& c : {Case{"rename in a locked folder", Command::fileRename, {photos}, {third}, photos},
                          Case{"attributes of a locked file", Command::fileAttributes, {second}, {first, third}, second},
                          Case{"all locked", Command::fileRename, {photos, other}, {}, other}}) {
        SCOPED_TRACE(c.name);
        // make() renews the intake but not the fakes, so the records of the previous case are
        // cleared here. The panel's list needs no clearing, as it must stay empty throughout.
        workbench.imports.clear();
        alert.alerts.clear();
        access.locked = c.locked;
        // A locked place is not writable either, as access(2) says.
        access.unwritable = c.locked;
        auto& subject = make();
        subject.openURLs({handedOver(c.command, {first, second, third})});
        main.advance(1s);
        EXPECT_TRUE(panel.requests.empty());
        ASSERT_EQ(alert.alerts.size(), 1u);
        EXPECT_EQ(alert.alerts[0].message, "部分项目无法修改");
        EXPECT_NE(alert.alerts[0].informativeText.find("不可更改"), std::string::npos);
        EXPECT_NE(alert.alerts[0].informativeText.find(c.named), std::string::npos) << alert.alerts[0].informativeText;
        EXPECT_NE(alert.alerts[0].informativeText.find("chattr -i"), std::string::npos);
        EXPECT_EQ(alert.alerts[0].informativeText.find("文件权限"), std::string::npos) << "not a permission problem";
        if (c.imported.empty()) {
            EXPECT_TRUE(workbench.imports.empty());
        } else {
            ASSERT_EQ(workbench.imports.size(), 1u);
            EXPECT_EQ(workbench.imports[0].paths, c.imported);
        }
    }
}

// --- the authorization panel ---------------------------------------------------------------------

class FinderIntakeAuthorization : public FinderIntake {
protected:
    // A request for the two photos, which cannot be read: the panel is on screen.
    LQBatchRenameFinderIntake& askFor(Command command = Command::fileRename) {
        // Leaves both photos listed as unreadable when it returns. A test that wants the answer to
        // succeed has to change access before it calls answer, because the items are checked again
        // then.
        auto& subject = make();
        access.unreadable = {first, second};
        subject.openURLs({handedOver(command, {first, second})});
        main.advance(1s);
        EXPECT_EQ(panel.requests.size(), 1u);
        return subject;
    }
    std::vector<EventSummary> completions() const { return events(RenameDiagnosticStageV1::finderAuthorizationCompleted); }
};

TEST_F(FinderIntakeAuthorization, SelectingTheParentFolderImportsTheRequestedItemsAndStoresTheFoldersGrant) {
    auto& subject = askFor();
    EXPECT_TRUE(subject.isAuthorizationPanelVisible());
    // The same static function builds the expected value, so this shows which command and items
    // were passed on; the wording of the panel has its own test.
    EXPECT_EQ(panel.requests[0], LQBatchRenameFinderIntake::panelRequest(Command::fileRename, {first, second}));
    access.unreadable.clear(); // the user made them readable before selecting their folder
    // Selected with a trailing slash but stored without it, as the saved path below shows. The
    // slash must not stop the folder from covering the two photos either.
    panel.answer(std::vector{photos + "/"});
    EXPECT_FALSE(subject.isAuthorizationPanelVisible());
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0], (FakeWorkbench::Imported{WorkspaceFeature::fileRename, {first, second}}));
    EXPECT_EQ(authorization.saved, std::vector<std::vector<std::string>>{{photos}});
    EXPECT_TRUE(log.anyMessageContains("Finder authorization bookmarks persisted count=1"));
    EXPECT_EQ(completions(), (std::vector<EventSummary>{{RenameDiagnosticStageV1::finderAuthorizationCompleted,
                                                         RenameDiagnosticOutcomeV1::accepted, "", ""}}));
    EXPECT_TRUE(alert.alerts.empty());
}

TEST_F(FinderIntakeAuthorization, ACancelledPanelImportsNothingAndShowsNoAlert) {
    askFor();
    // The empty optional means cancelled. That is the user's own choice and no failure, so the
    // outcome differs from a rejection and no alert follows.
    panel.answer(std::nullopt);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(alert.alerts.empty());
    EXPECT_TRUE(authorization.saved.empty());
    EXPECT_EQ(completions(), (std::vector<EventSummary>{{RenameDiagnosticStageV1::finderAuthorizationCompleted,
                                                         RenameDiagnosticOutcomeV1::cancelled,
                                                         "user-cancelled-authorization", ""}}));
}

struct FailureCase {
    const char* name;
    Command command;
    // What the user picks in the panel in place of, or as part of, the two requested photos.
    std::vector<std::string> selection;
    bool folderStaysReadOnly;
    const char* reason;
    const char* informativeText;
};

class FinderIntakeAuthorizationFailure : public FinderIntakeAuthorization,
                                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FinderIntakeAuthorizationFailure, EndsWithTheAlertOfTheCommand) {
    // For every command in the table, the two photos are unreadable at this point, and askFor
    // itself expects that this opens the panel.
    askFor(GetParam().command);
    access.folders.insert("/finder-intake/Photos/a.jpg"); // the folder commands request "folders" here
    access.folders.insert("/finder-intake/Photos/b.jpg");
    // Replaces the set that askFor filled, so the photos are readable from here on. The refusals
    // that follow come from the selection or from the folder's write access, not from the
    // condition that opened the panel.
    access.unreadable = {"/finder-intake/Elsewhere/locked"};
    if (GetParam().folderStaysReadOnly) access.unwritable = {photos};
    panel.answer(GetParam().selection);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(authorization.saved.empty());
    EXPECT_EQ(completions(), (std::vector<EventSummary>{{RenameDiagnosticStageV1::finderAuthorizationCompleted,
                                                         RenameDiagnosticOutcomeV1::rejected, GetParam().reason, ""}}));
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_EQ(alert.alerts[0], (FinderPermissionAlert{"无法访问所选项目", GetParam().informativeText, "好"}));
}

// Each row fails at a different point: a selection elsewhere, one photo of two, a selection that
// cannot be read, and a folder that covers both but stays read-only. The third row also lies
// outside the request, yet its reason is the unreadable selection, so that is judged before
// coverage. The alert's text depends on the command and not on the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntakeAuthorizationFailure,
    ::testing::Values(
        FailureCase{"OtherItems", Command::fileRename, {"/finder-intake/Other"}, false, "authorization-does-not-cover-selection",
                    "重命名需要所选项目所在文件夹的写入权限。请检查这些项目的文件权限，或重新选择有权限的项目。"},
        FailureCase{"OnlySomeItems", Command::fileAttributes, {"/finder-intake/Photos/a.jpg"}, false,
                    "authorization-does-not-cover-selection",
                    "修改时间属性需要所选项目的写入权限。请检查这些项目的文件权限，或重新选择有权限的项目。"},
        FailureCase{"NothingReadable", Command::folderNameEdit, {"/finder-intake/Elsewhere/locked"}, false,
                    "authorization-unreadable", "当前操作需要读取所选项目的权限。请检查这些项目的文件权限，或重新选择有权限的项目。"},
        FailureCase{"FolderStaysReadOnly", Command::folderRename, {"/finder-intake/Photos"}, true,
                    "parent-directory-not-writable",
                    "重命名需要所选项目所在文件夹的写入权限。请检查这些项目的文件权限，或重新选择有权限的项目。"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- items the helper left out for names that are not UTF-8 -----------------------------------------

// However the command ends, the user is told how many items were left out and why, exactly once.
struct LeftOutCase {
    const char* name;
    bool handedOver;         // the hand-over holds the rest of the selection
    bool unreadable;         // the rest needs the panel
    // Consulted only in rows with unreadable set, where the empty optional means that the user
    // cancels.
    std::optional<std::vector<std::string>> panelAnswer;
    std::size_t imported;    // items that reach the workbench
    const char* messagePart; // what the alert's first line says
    const char* detailPart;  // what its text says besides the reason
};

class FinderIntakeLeftOut : public FinderIntake, public ::testing::WithParamInterface<LeftOutCase> {};

TEST_P(FinderIntakeLeftOut, TheAlertSaysHowManyAndWhy) {
    const LeftOutCase& c = GetParam();
    auto& subject = make();
    if (c.unreadable) access.unreadable = {first};
    const std::string url = c.handedOver ? handedOver(Command::fileRename, {first})
                                         : commandURL(UUID::random(), "fileRename");
    // The added parameter says that two items were left out. It comes with the URL and so is known
    // even when there is no hand-over at all.
    subject.openURLs({url + "&refused_non_utf8=2"});
    main.advance(1s);
    if (c.unreadable) {
        ASSERT_EQ(panel.requests.size(), 1u);
        EXPECT_TRUE(alert.alerts.empty()) << "nothing is said while the panel asks";
        panel.answer(c.panelAnswer);
    } else {
        EXPECT_TRUE(panel.requests.empty()) << "with nothing left there is nothing to ask for";
    }
    // The fake counts calls and not items; the two agree here because the rest of the selection is
    // a single photo.
    ASSERT_EQ(workbench.imports.size(), c.imported);
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_NE(alert.alerts[0].message.find(c.messagePart), std::string::npos) << alert.alerts[0].message;
    EXPECT_NE(alert.alerts[0].informativeText.find("名称不是有效的 UTF-8"), std::string::npos)
        << alert.alerts[0].informativeText;
    EXPECT_NE(alert.alerts[0].informativeText.find(c.detailPart), std::string::npos) << alert.alerts[0].informativeText;

    subject.openURLs({url + "&refused_non_utf8=2"});
    main.advance(1s);
    EXPECT_EQ(alert.alerts.size(), 1u) << "a repeated delivery says nothing again";
}

// In PanelCancelled the alert appears although a cancelled panel normally shows none, since the
// left-out items were not yet mentioned. In AccessRefused two things went wrong but one alert has
// to carry both: the refusal as its message, the number left out in its text.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntakeLeftOut,
    ::testing::Values(
        LeftOutCase{"RestImported", true, false, std::nullopt, 1, "有 2 个", "其余 1 个项目已导入"},
        LeftOutCase{"NothingLeft", false, false, std::nullopt, 0, "所选的 2 个项目都未能导入", "请先在终端中"},
        LeftOutCase{"PanelCancelled", true, true, std::nullopt, 0, "有 2 个", "请先在终端中"},
        LeftOutCase{"AccessRefused", true, true, std::vector<std::string>{"/finder-intake/Other"}, 0, "无法访问所选项目",
                    "有 2 个所选项目未能导入"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinderIntakeAuthorization, ASecondCommandThatNeedsThePanelWhileItIsOpenWaitsForItToClose) {
    auto& subject = askFor();
    // Needs the panel as well, because a.jpg is still listed as unreadable.
    subject.openURLs({handedOver(Command::fileAttributes, {first})});
    main.advance(1s);
    EXPECT_EQ(panel.requests.size(), 1u) << "one panel at a time";
    // The request is reported when it joins the queue, not when its panel appears. The count
    // therefore stays at 2 further down, after the second panel has opened.
    EXPECT_EQ(events(RenameDiagnosticStageV1::finderAuthorizationRequested).size(), 2u);

    // The first request goes on as if the second had not come; then the second asks in its turn.
    access.unreadable.clear();
    // Unwritable a.jpg blocks the attributes command but not the rename, which depends on the
    // folder. That lets the first request pass while the second still has a reason to ask.
    access.unwritable = {first};
    panel.answer(std::vector{photos});
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0], (FakeWorkbench::Imported{WorkspaceFeature::fileRename, {first, second}}));
    // The next panel is scheduled on the executor and not opened inside the answer, so the
    // executor has to run once even though no time passes.
    main.advance(0ms);
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_EQ(panel.requests[1], LQBatchRenameFinderIntake::panelRequest(Command::fileAttributes, {first}));
    EXPECT_TRUE(subject.isAuthorizationPanelVisible());
    // Changed while the second panel is open; without it the check after the answer would refuse
    // a.jpg again.
    access.unwritable.clear();
    panel.answer(std::vector{first});
    ASSERT_EQ(workbench.imports.size(), 2u);
    EXPECT_EQ(workbench.imports[1], (FakeWorkbench::Imported{WorkspaceFeature::fileAttributes, {first}}));
    EXPECT_EQ(events(RenameDiagnosticStageV1::finderAuthorizationRequested).size(), 2u);

    // A cancelled panel lets the next one come too.
    access.unreadable = {first, second};
    subject.openURLs({handedOver(Command::fileRename, {first, second})});
    main.advance(1s);
    subject.openURLs({handedOver(Command::fileExtraction, {second})});
    main.advance(1s);
    ASSERT_EQ(panel.requests.size(), 3u);
    panel.answer(std::nullopt);
    main.advance(0ms);
    ASSERT_EQ(panel.requests.size(), 4u);
    EXPECT_EQ(panel.requests[3], LQBatchRenameFinderIntake::panelRequest(Command::fileExtraction, {second}));
}

TEST_F(FinderIntakeAuthorization, WithoutAWindowThePanelIsNotOpened) {
    panel.hasWindow = false;
    auto& subject = make();
    // Makes the rename fail its check, so a panel is needed and the missing window comes into
    // play.
    access.unwritable = {photos};
    subject.openURLs({handedOver(Command::fileRename, {first})});
    main.advance(1s);
    EXPECT_FALSE(subject.isAuthorizationPanelVisible());
    EXPECT_TRUE(log.anyMessageContains("Could not present Finder authorization without a home window"));
    EXPECT_TRUE(workbench.imports.empty());
    ASSERT_EQ(alert.alerts.size(), 1u) << "the request is not dropped without a word";
    EXPECT_EQ(alert.alerts[0].message, "无法请求访问所选项目");
    EXPECT_EQ(alert.alerts[0].informativeText,
              "主窗口还没有打开，无法显示授权面板。请先打开主窗口，再在文件管理器中重新选择这些项目。");
    EXPECT_EQ(alert.alerts[0].button, "好");
}

// One request occupies the panel while the others wait behind it. They ask for the same photo, but
// each has its own ID and so takes a place of its own.
TEST_F(FinderIntakeAuthorization, ARequestDroppedFromTheFullQueueIsToldToTheUser) {
    auto& subject = askFor();
    for (std::size_t index = 0; index < LQBatchRenameFinderIntake::maximumCommandsAwaitingPanel; ++index) {
        subject.openURLs({handedOver(Command::fileRename, {first})});
        main.advance(1s);
    }
    EXPECT_TRUE(alert.alerts.empty()) << "the queue holds them all";
    // One more than the queue holds. The alert speaks of an earlier request, so it is a waiting
    // one that gives way and not this newest one.
    subject.openURLs({handedOver(Command::fileRename, {second})});
    main.advance(1s);
    ASSERT_EQ(alert.alerts.size(), 1u);
    EXPECT_EQ(alert.alerts[0].message, "已放弃一个较早的请求");
    EXPECT_NE(alert.alerts[0].informativeText.find("重新选择"), std::string::npos);
}

TEST_F(FinderIntakeAuthorization, TheTwoPanelFormsAndTheirStartingFolder) {
    // The items lie in different folders; the first one decides where the panel starts.
    const auto items = LQBatchRenameFinderIntake::panelRequest(Command::fileAttributes, {first, "/elsewhere/c.jpg"});
    EXPECT_TRUE(items.canChooseFiles);
    EXPECT_TRUE(items.canChooseDirectories);
    EXPECT_TRUE(items.allowsMultipleSelection);
    EXPECT_FALSE(items.canCreateDirectories);
    EXPECT_EQ(items.prompt, "授权并继续");
    EXPECT_EQ(items.message, "请在此面板中选择原项目或包含它们的上级文件夹。上级文件夹授权可供其子项目继续使用。");
    EXPECT_EQ(items.startingFolder, photos);

    // The trailing slash must not make Album its own parent: the panel starts in Photos, from
    // where Album itself can be selected.
    const auto folders = LQBatchRenameFinderIntake::panelRequest(Command::folderNameEdit, {album + "/"});
    EXPECT_FALSE(folders.canChooseFiles);
    EXPECT_TRUE(folders.canChooseDirectories);
    EXPECT_EQ(folders.message, "请在此面板中选择原文件夹或包含它们的上级文件夹。上级文件夹授权可供其子文件夹继续使用。");
    EXPECT_EQ(folders.startingFolder, photos);
    // Without an item there is no parent folder to derive, so the starting folder is left empty.
    EXPECT_EQ(LQBatchRenameFinderIntake::panelRequest(Command::folderRename, {}).startingFolder, std::nullopt);
}

// --- a running batch -----------------------------------------------------------------------------

TEST_F(FinderIntake, AnImportWhileTheWorkbenchIsBusyWaitsAndTheNewestWins) {
    auto& subject = make();
    workbench.busy = true;
    subject.openURLs({handedOver(Command::fileRename, {first})});
    main.advance(1s);
    // Takes the place of the held rename and does not queue behind it, so b.jpg alone is imported
    // once the workbench is idle.
    subject.openURLs({handedOver(Command::fileExtraction, {second})});
    main.advance(1s);
    EXPECT_TRUE(subject.hasHeldImport());
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_EQ(workbench.clears, 0) << "the batch's list is left alone";

    workbench.becomeIdle();
    EXPECT_FALSE(subject.hasHeldImport());
    ASSERT_EQ(workbench.imports.size(), 1u);
    EXPECT_EQ(workbench.imports[0], (FakeWorkbench::Imported{WorkspaceFeature::fileExtraction, {second}}));
    ASSERT_EQ(workbench.completions.size(), 1u);
    // The log line belongs to the completion. The fake does not call it, so the test plays the end
    // of the import here.
    workbench.completions[0]();
    EXPECT_TRUE(log.anyMessageContains("Imported 1 Finder items for fileExtraction"));
}

TEST_F(FinderIntake, DelayedStepsDoNothingOnceTheIntakeIsGone) {
    auto& subject = make();
    // Covers one item of two, so the import is still waiting when the intake is destroyed.
    subject.openURLs({"file://" + first, handedOver(Command::fileRename, {first, second})});
    // Were the delayed step to run all the same, this would lead it to the panel; either way one
    // of the two lists below would show it.
    access.unwritable = {photos};
    // The executor still holds the scheduled step at this point, and subject is dangling from here
    // on. The step has to notice that its intake is gone before it touches anything.
    intake.reset();
    main.advance(10s);
    EXPECT_TRUE(workbench.imports.empty());
    EXPECT_TRUE(panel.requests.empty());
}

} // namespace
} // namespace LQBatchRename
