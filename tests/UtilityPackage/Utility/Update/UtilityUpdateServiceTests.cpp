/*
 * These tests take the update service through check, perform and cancel in its direct and store
 * editions. A direct check compares the announced version with the installed one, fetches the
 * update set, judges the package it names, and leaves behind either a pending update or the reason
 * why there is none; a store check compares versions and leaves a route to the store. A later
 * perform uses what the check left, so the order of the two matters and a new check replaces the
 * old outcome. Hooks stand in for the fetch, the size request, the hand-off and the store opener.
 * Results and completions are delivered through the harness executor, which is why the tests
 * settle it before they look.
 */
#include "UpdateServiceHarness.h"

#include "support/RecordingLogSink.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateOfferCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace Utility {
namespace {

using UpdateServiceTestSupport::answering;
using UpdateServiceTestSupport::completeAnswer;
using UpdateServiceTestSupport::Harness;
using UpdateServiceTestSupport::launchInformation;
using Kind = UtilityUpdateCheckResult::Kind;

// ---- Direct edition: checks

struct DirectCheckCase {
    const char* name;
    std::function<ClientUpdateInfo()> answer;
    // The size request's answer; absent: it throws a transport error.
    std::optional<std::optional<std::int64_t>> contentLength;
    Kind expectedKind;
    // Empty for results that carry no message, such as an available update.
    std::string expectedMessage;
    std::optional<UtilityUpdatePromptInfo> expectedPrompt;
    bool expectsPendingUpdate;
    // Names the fields a prompt-only result found missing; absent means that no failure may be
    // stored for a later perform.
    std::optional<std::vector<std::string>> expectedMissing;
    int expectedSizeRequests;
    // Empty skips the debug line check. A row that expects a failure must fill it and begin with
    // the "check failed: " prefix, because the loop cuts the cause out of it.
    std::string expectedLine;
};

// One row for each way an answer can be judged. The same kind of transport error reads differently
// by step: thrown by the fetch it becomes the refused text, thrown by the size request the
// unreachable text.
TEST(UtilityUpdateServiceDirectCheck, JudgesTheUpdateSetAnswer) {
    const auto withoutSignature = [] {
        ClientUpdateInfo info = completeAnswer();
        // A signature made only of blanks must count as missing, not as a value to verify later.
        info.briscoEdSignature = " ";
        return info;
    };
    const auto withoutSize = [] {
        ClientUpdateInfo info = completeAnswer();
        // A missing size does not make the update prompt-only at once; the service first asks the
        // download address for it.
        info.briscoFileSize.reset();
        return info;
    };
    // The prompt shows the display version, and the size in decimal units with one fraction digit
    // for megabytes: 12345678 / 1000000 = 12.345678, hence 12.3 MB.
    const UtilityUpdatePromptInfo fullPrompt{"1.3.0 (Spring)", "Faster renaming.", "12.3 MB", true};
    // The contentLength column nests two optionals. An empty outer one makes the fetcher throw,
    // while std::optional<std::int64_t>() fills the outer one with an empty inner one, meaning the
    // request succeeded but told no size. Rows that expect no size request leave it empty, as it
    // is never read there.
    const std::vector<DirectCheckCase> cases{
        {"already the newest", [] {
             ClientUpdateInfo info = completeAnswer();
             info.isHighest = "1";
             return info;
         },
         std::nullopt, Kind::noUpdateAvailable, "", std::nullopt, false, std::nullopt, 0, ""},
        {"service refuses", []() -> ClientUpdateInfo {
             throw UtilityUpdateServiceError::clientUpdateSetFailed("服务繁忙");
         },
         std::nullopt, Kind::failed, std::string(updateUserText(UtilityUpdateMessage::serviceRefused)), std::nullopt,
         false, std::nullopt, 0, "check failed: 服务繁忙"},
        {"service answers with more than an answer may hold", []() -> ClientUpdateInfo {
             throw HTTPTransportError(HTTPTransportError::Case::responseTooLarge, "limit passed while receiving");
         },
         std::nullopt, Kind::failed, std::string(updateUserText(UtilityUpdateMessage::serviceRefused)), std::nullopt,
         false, std::nullopt, 0, "check failed: The server's answer is too large."},
        {"complete answer", completeAnswer, std::nullopt, Kind::updateAvailable, "", fullPrompt, true, std::nullopt, 0,
         "check update_available version=1.3.0"},
        {"signature missing: prompt only, no size request", withoutSignature, std::nullopt, Kind::updateAvailable, "",
         fullPrompt, false, std::vector<std::string>{"edSignature"}, 0,
         "check update_available prompt_only version=1.3.0 (Spring) missing_metadata=edSignature"},
        {"size missing: asked for", withoutSize, std::optional<std::int64_t>(1536), Kind::updateAvailable, "",
         UtilityUpdatePromptInfo{"1.3.0 (Spring)", "Faster renaming.", "2 KB", true}, true, std::nullopt, 1,
         "check update_available version=1.3.0"},
        {"size missing and unknown", withoutSize, std::optional<std::int64_t>(), Kind::updateAvailable, "",
         UtilityUpdatePromptInfo{"1.3.0 (Spring)", "Faster renaming.", "", true}, false,
         std::vector<std::string>{"fileSize"}, 1, ""},
        {"size request fails", withoutSize, std::nullopt, Kind::failed,
         std::string(updateUserText(UtilityUpdateMessage::serviceUnreachable)), std::nullopt, false,
         std::nullopt, 1, "check failed: The request timed out."},
    };
    for (const DirectCheckCase& row : cases) {
        SCOPED_TRACE(row.name);
        LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
        Harness harness;
        UtilityUpdateService::Hooks hooks = answering(row.answer);
        int sizeRequests = 0;
        std::vector<std::string> sizeURLs;
        // The row's scripted answer is copied into the hook, while the counters are captured by
        // reference so that the checks below can read them after the check has ended.
        hooks.contentLengthFetcher = [&, length = row.contentLength](const UtilityURL& url) {
            ++sizeRequests;
            sizeURLs.push_back(url.text());
            // Only the outer optional is tested here; an empty inner one is returned as an unknown
            // size.
            if (!length) throw HTTPTransportError(HTTPTransportError::Case::timedOut);
            return *length;
        };
        auto service = harness.makeService(TestSupport::validDirectConfiguration(), std::move(hooks));

        const auto result = harness.check(*service, launchInformation("1.3.0"));

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind(), row.expectedKind);
        EXPECT_EQ(result->message(), row.expectedMessage);
        EXPECT_EQ(result->promptInfo(), row.expectedPrompt);
        // A pending update exists only when the package could be installed. A prompt-only result
        // is still reported as available but leaves nothing to hand off.
        EXPECT_EQ(service->pendingDirectUpdate().has_value(), row.expectsPendingUpdate);
        EXPECT_EQ(sizeRequests, row.expectedSizeRequests);
        if (sizeRequests > 0) {
            EXPECT_EQ(sizeURLs.front(), "https://downloads.example.com/LQBatchRename-1.3.0.zip");
        }
        if (row.expectedMissing) {
            ASSERT_TRUE(service->pendingDirectUpdateFailure().has_value());
            EXPECT_EQ(service->pendingDirectUpdateFailure()->fields, *row.expectedMissing);
        } else {
            EXPECT_FALSE(service->pendingDirectUpdateFailure().has_value());
        }
        if (!row.expectedLine.empty()) {
            EXPECT_TRUE(harness.logged(row.expectedLine)) << ::testing::PrintToString(harness.debugLines);
        }
        // A failed check reaches the diagnostic log with its cause; the user reads only the table's text.
        if (row.expectedKind == Kind::failed) {
            // Drops the 14 characters of the prefix, so "check failed: The request timed out."
            // leaves "The request timed out." to look for. A shorter line would make substr throw.
            const std::string cause = row.expectedLine.substr(std::string("check failed: ").size());
            EXPECT_TRUE(diagnosticLog.anyMessageContains(cause, UtilityUpdateLog::category))
                << ::testing::PrintToString(diagnosticLog.messages());
        }
    }
}

// The pending update carries all that the installer needs, including values that do not come from
// the answer, such as the minimum system version. The comparable version and the display version
// stay in separate fields, 1.3.0 and 1.3.0 (Spring).
TEST(UtilityUpdateServiceDirectCheck, CompleteAnswerLeavesTheHandOffForTheInstaller) {
    Harness harness;
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering(completeAnswer));

    harness.check(*service, launchInformation("1.3.0"));

    ASSERT_TRUE(service->pendingDirectUpdate().has_value());
    const UtilityDirectUpdateAppcastItem& item = service->pendingDirectUpdate()->appcast;
    EXPECT_EQ(item.downloadURL.text(), "https://downloads.example.com/LQBatchRename-1.3.0.zip");
    EXPECT_EQ(item.version, "1.3.0");
    EXPECT_EQ(item.shortVersion, "1.3.0 (Spring)");
    EXPECT_EQ(item.edSignature, "c2lnbmF0dXJl");
    EXPECT_EQ(item.installationType, "application");
    EXPECT_EQ(item.fileSize, 12345678);
    EXPECT_EQ(item.minimumSystemVersion, "13.0"); // from the direct settings
    // The answer is kept whole beside the appcast item built from it.
    EXPECT_EQ(service->pendingDirectUpdate()->updateInfo, completeAnswer());
}

// An announced update that could never be installed, or whose fields pass their bounds, is not
// offered: the check fails with the refusal's own words and nothing is left to hand off.
TEST(UtilityUpdateServiceDirectCheck, RefusesAnOfferWithAFieldPastItsBoundOrThatCouldNeverInstallInItsOwnWords) {
    struct Row {
        const char* name;
        // Alters one field of an otherwise complete answer, so a refusal can only come from that
        // field.
        std::function<void(ClientUpdateInfo&)> change;
        // Absent means that the check must not fail, whether or not an update is then offered.
        std::optional<UtilityUpdateOfferRefusal> refusal;
    };
    // The address rows turn on percent decoding: %2E%2E decodes to two dots and ..%2F..%2Fx to
    // ../../x, so a package name has to be judged after decoding. The last row widens 3 to 64 bits
    // before the shift, since 3 << 30 is 3221225472 and does not fit a 32-bit int.
    const std::vector<Row> rows{
        {"a complete answer", [](ClientUpdateInfo&) {}, std::nullopt},
        {"a huge display version", [](ClientUpdateInfo& i) { i.onlineVersionDisplay = std::string(600'000, 'v'); },
         UtilityUpdateOfferRefusal::displayVersionTooLong},
        {"65 Chinese characters of display version",
         [](ClientUpdateInfo& i) {
             // The optional is given an empty string first, so that appending through it is valid
             // whatever it held before. Each character takes three bytes in UTF-8, which makes 65
             // characters and 195 bytes.
             i.onlineVersionDisplay.emplace();
             for (int n = 0; n < 65; ++n) *i.onlineVersionDisplay += "版";
         },
         UtilityUpdateOfferRefusal::displayVersionTooLong},
        {"huge release notes", [](ClientUpdateInfo& i) { i.updateMemo = std::string(10'001, 'm'); },
         UtilityUpdateOfferRefusal::releaseNotesTooLong},
        {"a version no order places", [](ClientUpdateInfo& i) { i.onlineVersion = "1.3.0 (final)"; },
         std::nullopt /* not newer: no offer, no refusal */},
        {"a file address", [](ClientUpdateInfo& i) { i.downloadURLString = "file:///tmp/LQBatchRename-1.3.0.zip"; },
         UtilityUpdateOfferRefusal::downloadAddressUnusable},
        {"an address climbing out", [](ClientUpdateInfo& i) { i.downloadURLString = "https://downloads.example.com/a/%2E%2E"; },
         UtilityUpdateOfferRefusal::packageNameUnusable},
        {"an address naming a hidden file", [](ClientUpdateInfo& i) { i.downloadURLString = "https://downloads.example.com/.profile"; },
         UtilityUpdateOfferRefusal::packageNameUnusable},
        {"a slash decoded from the name",
         [](ClientUpdateInfo& i) { i.downloadURLString = "https://downloads.example.com/..%2F..%2Fx"; },
         UtilityUpdateOfferRefusal::packageNameUnusable},
        {"a signature that is not base64", [](ClientUpdateInfo& i) { i.briscoEdSignature = "not base64!"; },
         UtilityUpdateOfferRefusal::signatureUnusable},
        {"a package of 3 GB", [](ClientUpdateInfo& i) { i.briscoFileSize = std::int64_t{3} << 30; },
         UtilityUpdateOfferRefusal::packageSizeUnusable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness;
        auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering([&] {
                                               ClientUpdateInfo info = completeAnswer();
                                               row.change(info);
                                               return info;
                                           }));
        const auto result = harness.check(*service, launchInformation("1.3.0"));
        ASSERT_TRUE(result);
        // Two rows end here with different kinds: the complete answer is offered, and the version
        // that cannot be ordered counts as not newer. What they share is that neither is a
        // failure.
        if (!row.refusal) {
            EXPECT_NE(result->kind(), UtilityUpdateCheckResult::Kind::failed);
            continue;
        }
        // The whole result is compared, so a refusal that fell back to the general refused text
        // would not pass.
        EXPECT_EQ(*result, UtilityUpdateCheckResult::failed(std::string(updateOfferRefusalUserText(*row.refusal))));
        EXPECT_FALSE(service->pendingDirectUpdate().has_value());
    }
}

// A version that could not start on this machine is not offered again, and the check says why.
TEST(UtilityUpdateServiceDirectCheck, AVersionThatFailedToStartHereIsNotOfferedAgain) {
    Harness harness;
    UtilityUpdateService::Hooks hooks = answering(completeAnswer);
    std::vector<std::string> asked;
    // The hook is asked about the package version 1.3.0 and not the display text 1.3.0 (Spring),
    // so a record of failed versions has to be kept under the former.
    hooks.versionFailedBefore = [&](const std::string& version) {
        asked.push_back(version);
        return version == "1.3.0";
    };
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), std::move(hooks));
    const auto result = harness.check(*service, launchInformation("1.3.0"));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, UtilityUpdateCheckResult::failed(std::string(updateUserText(UtilityUpdateMessage::versionFailedBefore))));
    // Exactly one question per check, about the version on offer.
    EXPECT_EQ(asked, std::vector<std::string>{"1.3.0"});
    EXPECT_FALSE(service->pendingDirectUpdate().has_value());
}

// What is decided before the client service is asked: nothing is requested in any of these. A
// check that asked no one, or learnt nothing, says so; only a service's answer says "no update".
TEST(UtilityUpdateServiceDirectCheck, AsksNothingWithoutServiceSettingsLaunchInformationOrANewerVersion) {
    struct Case {
        const char* name;
        // Applied to a valid direct configuration, so each row differs from a working setup in one
        // respect.
        std::function<void(UtilityConfiguration&)> change;
        // Absent means there is no launch information at all, which fails the check. Launch
        // information without a version is another case and counts as no update.
        std::optional<DoLoadInfoData> launch;
        // Absent: noUpdateAvailable; else failed with this message's text, logged with its code.
        std::optional<UtilityUpdateMessage> unanswered;
        // Empty leaves the debug line unchecked.
        std::string expectedLine;
    };
    // The rows also fix the order of the decisions. A missing service address is reported even
    // when the announced version equals the installed one, so it is looked at before the versions.
    // Missing direct settings matter only once a newer version is announced: 9.0 gives the
    // unavailable text, while 1.2.0 against 1.2.0 gives no update. Versions compare by parts, so
    // 1.9.3 is older than 1.10.0 because 9 is less than 10.
    const std::vector<Case> cases{
        {"built-in service: no service address",
         [](UtilityConfiguration& c) { c.apiEndpoints.baseURL = std::string(kEmbeddedClientServiceBaseURL); },
         launchInformation("1.2.0"), UtilityUpdateMessage::serviceNotConfigured, ""},
        {"no direct settings", [](UtilityConfiguration& c) { c.distribution.direct.reset(); },
         launchInformation("9.0"), UtilityUpdateMessage::directUpdateUnavailable, ""},
        {"no direct settings and the service says this version is current",
         [](UtilityConfiguration& c) { c.distribution.direct.reset(); }, launchInformation("1.2.0"), std::nullopt,
         "check skipped: remote_version_not_newer remote=1.2.0 current=1.2.0"},
        {"hosted appcast",
         [](UtilityConfiguration& c) {
             c.distribution.direct->appcastMetadataSource =
                 AppcastMetadataSource::hostedAppcast("https://example.com/appcast.xml");
         },
         launchInformation("9.0"), UtilityUpdateMessage::directUpdateUnavailable, ""},
        {"no launch information: the service was not reached", [](UtilityConfiguration&) {}, std::nullopt,
         UtilityUpdateMessage::serviceUnreachable, ""},
        {"same version", [](UtilityConfiguration&) {}, launchInformation("1.2.0"), std::nullopt,
         "check skipped: remote_version_not_newer remote=1.2.0 current=1.2.0"},
        {"older by parts (1.10.0 installed)", [](UtilityConfiguration& c) { c.appIdentity.marketingVersion = "1.10.0"; },
         launchInformation("1.9.3"), std::nullopt, "check skipped: remote_version_not_newer remote=1.9.3 current=1.10.0"},
        {"no remote version", [](UtilityConfiguration&) {}, launchInformation(std::nullopt), std::nullopt,
         "check skipped: remote_version_not_newer remote=(nil) current=1.2.0"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
        Harness harness;
        UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        row.change(configuration);
        int fetches = 0;
        auto service = harness.makeService(configuration, answering(completeAnswer, &fetches));

        const auto result = harness.check(*service, row.launch);

        ASSERT_TRUE(result.has_value());
        // The answer hook would have offered an update, so a result of any other kind has to come
        // from the earlier decisions, with the fetch left alone.
        EXPECT_EQ(fetches, 0);
        if (row.unanswered) {
            EXPECT_EQ(*result, UtilityUpdateCheckResult::failed(std::string(updateUserText(*row.unanswered))));
            EXPECT_TRUE(diagnosticLog.anyMessageContains(
                "check " + std::string(BatchRenameCore::rawValue(*row.unanswered)), UtilityUpdateLog::category))
                << ::testing::PrintToString(diagnosticLog.messages());
            // What the build left out is no error at every start; a service that was not reached is.
            bool errorLevel = false;
            // A single line at error level is enough to set the flag; the next line then demands
            // it for an unreachable service and forbids it for the settings a build lacks.
            for (const auto& line : diagnosticLog.sink().lines()) errorLevel = errorLevel || line.level == BatchRenameCore::LogLevel::error;
            EXPECT_EQ(errorLevel, *row.unanswered == UtilityUpdateMessage::serviceUnreachable);
        } else {
            EXPECT_EQ(result->kind(), Kind::noUpdateAvailable);
        }
        if (!row.expectedLine.empty()) {
            EXPECT_TRUE(harness.logged(row.expectedLine));
        }
    }
}

// The launch information may announce a newer version while the answer names an older package:
// the version that would be installed decides, so nothing is offered.
TEST(UtilityUpdateServiceDirectCheck, OffersNothingWhenTheAnswersPackageIsNotNewer) {
    // Builds the answer function for a row. The inner lambda copies both values because it is
    // called during the check, long after this call has returned.
    const auto withPackageVersion = [](std::optional<std::string> version, bool complete) {
        return [version, complete] {
            ClientUpdateInfo info = completeAnswer();
            info.onlineVersion = version;
            // A blank signature turns the answer into a prompt-only one, which must pass the same
            // version test before it may be shown.
            if (!complete) info.briscoEdSignature = " ";
            return info;
        };
    };
    struct Case {
        const char* name;
        std::function<ClientUpdateInfo()> answer;
        std::string expectedLine;
    };
    // Launch information announces 1.3.0 in each row, so the check gets as far as the fetch and
    // the answer's own version stops it. A pre-release sorts before its release, so 1.2.0-rc1 is
    // not newer than an installed 1.2.0.
    const std::vector<Case> cases{
        {"older package", withPackageVersion("0.5.0", true),
         "check skipped: package_version_not_newer package=0.5.0 current=1.2.0"},
        {"same package", withPackageVersion("1.2.0", true),
         "check skipped: package_version_not_newer package=1.2.0 current=1.2.0"},
        {"pre-release of the running version", withPackageVersion("1.2.0-rc1", true),
         "check skipped: package_version_not_newer package=1.2.0-rc1 current=1.2.0"},
        {"older package, prompt only", withPackageVersion("0.5.0", false),
         "check skipped: package_version_not_newer package=0.5.0 current=1.2.0"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Harness harness;
        int sizeRequests = 0;
        UtilityUpdateService::Hooks hooks = answering(row.answer);
        hooks.contentLengthFetcher = [&](const UtilityURL&) -> std::optional<std::int64_t> {
            ++sizeRequests;
            return 10;
        };
        auto service = harness.makeService(TestSupport::validDirectConfiguration(), std::move(hooks));

        const auto result = harness.check(*service, launchInformation("1.3.0"));

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind(), Kind::noUpdateAvailable);
        EXPECT_FALSE(service->pendingDirectUpdate().has_value());
        // A package that is not newer leaves no stored failure either, so a later perform has
        // neither an update nor a reason to report.
        EXPECT_FALSE(service->pendingDirectUpdateFailure().has_value());
        EXPECT_EQ(sizeRequests, 0);
        EXPECT_TRUE(harness.logged(row.expectedLine)) << ::testing::PrintToString(harness.debugLines);
    }
}

TEST(UtilityUpdateServiceDirectCheck, ComparesVersionsPartByPart) {
    // 1.10.0 is newer than 1.9.3: digits run together (1103 against 193) would agree, but 1.10.0
    // against 1.9.30 (1100 < 1930) would not.
    Harness harness;
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.appIdentity.marketingVersion = "1.9.30";
    int fetches = 0;
    const auto answer = [] {
        ClientUpdateInfo info = completeAnswer();
        info.onlineVersion = "1.10.0";
        return info;
    };
    auto service = harness.makeService(configuration, answering(answer, &fetches));

    const auto result = harness.check(*service, launchInformation("1.10.0"));

    // The comparison is made twice, on the announced version before the fetch and on the package
    // version after it. One fetch shows that the first let 1.10.0 past 1.9.30, and the available
    // result shows the same for the second.
    EXPECT_EQ(fetches, 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind(), Kind::updateAvailable);
}

// The first check passes no context and must reach the fetch with the default one, where only the
// system field is filled. The second passes its own, which must arrive unchanged in the hook while
// the log shows the machine identifier as redacted.
TEST(UtilityUpdateServiceDirectCheck, SendsTheGivenContextOrTheDefaultOneAndKeepsTheMachineOutOfTheLog) {
    Harness harness;
    std::vector<UtilityUpdateRequestContext> contexts;
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering(completeAnswer, nullptr, &contexts));

    harness.check(*service, launchInformation("1.3.0"));
    harness.check(*service, launchInformation("1.3.0"),
                  UtilityUpdateRequestContext{"3", "", "MACHINE-4F2A", "LQBatchRenameForMac_301", "131.1.2.0"});

    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0], (UtilityUpdateRequestContext{"3", "", "", "", ""}));
    EXPECT_EQ(contexts[1].machineID, "MACHINE-4F2A");
    EXPECT_TRUE(harness.logged("check ClientUpdateSetMac system=3 u_id=0 m_id=<redacted> "
                               "version_information=131.1.2.0 package_name=LQBatchRenameForMac_301"));
    // Every recorded line is searched, since the identifier could slip out through a line other
    // than the request line.
    for (const std::string& line : harness.debugLines) EXPECT_EQ(line.find("MACHINE-4F2A"), std::string::npos) << line;
}

// A check asked for while another is in flight joins it: the second callback is queued on the
// running check and gets the same result, with one fetch for both.
TEST(UtilityUpdateServiceDirectCheck, ChecksAskedForTogetherShareOneRequestAndOneResult) {
    Harness harness;
    int fetches = 0;
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering(completeAnswer, &fetches));
    std::vector<UtilityUpdateCheckResult> results;
    const auto record = [&](const UtilityUpdateCheckResult& result) { results.push_back(result); };

    service->checkForUpdates(launchInformation("1.3.0"), std::nullopt, record);
    // The second caller's arguments are not used: without launch information it would find nothing.
    service->checkForUpdates(std::nullopt, std::nullopt, record);
    // Still in flight, because neither the fetch nor the delivery is complete until the harness is
    // settled.
    EXPECT_TRUE(service->isCheckInFlight());
    harness.settle();

    EXPECT_EQ(fetches, 1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind(), Kind::updateAvailable);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(service->isCheckInFlight());

    // Once it has ended, the next check runs afresh.
    harness.check(*service, launchInformation("1.3.0"));
    // The finished result is not cached, so a later check pays for a fetch of its own.
    EXPECT_EQ(fetches, 2);
}

// A failed check must not leave the update found by an earlier one in place, or a later perform
// would install something the latest check did not confirm.
TEST(UtilityUpdateServiceDirectCheck, ANewCheckStartsFromACleanSlate) {
    Harness harness;
    // Captured by reference in the answer, so flipping it changes what the next fetch does without
    // building a new service.
    bool refuse = false;
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering([&refuse] {
                                           // An ordinary exception, neither a service nor a
                                           // transport error, is also reported with the refused
                                           // text.
                                           if (refuse) throw std::runtime_error("offline");
                                           return completeAnswer();
                                       }));
    harness.check(*service, launchInformation("1.3.0"));
    ASSERT_TRUE(service->pendingDirectUpdate().has_value());

    refuse = true;
    const auto result = harness.check(*service, launchInformation("1.3.0"));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, UtilityUpdateCheckResult::failed(std::string(updateUserText(UtilityUpdateMessage::serviceRefused))));
    EXPECT_FALSE(service->pendingDirectUpdate().has_value());
    EXPECT_FALSE(service->performedPendingUpdate());
}

TEST(UtilityUpdateServiceDirectCheck, ACompletionThatOutlivesTheServiceIsDropped) {
    Harness harness;
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), answering(completeAnswer));
    bool called = false;
    service->checkForUpdates(launchInformation("1.3.0"), std::nullopt,
                             [&](const UtilityUpdateCheckResult&) { called = true; });
    // The service goes away after the check was started and before its work has run. The result
    // then has no owner to return to, and the callback must be dropped rather than called on a
    // destroyed object.
    service.reset();

    harness.settle(); // the fetch still runs; its answer finds no service

    EXPECT_FALSE(called);
}

// ---- Store edition: checks

TEST(UtilityUpdateServiceAppStoreCheck, ComparesTheAnnouncedVersionAndKeepsTheRoute) {
    struct Case {
        const char* name;
        std::string installed;
        std::optional<DoLoadInfoData> launch;
        // It also decides the route: a pending route is expected exactly when an update is
        // available.
        Kind expected;
    };
    // A missing trailing part counts as zero, so 1.0 equals 1.0.0 and is no update. Without launch
    // information the store edition still offers the way to the store, where the direct edition
    // reports a failure, because here nothing has to be downloaded or judged first.
    const std::vector<Case> cases{
        {"newer by parts", "1.9.3", launchInformation("1.10.0"), Kind::updateAvailable},
        {"older by parts", "1.10.0", launchInformation("1.9.3"), Kind::noUpdateAvailable},
        {"2.1.0 against 2.0.10", "2.0.10", launchInformation("2.1.0"), Kind::updateAvailable},
        {"missing trailing part", "1.0.0", launchInformation("1.0"), Kind::noUpdateAvailable},
        {"no remote version", "1.0.0", launchInformation(std::nullopt), Kind::noUpdateAvailable},
        {"no launch information: no comparison", "1.0.0", std::nullopt, Kind::updateAvailable},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Harness harness;
        UtilityConfiguration configuration = TestSupport::validAppStoreConfiguration();
        configuration.appIdentity.marketingVersion = row.installed;
        int fetches = 0;
        auto service = harness.makeService(configuration, answering(completeAnswer, &fetches));

        const auto result = harness.check(*service, row.launch);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind(), row.expected);
        // The store edition needs no update set, so neither the fetch hook nor the transport may
        // be touched.
        EXPECT_EQ(fetches, 0);
        EXPECT_TRUE(harness.transport->requests.empty());
        EXPECT_EQ(service->pendingAppStoreRoute().has_value(), row.expected == Kind::updateAvailable);
        if (row.expected == Kind::updateAvailable) {
            // The installed version, not the announced one.
            EXPECT_EQ(result->promptInfo(), (UtilityUpdatePromptInfo{row.installed, "请前往 App Store 更新。", "", false}));
            EXPECT_EQ(service->pendingAppStoreRoute()->url, "https://apps.example.com/app/id1234567890");
        }
    }
}

// An address of blanks counts as none, and with no identifier to build one from there is nowhere
// to send the user. The newer version 9.0 makes sure that the missing route, and not the version
// test, decides the result.
TEST(UtilityUpdateServiceAppStoreCheck, WithoutAnAddressOrIdentifierTheRouteIsUnavailable) {
    Harness harness;
    UtilityConfiguration configuration = TestSupport::validAppStoreConfiguration();
    configuration.distribution.appStore = AppStoreConfiguration{"  ", std::nullopt, false};
    auto service = harness.makeService(configuration);

    const auto result = harness.check(*service, launchInformation("9.0"));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, UtilityUpdateCheckResult::appStoreUnavailable(
                           "App Store update route is unavailable because appStoreURL and appStoreAppID are not "
                           "configured."));
    EXPECT_FALSE(service->pendingAppStoreRoute().has_value());
}

// Callers may rely on checkForUpdates returning before the callback runs, even when the answer is
// known at once as in the store edition. A callback made inline could reach a caller that is still
// setting itself up.
TEST(UtilityUpdateServiceAppStoreCheck, TheResultArrivesThroughTheExecutorNeverInline) {
    Harness harness;
    auto service = harness.makeService(TestSupport::validAppStoreConfiguration());
    bool called = false;

    service->checkForUpdates(std::nullopt, std::nullopt, [&](const UtilityUpdateCheckResult&) { called = true; });

    EXPECT_FALSE(called);
    harness.executor.runAll();
    EXPECT_TRUE(called);
}

// ---- Perform

struct HandOffRecorder {
    std::vector<UtilityDirectUpdateState> handedOff;
    // Held until finish is called, which lets a test look at the service while a hand-off is still
    // running.
    std::function<void(std::exception_ptr)> pendingCompletion;

    // The hook keeps a pointer to this recorder, so the recorder must stay where it is for as long
    // as the service may call it.
    UtilityUpdateService::AppcastHandoff hook() {
        return [this](const UtilityDirectUpdateState& state, std::function<void(std::exception_ptr)> completion) {
            handedOff.push_back(state);
            pendingCompletion = std::move(completion);
        };
    }
    // Ends the hand-off, with a null pointer for success. The completion is moved out and the
    // member cleared before the call, so a new hand-off started from inside it could store its own
    // completion without losing it. Calling this with no hand-off running would throw
    // std::bad_function_call.
    void finish(std::exception_ptr failure = nullptr) {
        auto completion = std::move(pendingCompletion);
        pendingCompletion = nullptr;
        completion(failure);
    }
};

// A direct service whose hand-off goes to the recorder and whose progress relay the tests can
// publish on. Each test runs its own check first, because the service starts with nothing pending.
class UtilityUpdateServiceDirectPerform : public ::testing::Test {
protected:
    void SetUp() override {
        // The answer is read when the fetch runs, not here, so a test can change the member before
        // its check.
        UtilityUpdateService::Hooks hooks = answering([this] { return answer; });
        hooks.appcastHandoff = recorder.hook();
        hooks.directUpdateEventRelay = relay;
        service = harness.makeService(TestSupport::validDirectConfiguration(), std::move(hooks));
    }

    // Both pointers may be null when a test has no interest in them. They are kept by the
    // callbacks, so the variables behind them must live until the harness has been settled.
    void perform(std::vector<UtilityUpdateProcessState>* received, bool* done) {
        service->performUpdate(std::nullopt, std::nullopt,
                               [received](const UtilityUpdateProcessState& state) {
                                   if (received) received->push_back(state);
                               },
                               [done] {
                                   if (done) *done = true;
                               });
    }

    // Members are destroyed in reverse order, so the service, declared last, goes before the
    // harness, the recorder and the relay that its hooks refer to. Moving it further up would
    // leave those hooks with dangling references during teardown.
    Harness harness;
    ClientUpdateInfo answer = completeAnswer();
    HandOffRecorder recorder;
    std::shared_ptr<UtilityDirectUpdateEventRelay> relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    std::unique_ptr<UtilityUpdateService> service;
};

// A perform puts the caller's state handler on the relay, hands the pending update to the
// installer, and clears the handler when the hand-off ends. The update then counts as performed,
// so a second perform only completes.
TEST_F(UtilityUpdateServiceDirectPerform, HandsThePendingUpdateOffOnceWithTheStateHandlerOnTheRelay) {
    harness.check(*service, launchInformation("1.3.0"));
    std::vector<UtilityUpdateProcessState> received;
    bool done = false;

    perform(&received, &done);
    // Checked before the harness is settled: the hand-off itself starts within the call, and only
    // the completion waits for the executor.
    ASSERT_EQ(recorder.handedOff.size(), 1u);
    EXPECT_EQ(recorder.handedOff[0], *service->pendingDirectUpdate());
    EXPECT_TRUE(harness.logged("performUpdate handoff version=1.3.0"));
    // Stands for the installer reporting progress; the state reaches the caller only because its
    // handler sits on the relay at this moment.
    relay->publish(UtilityUpdateProcessState::downloading(0.5));
    recorder.finish();
    harness.settle();

    EXPECT_TRUE(done);
    EXPECT_EQ(received, std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::downloading(0.5)});
    EXPECT_FALSE(relay->stateHandler); // reset once the hand-off has ended
    EXPECT_TRUE(service->performedPendingUpdate());

    bool secondDone = false;
    perform(nullptr, &secondDone);
    harness.settle();
    // The second call adds no hand-off, yet its completion still arrives, so a caller waiting on
    // it is not left hanging.
    EXPECT_EQ(recorder.handedOff.size(), 1u);
    EXPECT_TRUE(secondDone);
}

// After a failed hand-off the update is neither pending nor performed, so trying again takes a new
// check. The caller's completion runs just as it does after a success, and the handler is taken
// off the relay.
TEST_F(UtilityUpdateServiceDirectPerform, AFailedHandOffDropsThePendingUpdate) {
    harness.check(*service, launchInformation("1.3.0"));
    bool done = false;

    perform(nullptr, &done);
    recorder.finish(std::make_exception_ptr(HTTPTransportError(HTTPTransportError::Case::cannotConnect)));
    harness.settle();

    EXPECT_TRUE(done);
    EXPECT_FALSE(service->pendingDirectUpdate().has_value());
    EXPECT_FALSE(service->performedPendingUpdate());
    EXPECT_FALSE(relay->stateHandler);
    EXPECT_TRUE(harness.logged("performUpdate failed: " +
                               std::string(HTTPTransportError(HTTPTransportError::Case::cannotConnect).errorDescription())));
}

// The refusal is shown, in the user's words; the stored reason goes to the diagnostic log.
TEST_F(UtilityUpdateServiceDirectPerform, APromptOnlyCheckRefusesWithTheStoredReason) {
    // Changed before the check, so the check itself stores the missing field and the perform only
    // reports it.
    answer.briscoEdSignature.reset();
    harness.check(*service, launchInformation("1.3.0"));
    // Recording starts after the check, so the message found below must come from the perform and
    // not from the judging of the answer.
    LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
    bool done = false;
    std::vector<UtilityUpdateProcessState> received;

    perform(&received, &done);
    harness.settle();

    EXPECT_TRUE(recorder.handedOff.empty());
    EXPECT_TRUE(done);
    // The failed state goes straight to the handler passed to this perform, although no hand-off
    // took place.
    EXPECT_EQ(received, std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::failed(
                            std::string(updateUserText(UtilityUpdateMessage::directUpdateUnavailable)))});
    EXPECT_TRUE(diagnosticLog.anyMessageContains("Missing Brisco metadata: edSignature.", UtilityUpdateLog::category));
    EXPECT_TRUE(harness.logged("performUpdate failed: Missing Brisco metadata: edSignature."));
    EXPECT_TRUE(service->pendingDirectUpdateFailure().has_value()); // stays for a later perform
}

// The relay has one handler slot, and a second perform must not take it from the hand-off that is
// running. It completes without handing anything off, and the states that follow still reach the
// first caller.
TEST_F(UtilityUpdateServiceDirectPerform, APerformWhileAHandOffRunsLeavesItsStateHandlerAlone) {
    harness.check(*service, launchInformation("1.3.0"));
    std::vector<UtilityUpdateProcessState> first;
    std::vector<UtilityUpdateProcessState> second;
    bool secondDone = false;

    perform(&first, nullptr);
    perform(&second, &secondDone);
    harness.settle();
    // Published after the second perform has completed, which also shows that its end did not
    // clear the first caller's handler.
    relay->publish(UtilityUpdateProcessState::checking());

    EXPECT_TRUE(secondDone);
    EXPECT_EQ(recorder.handedOff.size(), 1u);
    EXPECT_EQ(first, std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::checking()});
    EXPECT_TRUE(second.empty());
    recorder.finish();
}

// With no check behind it, a perform finds neither an update nor a stored failure. It completes
// through the executor, hands nothing off, and leaves no handler on the relay.
TEST_F(UtilityUpdateServiceDirectPerform, WithoutACheckNothingIsHandedOff) {
    bool done = false;
    perform(nullptr, &done);
    EXPECT_FALSE(done); // never inline
    harness.settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(recorder.handedOff.empty());
    EXPECT_FALSE(relay->stateHandler);
}

// A route counts as performed only when something could open it. Without an opener the call still
// returns quietly, but nothing is logged as opened and the service does not claim success.
TEST(UtilityUpdateServiceAppStorePerform, OpensTheRouteOnceAndOnlyWithAnOpener) {
    for (const bool hasOpener : {true, false}) {
        SCOPED_TRACE(hasOpener ? "with opener" : "without opener");
        Harness harness;
        std::vector<AppStoreUpdateRoute> opened;
        UtilityUpdateService::Hooks hooks;
        if (hasOpener) {
            hooks.appStoreRouteOpener = [&](const AppStoreUpdateRoute& route, std::function<void()> completion) {
                opened.push_back(route);
                // The completion is posted rather than called, so the service sees the opener
                // finish later, when the harness is settled.
                harness.executor.post(std::move(completion));
            };
        }
        auto service = harness.makeService(TestSupport::validAppStoreConfiguration(), std::move(hooks));
        // No launch information is needed: the store edition then offers the route without
        // comparing versions.
        harness.check(*service, std::nullopt);

        service->performUpdate(std::nullopt, std::nullopt, nullptr);
        harness.settle();
        // The repeated call is what proves the route opens once; with an opener the count below
        // must stay at 1.
        service->performUpdate(std::nullopt, std::nullopt, nullptr);
        harness.settle();

        EXPECT_EQ(opened.size(), hasOpener ? 1u : 0u);
        EXPECT_EQ(service->performedPendingUpdate(), hasOpener);
        EXPECT_EQ(harness.logged("performUpdate open_app_store url=https://apps.example.com/app/id1234567890"),
                  hasOpener);
    }
}

// ---- Cancel

TEST(UtilityUpdateServiceCancel, AnswersTheInstallersDispositionInTheDirectEditionOnly) {
    struct Case {
        const char* name;
        bool appStore;
        bool hasHook;
        UtilityDirectUpdateCancellationDisposition expected;
        int expectedCalls;
    };
    // The hook answers deferred, which differs from the inactive fallback, so a passed-on answer
    // can be told from the default. The store row has the hook set as well and must still ignore
    // it.
    const std::vector<Case> cases{
        {"direct, hook", false, true, UtilityDirectUpdateCancellationDisposition::deferred, 1},
        {"direct, no hook", false, false, UtilityDirectUpdateCancellationDisposition::inactive, 0},
        {"store edition", true, true, UtilityDirectUpdateCancellationDisposition::inactive, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Harness harness;
        int calls = 0;
        UtilityUpdateService::Hooks hooks;
        if (row.hasHook) {
            // No update is running in this test, so the service must ask the hook directly and not
            // decide from its own state.
            hooks.cancelDirectUpdate = [&calls] {
                ++calls;
                return UtilityDirectUpdateCancellationDisposition::deferred;
            };
        }
        auto service = harness.makeService(row.appStore ? TestSupport::validAppStoreConfiguration()
                                                        : TestSupport::validDirectConfiguration(),
                                           std::move(hooks));

        EXPECT_EQ(service->cancelActiveDirectUpdate(), row.expected);
        // The count catches a service that calls the hook in the store edition and then discards
        // its answer.
        EXPECT_EQ(calls, row.expectedCalls);
    }
}

} // namespace
} // namespace Utility
