#include "App/Entrypoints/FinderCommandIntake.h"

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "App/Entrypoints/WorkspaceFinderServiceSelectionHandlerV1.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "support/RecordingLogSink.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <sys/stat.h>

namespace LQBatchRename {
namespace {

using Action = FinderCommandDecision::Action;
using BatchRenameCore::UUID;
using Command = LQBatchRenameFinderMenuCommand;

// Answers hand-overs from a table; a request without an entry fails as the store does.
class FakeHandoffs final : public FinderHandoffReading {
public:
    std::map<UUID, LQBatchRenameFinderHandoffV1> records;
    std::optional<LQBatchRenameFinderHandoffV1> latest;
    bool latestFails = false;
    std::vector<UUID> reads;
    int latestReads = 0;

    LQBatchRenameFinderHandoffV1 readAndRemove(const UUID& requestID, std::string_view group) override {
        EXPECT_EQ(group, "group.test");
        reads.push_back(requestID);
        const auto found = records.find(requestID);
        if (found == records.end()) {
            throw LQBatchRenameFinderHandoffError(LQBatchRenameFinderHandoffError::Case::unreadablePayload);
        }
        LQBatchRenameFinderHandoffV1 record = found->second;
        records.erase(found);
        return record;
    }
    std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view group) override {
        EXPECT_EQ(group, "group.test");
        ++latestReads;
        if (latestFails) throw LQBatchRenameFinderHandoffError(LQBatchRenameFinderHandoffError::Case::unreadablePayload);
        return std::exchange(latest, std::nullopt);
    }
};

// Stored grants as a table of bookmark -> path; records saves.
class FakeAuthorization final : public FinderAuthorizationStoring {
public:
    std::vector<std::string> storedAnswer;
    std::map<std::string, std::string> resolutions;
    std::vector<std::vector<std::string>> resolved;
    std::vector<std::vector<std::string>> saved;

    std::vector<std::string> bookmarkData(const std::vector<std::string>&, std::string_view group) override {
        EXPECT_EQ(group, "group.test");
        return storedAnswer;
    }
    long save(const std::vector<std::string>& paths, std::string_view group) override {
        EXPECT_EQ(group, "group.test");
        saved.push_back(paths);
        return 3;
    }
    std::vector<std::string> resolve(const std::vector<std::string>& bookmarks) override {
        resolved.push_back(bookmarks);
        std::vector<std::string> out;
        for (const std::string& bookmark : bookmarks) {
            if (auto found = resolutions.find(bookmark); found != resolutions.end()) out.push_back(found->second);
        }
        return out;
    }
};

// The query text as a URL writer percent-encodes it: everything but unreserved characters and "/".
std::string encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

std::string commandURL(const UUID& requestID, std::string_view command, const std::vector<std::string>& paths = {}) {
    std::string url = "lqbatchrename://finder/command?request_id=" + requestID.lowercaseString() + "&command=" + std::string(command);
    for (const std::string& path : paths) url += "&path=" + encoded(path);
    return url;
}

class FinderCommandIntakeTest : public ::testing::Test {
protected:
    FinderCommandIntakeTest() {
        ::mkdir((folder / "Photos").c_str(), 0755);
        folder.write("Photos/a b&c.jpg", "a");
        folder.write("Photos/d.jpg", "d");
        folder.write("other.txt", "o");
    }

    FinderCommandIntake makeIntake(std::optional<std::string> group = "group.test") {
        return FinderCommandIntake(bundle, std::move(group), handoffs, authorization);
    }
    LQBatchRenameFinderHandoffV1 record(Command command, std::vector<std::string> paths) {
        return {UUID::random(), command, {}, std::move(paths)};
    }

    TestSupport::TemporaryFolder folder;
    std::string photos = folder / "Photos";
    std::string first = folder / "Photos/a b&c.jpg";
    std::string second = folder / "Photos/d.jpg";
    Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                             folder / "no-bundle-info.json", Infrastructure::LinuxFileSystemCalls::shared()};
    FakeHandoffs handoffs;
    FakeAuthorization authorization;
    Fakes::ScopedRecordingLog log;
};

TEST_F(FinderCommandIntakeTest, EachOperationCommandOpensItsWorkbenchFeature) {
    const std::vector<std::pair<Command, std::optional<WorkspaceFeature>>> expected{
        {Command::fileRename, WorkspaceFeature::fileRename},
        {Command::folderRename, WorkspaceFeature::folderRename},
        {Command::fileAttributes, WorkspaceFeature::fileAttributes},
        {Command::folderAttributes, WorkspaceFeature::folderAttributes},
        {Command::fileExtraction, WorkspaceFeature::fileExtraction},
        {Command::folderNameEdit, WorkspaceFeature::folderRename},
        {Command::hideMenu, std::nullopt},
        {Command::showMenu, std::nullopt},
    };
    for (const auto& [command, feature] : expected) {
        EXPECT_EQ(FinderCommandIntake::feature(command), feature) << BatchRenameCore::rawValue(command);
        auto intake = makeIntake();
        const LQBatchRenameFinderHandoffV1 handedOver = record(command, {first});
        handoffs.records[handedOver.requestID] = handedOver;
        const FinderCommandDecision decision = intake.handleURL(commandURL(handedOver.requestID, BatchRenameCore::rawValue(command)));
        EXPECT_EQ(decision.feature, feature) << BatchRenameCore::rawValue(command);
    }
}

TEST_F(FinderCommandIntakeTest, ImportsTheHandedOverItemsOnceForARequest) {
    auto intake = makeIntake();
    const LQBatchRenameFinderHandoffV1 handedOver = record(Command::folderAttributes, {photos, second});
    handoffs.records[handedOver.requestID] = handedOver;
    // The URL names other paths: the hand-over record in the private folder decides.
    const std::string url = commandURL(handedOver.requestID, "folderAttributes", {folder / "other.txt"});
    ASSERT_TRUE(intake.isCommand(url));

    const FinderCommandDecision decision = intake.handleURL(url);
    EXPECT_EQ(decision.action, Action::importItems);
    EXPECT_EQ(decision.requestID, handedOver.requestID);
    EXPECT_EQ(decision.feature, WorkspaceFeature::folderAttributes);
    EXPECT_EQ(decision.paths, (std::vector{photos, second}));
    EXPECT_EQ(handoffs.reads, std::vector{handedOver.requestID});

    EXPECT_EQ(intake.handleURL(url).action, Action::ignore);
    EXPECT_EQ(handoffs.reads.size(), 1u) << "a handled request is not read again";
    EXPECT_FALSE(log.anyMessageContains("directed URL fallback"));
}

TEST_F(FinderCommandIntakeTest, IgnoresURLsThatAreNotCommands) {
    auto intake = makeIntake();
    const UUID id = UUID::random();
    for (const std::string& url : {"https://finder/command?request_id=" + id.lowercaseString() + "&command=fileRename&path=/a",
                                  "lqbatchrename://finder/Command?request_id=" + id.lowercaseString() + "&command=fileRename&path=/a",
                                  std::string("lqbatchrename://elsewhere/command?command=fileRename&path=/a"), std::string("not a url")}) {
        EXPECT_FALSE(intake.isCommand(url)) << url;
        EXPECT_EQ(intake.handleURL(url), FinderCommandDecision{}) << url;
    }
    EXPECT_TRUE(handoffs.reads.empty());
}

TEST_F(FinderCommandIntakeTest, MenuVisibilityCommandsOpenTheSettingsOnce) {
    auto intake = makeIntake();
    for (const char* command : {"hideMenu", "showMenu"}) {
        const UUID id = UUID::random();
        const FinderCommandDecision decision = intake.handleURL(commandURL(id, command, {first}));
        EXPECT_EQ(decision.action, Action::openSettings) << command;
        EXPECT_EQ(decision.requestID, id);
        EXPECT_TRUE(decision.paths.empty());
        EXPECT_EQ(intake.handleURL(commandURL(id, command)).action, Action::ignore) << command;
    }
    EXPECT_TRUE(handoffs.reads.empty());
}

TEST_F(FinderCommandIntakeTest, PathsCarriedOnlyByTheURLWaitForTheUsersConfirmation) {
    auto intake = makeIntake();
    const UUID id = UUID::random();
    const std::string url = commandURL(id, "fileRename", {first, photos + "/", "relative/item"});

    const FinderCommandDecision pending = intake.handleURL(url);
    EXPECT_EQ(pending.action, Action::confirmPaths);
    EXPECT_EQ(pending.feature, WorkspaceFeature::fileRename);
    EXPECT_EQ(pending.paths, (std::vector{first, photos + "/"})) << "a folder keeps its trailing slash; relative paths are dropped";
    EXPECT_EQ(handoffs.reads, std::vector{id});
    EXPECT_TRUE(log.anyMessageContains("Finder App Group handoff unavailable; using directed URL fallback"));
    EXPECT_EQ(intake.handleURL(url).action, Action::ignore) << "the same request is not asked twice";

    // Cancelled, or granted something that does not cover the selection: nothing is imported or stored.
    EXPECT_EQ(intake.confirmPaths(pending, {}).action, Action::ignore);
    EXPECT_EQ(intake.confirmPaths(pending, {second}).action, Action::ignore);
    EXPECT_TRUE(authorization.saved.empty());

    const FinderCommandDecision confirmed = intake.confirmPaths(pending, {photos});
    EXPECT_EQ(confirmed.action, Action::importItems);
    EXPECT_EQ(confirmed.requestID, id);
    EXPECT_EQ(confirmed.feature, WorkspaceFeature::fileRename);
    EXPECT_EQ(confirmed.paths, (std::vector{first, photos}));
    EXPECT_EQ(authorization.saved, std::vector<std::vector<std::string>>{{photos}});
    EXPECT_TRUE(log.anyMessageContains("Finder authorization bookmarks persisted count=3"));

    // A decision that was not a confirmation request imports nothing.
    EXPECT_EQ(intake.confirmPaths(confirmed, {photos}).action, Action::ignore);
}

TEST_F(FinderCommandIntakeTest, WithoutAConfiguredAppGroupNoHandOverIsRead) {
    auto intake = makeIntake(std::nullopt);
    const FinderCommandDecision decision = intake.handleURL(commandURL(UUID::random(), "fileExtraction", {first}));
    EXPECT_EQ(decision.action, Action::confirmPaths);
    EXPECT_EQ(decision.paths, std::vector{first});
    EXPECT_EQ(intake.consumeLatestHandoff(), FinderCommandDecision{});
    EXPECT_TRUE(handoffs.reads.empty());
    EXPECT_EQ(handoffs.latestReads, 0);
}

TEST_F(FinderCommandIntakeTest, AFallbackWithoutUsableItemsIsIgnored) {
    auto intake = makeIntake();
    EXPECT_EQ(intake.handleURL(commandURL(UUID::random(), "fileRename")).action, Action::ignore);
    EXPECT_EQ(intake.handleURL(commandURL(UUID::random(), "fileRename", {"relative.txt", ""})).action, Action::ignore);
    EXPECT_EQ(intake.handleURL(commandURL(UUID::random(), "FileRename", {first})).action, Action::ignore);
}

TEST_F(FinderCommandIntakeTest, ARequestFoundByTheLaunchScanIsNotHandledAgainByItsURL) {
    auto intake = makeIntake();
    const LQBatchRenameFinderHandoffV1 handedOver = record(Command::fileRename, {first});
    handoffs.latest = handedOver;

    const FinderCommandDecision scanned = intake.consumeLatestHandoff();
    EXPECT_EQ(scanned.action, Action::importItems);
    EXPECT_EQ(scanned.paths, std::vector{first});
    // The URL of the same request arrives too; its hand-over is gone, so its paths would be offered again.
    EXPECT_EQ(intake.handleURL(commandURL(handedOver.requestID, "fileRename", {first})).action, Action::ignore);
    EXPECT_TRUE(handoffs.reads.empty());
    EXPECT_FALSE(log.anyMessageContains("directed URL fallback"));

    handoffs.latest = record(Command::fileRename, {second});
    EXPECT_EQ(intake.consumeLatestHandoff().action, Action::ignore) << "the launch scan runs once";
    EXPECT_EQ(handoffs.latestReads, 1);
}

TEST_F(FinderCommandIntakeTest, AURLHandledFirstMakesTheLaunchScanIgnoreItsRequest) {
    auto intake = makeIntake();
    const UUID id = UUID::random();
    ASSERT_EQ(intake.handleURL(commandURL(id, "fileRename", {first})).action, Action::confirmPaths);
    handoffs.latest = LQBatchRenameFinderHandoffV1{id, Command::fileRename, {}, {first}};
    EXPECT_EQ(intake.consumeLatestHandoff().action, Action::ignore);
    EXPECT_EQ(handoffs.latestReads, 1);
}

TEST_F(FinderCommandIntakeTest, AFailedLaunchScanIsLoggedAndImportsNothing) {
    auto intake = makeIntake();
    handoffs.latestFails = true;
    EXPECT_EQ(intake.consumeLatestHandoff(), FinderCommandDecision{});
    EXPECT_TRUE(log.anyMessageContains("Finder latest handoff consumption failed"));
    EXPECT_EQ(intake.consumeLatestHandoff(), FinderCommandDecision{});
    EXPECT_EQ(handoffs.latestReads, 1);
}

TEST_F(FinderCommandIntakeTest, AHandOverWithoutPathsTakesTheItemsItsBookmarksAndStoredGrantsResolveTo) {
    auto intake = makeIntake();
    authorization.storedAnswer = {"stored-grant"};
    authorization.resolutions = {{"stored-grant", photos}, {"own-bookmark", second}};
    LQBatchRenameFinderHandoffV1 handedOver{UUID::random(), Command::fileAttributes, {"own-bookmark", "stale"}, {}};
    handoffs.records[handedOver.requestID] = handedOver;

    const FinderCommandDecision decision = intake.handleURL(commandURL(handedOver.requestID, "fileAttributes"));
    EXPECT_EQ(decision.action, Action::importItems);
    EXPECT_EQ(decision.paths, (std::vector{photos, second}));
    EXPECT_EQ(authorization.resolved, (std::vector<std::vector<std::string>>{{"stored-grant", "own-bookmark", "stale"}}));
    EXPECT_TRUE(log.anyMessageContains("Finder reused persisted authorization bookmarks count=1"));
}

TEST_F(FinderCommandIntakeTest, RemembersTheLatestRequestsOnly) {
    auto intake = makeIntake();
    std::vector<UUID> ids;
    for (std::size_t i = 0; i <= FinderCommandIntake::rememberedRequests; ++i) {
        ids.push_back(UUID::random());
        ASSERT_EQ(intake.handleURL(commandURL(ids.back(), "showMenu")).action, Action::openSettings);
    }
    EXPECT_EQ(intake.handleURL(commandURL(ids.back(), "showMenu")).action, Action::ignore);
    EXPECT_EQ(intake.handleURL(commandURL(ids[1], "showMenu")).action, Action::ignore);
    EXPECT_EQ(intake.handleURL(commandURL(ids[0], "showMenu")).action, Action::openSettings) << "the oldest was forgotten";
}

TEST_F(FinderCommandIntakeTest, TheStoreAdapterResolvesBookmarksAndSkipsThoseThatNoLongerResolve) {
    Infrastructure::LinuxFileBookmarks bookmarks;
    FinderAuthorizationStore store({nullptr, &bookmarks, nullptr});
    const std::string grant = bookmarks.bookmarkData(first, Infrastructure::BookmarkCreationOption::securityScope);
    const std::string gone = bookmarks.bookmarkData(folder / "other.txt", Infrastructure::BookmarkCreationOption::securityScope);
    ASSERT_EQ(::unlink((folder / "other.txt").c_str()), 0);
    EXPECT_EQ(store.resolve({gone, grant, "not a bookmark"}), std::vector{first});
}

class ActivationCounter final : public EntrypointApplicationActivatingV1 {
public:
    void activateMainApplication() override { ++activations; }
    int activations = 0;
};

TEST_F(FinderCommandIntakeTest, AHandedOverSelectionArrivesInTheWorkbenchInItsOrder) {
    Testing::MainWorkspaceViewModelHarness harness;
    std::shared_ptr<MainWorkspaceViewModel> workspace = harness.make();
    auto activator = std::make_shared<ActivationCounter>();
    WorkspaceFinderServiceSelectionHandlerV1 handler(workspace, activator, harness.main);

    auto intake = makeIntake();
    const LQBatchRenameFinderHandoffV1 handedOver = record(Command::fileRename, {second, first});
    handoffs.records[handedOver.requestID] = handedOver;
    const FinderCommandDecision decision = intake.handleURL(commandURL(handedOver.requestID, "fileRename"));
    ASSERT_EQ(decision.action, Action::importItems);

    std::optional<FinderServiceSelectionOutcomeV1> outcome;
    handler.forwardOrderedSelection(decision.paths, [&](FinderServiceSelectionOutcomeV1 answer) { outcome = std::move(answer); });
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return outcome.has_value() && !workspace->isImporting(); }));
    ASSERT_TRUE(std::holds_alternative<EntrypointTransportAcknowledgementV1>(*outcome));
    std::vector<std::string> rows;
    for (const auto& row : workspace->rows()) rows.push_back(row.sourceURL);
    EXPECT_EQ(rows, (std::vector{second, first}));
    EXPECT_EQ(workspace->selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_EQ(activator->activations, 1);
}

} // namespace
} // namespace LQBatchRename
