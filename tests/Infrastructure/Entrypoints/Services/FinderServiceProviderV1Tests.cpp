/*
 * Drives the Finder service provider with a fake pasteboard and checks which paths reach the
 * selection handler and which single result reaches the reporter. A call only queues work on a
 * manually run executor, so the tests call runAll() before looking at either recorder. The first
 * table covers how pasteboard content becomes paths, and the second how the handler's answer
 * becomes a reported outcome. The remaining tests cover a null error pointer, completion on
 * another thread, separate calls and missing constructor arguments.
 */
#include "Infrastructure/Entrypoints/Services/FinderServiceProviderV1.h"

#include "Infrastructure/Entrypoints/FinderServiceTestSupport.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using Case = EntrypointTransportErrorV1::Case;
using Paths = std::vector<std::string>;
using TestSupport::ServicesEntry::FakePasteboard;
using TestSupport::ServicesEntry::RecordingReporter;
using TestSupport::ServicesEntry::RecordingSelectionHandler;

// Declaration order matters: the provider is initialised from the three members above it. The
// shared pointers stay here so that a test can script the handler and read the recorders after the
// call.
struct Services {
    Fakes::ManualMainExecutor main;
    std::shared_ptr<RecordingSelectionHandler> handler = std::make_shared<RecordingSelectionHandler>();
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    FinderServiceProviderV1 provider{handler, reporter, main};
};

// Gives nullopt for a result that holds no transport error, which lets the tables write
// "acknowledged" as std::nullopt.
std::optional<Case> failureCase(const FinderServiceResultV1& result) {
    if (const auto* error = std::get_if<EntrypointTransportErrorV1>(&result)) return error->kind;
    return std::nullopt;
}

// For both inputs, nullopt means the pasteboard does not offer that type, which differs from
// offering an empty value.
struct SelectionCase {
    const char* name;
    std::optional<std::string> uriList;
    std::optional<Paths> filenames;
    std::optional<Paths> expected; // nullopt: nothing usable
};

class FinderServiceProviderSelection : public ::testing::TestWithParam<SelectionCase> {};

// Each row must produce exactly one report, whether or not there is a usable path. On success the
// handler gets one selection holding all the paths and the error text stays empty; on refusal the
// handler is not called at all.
TEST_P(FinderServiceProviderSelection, HandsLocalPathsOnInOrderOrRefusesTheCall) {
    const auto& c = GetParam();
    Services s;
    FakePasteboard pasteboard;
    pasteboard.offeredURIList = c.uriList;
    pasteboard.offeredFilenames = c.filenames;
    std::string error;

    s.provider.openInBatchRename(pasteboard, "ignored", &error);
    EXPECT_TRUE(s.handler->selections.empty()) << "the work runs after the call returns";
    s.main.runAll();

    const auto results = s.reporter->snapshot();
    ASSERT_EQ(results.size(), 1u);
    if (c.expected) {
        EXPECT_EQ(s.handler->selections, std::vector<Paths>{*c.expected});
        EXPECT_EQ(error, "");
        EXPECT_EQ(failureCase(results[0]), std::nullopt);
    } else {
        EXPECT_TRUE(s.handler->selections.empty());
        EXPECT_EQ(error, "未找到可处理的文件或文件夹");
        EXPECT_EQ(failureCase(results[0]), Case::invalidFinderSelection);
    }
}

// The URI list wins if it yields at least one path; the two sources are not merged, and the legacy
// list is used only when the URI list gives nothing. Unusable entries are skipped one by one, so
// the call is refused only when none is left. Standardizing turns "/a/./b/../c/" into "/a/c/": "."
// is dropped, ".." cancels "b", and the trailing slash survives. MalformedURLsRefused holds a
// cut-off escape, non-hex digits, an encoded NUL, a query, a fragment, invalid UTF-8 and a raw
// tab.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderServiceProviderSelection,
    ::testing::Values(
        SelectionCase{"DuplicatesKeptInOrder", "file:///a/b\r\nfile:///c\r\nfile:///a/b\r\n", std::nullopt,
                      Paths{"/a/b", "/c", "/a/b"}},
        SelectionCase{"PercentDecoded", "file:///tmp/a%20b%26c%0Ad%E4%B8%AD", std::nullopt,
                      Paths{"/tmp/a b&c\nd中"}},
        SelectionCase{"LocalhostInAnyCase", "file://localhost/x\nFILE://LocalHost/y", std::nullopt, Paths{"/x", "/y"}},
        SelectionCase{"CommentsAndBlankLinesSkipped", "# from a drag\n\nfile:///x\n\n", std::nullopt, Paths{"/x"}},
        SelectionCase{"OnlyLocalFileURLsTaken",
                      "https://example.com/x\nfile://server/share/y\nfile:/z\nsmb://host/w\nfile:///kept", std::nullopt,
                      Paths{"/kept"}},
        SelectionCase{"StandardizedFolderKeepsDirectoryForm", "file:///a/./b/../c/\nfile:///a//d", std::nullopt,
                      Paths{"/a/c/", "/a/d"}},
        SelectionCase{"MalformedURLsRefused",
                      "file:///a%2\nfile:///a%zz\nfile:///a%00b\nfile:///a?q\nfile:///a#f\nfile:///a%FF\nfile:///a\tb",
                      std::nullopt, std::nullopt},
        SelectionCase{"LegacyListWhenNoURIList", std::nullopt, Paths{"/x/y", "/x/./z/", "/x/y"},
                      Paths{"/x/y", "/x/z/", "/x/y"}},
        SelectionCase{"LegacyListWhenURIListHasNoLocalFile", "https://example.com/x", Paths{"/x"}, Paths{"/x"}},
        SelectionCase{"URIListBeforeLegacyList", "file:///from-uri", Paths{"/from-legacy"}, Paths{"/from-uri"}},
        SelectionCase{"LegacyRelativeAndNonUTF8Skipped", std::nullopt, Paths{"relative", "/bad\xFF", "", "/ok"},
                      Paths{"/ok"}},
        SelectionCase{"EmptyOfferings", "", Paths{}, std::nullopt},
        SelectionCase{"NothingOffered", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The empty pasteboard forces the refusal path, the one that has a message to write, so this shows
// that a null pointer is tolerated there and the failure is still reported.
TEST(FinderServiceProvider, LeavesTheErrorOutParameterOptional) {
    Services s;
    FakePasteboard pasteboard;
    s.provider.openInBatchRename(pasteboard, "", nullptr);
    s.main.runAll();
    const auto results = s.reporter->snapshot();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(failureCase(results[0]), Case::invalidFinderSelection);
}

// The answer runs in the handler's place and receives the completion, so a row can complete
// normally, complete with an error, throw, or complete twice.
struct OutcomeCase {
    const char* name;
    std::function<void(FinderServiceSelectionHandlingV1::Completion&)> answer;
    std::optional<Case> reported; // nullopt: the acknowledgement
};

class FinderServiceProviderOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(FinderServiceProviderOutcome, ReportsTheHandlersOutcomeOnce) {
    Services s;
    s.handler->answer = GetParam().answer;
    FakePasteboard pasteboard;
    pasteboard.offeredURIList = "file:///x";
    s.provider.openInBatchRename(pasteboard, "", nullptr);
    s.main.runAll();
    const auto results = s.reporter->snapshot();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(failureCase(results[0]), GetParam().reported);
}

// Transport errors keep their case whether they arrive through the completion or are thrown by the
// handler. An unrelated exception such as runtime_error is reported as targetAbsent. After a first
// completion, a later one changes nothing, even if it carries an error.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderServiceProviderOutcome,
    ::testing::Values(
        OutcomeCase{"Acknowledgement", [](auto& done) { done(TestSupport::ServicesEntry::forwardedAcknowledgement()); }, std::nullopt},
        OutcomeCase{"TransportRefusalPassed",
                    [](auto& done) { done(std::make_exception_ptr(EntrypointTransportErrorV1(Case::rejectedSender))); },
                    Case::rejectedSender},
        OutcomeCase{"OtherErrorBecomesTargetAbsent",
                    [](auto& done) { done(std::make_exception_ptr(std::runtime_error("disk"))); }, Case::targetAbsent},
        OutcomeCase{"ThrownInsteadOfCompleted",
                    [](auto&) { throw EntrypointTransportErrorV1(Case::entrypointMismatch); }, Case::entrypointMismatch},
        OutcomeCase{"CompletedTwiceReportedOnce",
                    [](auto& done) {
                        done(TestSupport::ServicesEntry::forwardedAcknowledgement());
                        done(std::make_exception_ptr(std::runtime_error("late")));
                    },
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinderServiceProvider, ReportsOnTheMainExecutorWhenTheHandlerFinishesElsewhere) {
    Services s;
    std::thread worker;
    s.handler->answer = [&worker](FinderServiceSelectionHandlingV1::Completion& done) {
        // The completion is copied into the thread because the reference is only good for the
        // duration of the handler call. The thread object lives in the test body so that it can be
        // joined there.
        worker = std::thread([done] { done(TestSupport::ServicesEntry::forwardedAcknowledgement()); });
    };
    FakePasteboard pasteboard;
    pasteboard.offeredURIList = "file:///x";
    s.provider.openInBatchRename(pasteboard, "", nullptr);
    s.main.runAll();
    // Joining first guarantees that the completion has already run, so the empty reporter below
    // proves the result was queued and not merely late. The second runAll() then delivers it.
    worker.join();
    EXPECT_TRUE(s.reporter->snapshot().empty()) << "reported off the main executor";
    s.main.runAll();
    EXPECT_EQ(s.reporter->snapshot().size(), 1u);
}

// Both calls are queued before anything runs. They must stay two selections in call order, with
// one report each, even though one comes from the URI list and the other from the legacy list.
TEST(FinderServiceProvider, EachCallIsItsOwnTask) {
    Services s;
    FakePasteboard first;
    first.offeredURIList = "file:///1";
    FakePasteboard second;
    second.offeredFilenames = Paths{"/2"};
    s.provider.openInBatchRename(first, "", nullptr);
    s.provider.openInBatchRename(second, "", nullptr);
    s.main.runAll();
    EXPECT_EQ(s.handler->selections, (std::vector<Paths>{{"/1"}, {"/2"}}));
    EXPECT_EQ(s.reporter->snapshot().size(), 2u);
}

// Each statement runs in a child process that must die, and the second argument is a pattern
// matched against its error output, so the message has to name the missing argument.
TEST(FinderServiceProviderDeathTest, RefusesToExistWithoutItsPorts) {
    Fakes::ManualMainExecutor main;
    EXPECT_DEATH(FinderServiceProviderV1(nullptr, std::make_shared<RecordingReporter>(), main), "handler");
    EXPECT_DEATH(FinderServiceProviderV1(std::make_shared<RecordingSelectionHandler>(), nullptr, main), "reporter");
}

} // namespace
} // namespace LQBatchRename
