#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileSystem/ErrorChain.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"
#include "FileAccessFakes.h"
#include "support/RequiredEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::RecordingRenameDiagnosticReceiverV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticsV1;
using BatchRenameCore::UUID;
using Testing::FakeBookmarkResolver;
using Testing::FakeFileIdentityReader;
using Testing::FakeSecurityScopeAccessor;
using Testing::TemporaryFolder;
using ::testing::ElementsAre;

// "stage outcome [code] [errno]" of each event, in order.
std::vector<std::string> summary(const RecordingRenameDiagnosticReceiverV1& receiver) {
    std::vector<std::string> lines;
    for (const RenameDiagnosticEventV1& event : receiver.snapshot()) {
        std::string line(BatchRenameCore::rawValue(event.stage()));
        if (event.outcome()) line += " " + std::string(BatchRenameCore::rawValue(*event.outcome()));
        if (event.errorCode()) line += " " + event.errorCode()->rawValue();
        if (event.rawErrno()) line += " errno=" + std::to_string(*event.rawErrno());
        lines.push_back(line);
    }
    return lines;
}

template <class Error>
std::exception_ptr nestedErrno(const Error& outer, int code) {
    try {
        ErrorChain::throwWithErrno(outer, code);
    } catch (...) {
        return std::current_exception();
    }
}

class FileAccessCoordinatorChecks : public ::testing::Test {
protected:
    FileAccessCoordinatorChecks() {
        Testing::writeFile(item);
        Testing::writeFile(dir / "other");
    }

    FileAccessGrant grant(FileAccessGrantKind kind, std::optional<StableFileIdentity> expected = std::nullopt) const {
        return FileAccessGrant(grantID, kind, "bookmark", expected ? *expected : LinuxFileIdentityReader().identity(item));
    }
    FileAccessCoordinator coordinator(BookmarkResolution resolution, bool allowsStale = true) {
        resolver = std::make_shared<FakeBookmarkResolver>(std::move(resolution));
        return FileAccessCoordinator(resolver, reader, scopes, RenameDiagnosticsV1(receiver), allowsStale);
    }
    FileAccessCoordinator coordinator() { return coordinator({item, false}); }

    // Runs the checks with an operation that notes what it was given; answers the error thrown.
    template <class Error = FileAccessError>
    std::optional<Error> run(const FileAccessCoordinator& c, const FileAccessGrant& g,
                             const FileAccessCoordinator::DiagnosticLabels& labels = {}) {
        try {
            c.withAccess(g, labels, [&](const AuthorizedFileResource& resource) {
                received = resource;
                scopeOpenDuringOperation = scopes->open(resource.url);
                return 0;
            });
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    TemporaryFolder dir;
    std::string item = dir / "item";
    UUID grantID = UUID::random();
    std::shared_ptr<FakeBookmarkResolver> resolver;
    std::shared_ptr<FakeFileIdentityReader> reader = std::make_shared<FakeFileIdentityReader>();
    std::shared_ptr<FakeSecurityScopeAccessor> scopes = std::make_shared<FakeSecurityScopeAccessor>();
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    std::optional<AuthorizedFileResource> received;
    int scopeOpenDuringOperation = -1;
};

TEST_F(FileAccessCoordinatorChecks, OpensAScopedGrantChecksItAndClosesTheScopeAfterTheOperation) {
    auto c = coordinator();
    int answer = c.withAccess(grant(FileAccessGrantKind::securityScopedBookmark), {}, [&](const AuthorizedFileResource& r) {
        received = r;
        scopeOpenDuringOperation = scopes->open(r.url);
        return 42;
    });
    EXPECT_EQ(answer, 42);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->grantID, grantID);
    EXPECT_EQ(received->url, item);
    EXPECT_EQ(scopeOpenDuringOperation, 1);
    EXPECT_EQ(scopes->open(item), 0);
    EXPECT_THAT(summary(*receiver), ElementsAre("bookmark-resolution-started started", "bookmark-resolution-completed succeeded",
                                                "security-scope-started started", "security-scope-completed accepted"));
}

TEST_F(FileAccessCoordinatorChecks, AnOrdinaryGrantOpensNoScope) {
    EXPECT_FALSE(run(coordinator(), grant(FileAccessGrantKind::ordinaryBookmark)));
    EXPECT_TRUE(received);
    EXPECT_TRUE(scopes->calls().empty());
    EXPECT_THAT(summary(*receiver), ElementsAre("bookmark-resolution-started started", "bookmark-resolution-completed succeeded"));
}

TEST_F(FileAccessCoordinatorChecks, ARefusedScopeOnAReadableItemIsAcceptedAndNeverStopped) {
    scopes->refuse(item);
    EXPECT_FALSE(run(coordinator(), grant(FileAccessGrantKind::securityScopedBookmark)));
    EXPECT_TRUE(received);
    EXPECT_EQ(scopes->stops(), 0);
    EXPECT_EQ(summary(*receiver).back(), "security-scope-completed accepted");
}

TEST_F(FileAccessCoordinatorChecks, ARefusedScopeOnAnUnreadableItemIsDeniedBeforeAnyIdentityRead) {
    auto c = coordinator({dir / "missing", false});
    scopes->refuse(dir / "missing");
    EXPECT_EQ(run(c, grant(FileAccessGrantKind::securityScopedBookmark)), FileAccessError::securityScopeDenied(grantID));
    EXPECT_EQ(reader->calls(), 0);
    EXPECT_FALSE(received);
    EXPECT_EQ(summary(*receiver).back(), "security-scope-failed rejected security-scope-denied");
}

TEST_F(FileAccessCoordinatorChecks, StaleBookmarksAreUsedWhenAllowedAndRefusedOtherwise) {
    std::string moved = dir / "moved";
    ASSERT_EQ(std::rename(item.c_str(), moved.c_str()), 0);
    FileAccessGrant g = grant(FileAccessGrantKind::securityScopedBookmark, LinuxFileIdentityReader().identity(moved));

    EXPECT_FALSE(run(coordinator({moved, true}, true), g));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->url, moved);
    EXPECT_EQ(summary(*receiver)[1], "bookmark-resolution-completed accepted bookmark-stale-accepted");

    received.reset();
    receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    int readsBefore = reader->calls();
    EXPECT_EQ(run(coordinator({moved, true}, false), g), FileAccessError::reauthorizationRequired(grantID));
    EXPECT_FALSE(received);
    EXPECT_EQ(reader->calls(), readsBefore);
    EXPECT_EQ(scopes->starts(), 1); // only the first run's
    EXPECT_THAT(summary(*receiver), ElementsAre("bookmark-resolution-started started", "bookmark-resolution-failed rejected bookmark-stale"));
}

// The identity the resolution read is the one checked: the item is not read a second time, and
// another item's identity handed over is refused as any changed identity is.
TEST_F(FileAccessCoordinatorChecks, AnIdentityReadByTheResolutionIsCheckedWithoutReadingAgain) {
    const StableFileIdentity here = LinuxFileIdentityReader().identity(item);
    EXPECT_FALSE(run(coordinator({item, false, here}), grant(FileAccessGrantKind::ordinaryBookmark)));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->identity, here);
    EXPECT_EQ(reader->calls(), 0);

    received.reset();
    const StableFileIdentity other = LinuxFileIdentityReader().identity(dir / "other");
    EXPECT_EQ(run(coordinator({item, false, other}), grant(FileAccessGrantKind::ordinaryBookmark)),
              FileAccessError::identityChanged(grantID));
    EXPECT_FALSE(received);
    EXPECT_EQ(reader->calls(), 0);
    EXPECT_EQ(summary(*receiver).back(), "authorization-identity-verification-failed rejected identity-changed");
}

// The item the resolution opened goes on to the operation only when its identity is the one
// checked, and only for the length of the access.
TEST_F(FileAccessCoordinatorChecks, TheResolutionsOpenedItemIsHandedOnOnlyWithTheIdentityChecked) {
    const LinuxFileIdentityReader linuxReader;
    const StableFileIdentity here = linuxReader.identity(item);
    struct Row {
        const char* name;
        std::string openedPath;
        bool handedOn;
    };
    for (const Row& row : {Row{"the item checked", item, true}, Row{"another item", dir / "other", false}}) {
        SCOPED_TRACE(row.name);
        BookmarkResolution resolution{item, false, here};
        resolution.openedItem = std::make_shared<const OpenedFileItem>(linuxReader.openedIdentity(row.openedPath));
        const OpenedFileItem* opened = resolution.openedItem.get();
        const AuthorizedFileResource outside = coordinator(std::move(resolution))
            .withAccess(grant(FileAccessGrantKind::ordinaryBookmark), {}, [&](const AuthorizedFileResource& resource) {
                EXPECT_EQ(resource.identity, here);
                EXPECT_EQ(resource.openedItem.lock().get(), row.handedOn ? opened : nullptr);
                return resource;
            });
        resolver.reset(); // the fake keeps its answer
        EXPECT_TRUE(outside.openedItem.expired());
    }
    EXPECT_EQ(reader->calls(), 0);
}

TEST_F(FileAccessCoordinatorChecks, TheResolversErrorPassesThroughUnchanged) {
    resolver = std::make_shared<FakeBookmarkResolver>(nestedErrno(FileBookmarkError(FileBookmarkError::Case::itemNotFound), ENOENT));
    FileAccessCoordinator c(resolver, reader, scopes, RenameDiagnosticsV1(receiver), true);
    EXPECT_EQ(run<FileBookmarkError>(c, grant(FileAccessGrantKind::securityScopedBookmark)),
              FileBookmarkError(FileBookmarkError::Case::itemNotFound));
    EXPECT_TRUE(scopes->calls().empty());
    EXPECT_THAT(summary(*receiver), ElementsAre("bookmark-resolution-started started",
                                                "bookmark-resolution-failed failed bookmark-resolution-failed errno=2"));
}

struct ReadFailure {
    const char* name;
    std::exception_ptr error;
    FileAccessError::Case expected;
    const char* event;
};

class FileAccessCoordinatorReadFailures : public FileAccessCoordinatorChecks,
                                          public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(FileAccessCoordinatorReadFailures, AreClassifiedAndCloseTheScope) {
    reader->fail(item, GetParam().error);
    EXPECT_EQ(run(coordinator(), grant(FileAccessGrantKind::securityScopedBookmark)),
              FileAccessError(GetParam().expected, grantID));
    EXPECT_FALSE(received);
    EXPECT_EQ(scopes->starts(), 1);
    EXPECT_EQ(scopes->stops(), 1);
    EXPECT_EQ(summary(*receiver).back(), GetParam().event);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileAccessCoordinatorReadFailures,
    ::testing::Values(
        ReadFailure{"PermissionNestedInAnotherError", nestedErrno(std::runtime_error("wrapper"), EACCES),
                    FileAccessError::Case::securityScopeDenied,
                    "authorization-identity-verification-failed failed identity-read-permission-denied errno=13"},
        ReadFailure{"OperationNotPermitted", std::make_exception_ptr(std::system_error(EPERM, std::system_category())),
                    FileAccessError::Case::securityScopeDenied,
                    "authorization-identity-verification-failed failed identity-read-permission-denied errno=1"},
        ReadFailure{"InputOutputError", std::make_exception_ptr(std::system_error(EIO, std::system_category())),
                    FileAccessError::Case::identityUnverifiable,
                    "authorization-identity-verification-failed failed identity-read-failed errno=5"},
        ReadFailure{"NotASystemError", std::make_exception_ptr(std::runtime_error("odd")),
                    FileAccessError::Case::identityUnverifiable,
                    "authorization-identity-verification-failed failed identity-read-failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAccessCoordinatorChecks, AnotherItemAtTheLocationIsRefusedAndTheScopeClosed) {
    FileAccessGrant g = grant(FileAccessGrantKind::securityScopedBookmark, LinuxFileIdentityReader().identity(dir / "other"));
    EXPECT_EQ(run(coordinator(), g), FileAccessError::identityChanged(grantID));
    EXPECT_FALSE(received);
    EXPECT_TRUE(scopes->unbalanced().empty());
    EXPECT_EQ(summary(*receiver).back(), "authorization-identity-verification-failed rejected identity-changed");
}

TEST_F(FileAccessCoordinatorChecks, AnUndecidedComparisonIsRefusedAsUnverifiable) {
    StableFileIdentity withoutVolume = LinuxFileIdentityReader().identity(item);
    withoutVolume.volume.reset();
    EXPECT_EQ(run(coordinator(), grant(FileAccessGrantKind::ordinaryBookmark, withoutVolume)),
              FileAccessError::identityUnverifiable(grantID));
    EXPECT_EQ(summary(*receiver).back(), "authorization-identity-verification-failed rejected identity-unverifiable");
}

TEST_F(FileAccessCoordinatorChecks, TheOperationsErrorLeavesUnchangedAfterTheScopeIsClosed) {
    struct OperationFailure : std::exception {};
    auto c = coordinator();
    EXPECT_THROW(c.withAccess(grant(FileAccessGrantKind::securityScopedBookmark), {},
                              [](const AuthorizedFileResource&) -> int { throw OperationFailure(); }),
                 OperationFailure);
    EXPECT_EQ(scopes->starts(), 1);
    EXPECT_EQ(scopes->stops(), 1);
    EXPECT_EQ(summary(*receiver).size(), 4u);
}

TEST_F(FileAccessCoordinatorChecks, TheResourceCarriesTheIdentityJustRead) {
    StableFileIdentity current = LinuxFileIdentityReader().identity(item);
    StableFileIdentity recorded = current;
    recorded.generation.reset();
    EXPECT_FALSE(run(coordinator(), grant(FileAccessGrantKind::ordinaryBookmark, recorded)));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->identity, current);
}

TEST_F(FileAccessCoordinatorChecks, EventsCarryTheCallersLabelsAndTimes) {
    UUID requestID = UUID::random();
    run(coordinator(), grant(FileAccessGrantKind::securityScopedBookmark),
        {requestID, std::string("item-1"), RenameDiagnosticOperationV1::attributes});
    std::vector<RenameDiagnosticEventV1> labelled = receiver->snapshot();
    ASSERT_EQ(labelled.size(), 4u);
    for (const RenameDiagnosticEventV1& event : labelled) {
        EXPECT_EQ(event.requestID(), requestID);
        EXPECT_EQ(event.itemID()->rawValue(), "item-1");
        EXPECT_EQ(event.operation(), RenameDiagnosticOperationV1::attributes);
        EXPECT_FALSE(event.relatedRequestID() || event.counts() || event.flags() || event.failureReasons());
        bool isStart = event.outcome() == BatchRenameCore::RenameDiagnosticOutcomeV1::started;
        EXPECT_EQ(event.elapsedMilliseconds().has_value(), !isStart);
    }

    receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    run(coordinator(), grant(FileAccessGrantKind::ordinaryBookmark), {std::nullopt, std::string("a/b"), std::nullopt});
    for (const RenameDiagnosticEventV1& event : receiver->snapshot()) {
        EXPECT_FALSE(event.requestID() || event.operation());
        EXPECT_EQ(event.itemID()->rawValue(), "invalid-item-id"); // a path is never logged
    }
}

TEST(FileAccessError, NamesItsIssueForTheWorkspace) {
    UUID id = UUID::random();
    EXPECT_EQ(FileAccessError::reauthorizationRequired(id).workspaceFileOperationIssue(), WorkspaceFileOperationIssue::permissionDenied);
    EXPECT_EQ(FileAccessError::securityScopeDenied(id).workspaceFileOperationIssue(), WorkspaceFileOperationIssue::permissionDenied);
    EXPECT_EQ(FileAccessError::identityChanged(id).workspaceFileOperationIssue(), WorkspaceFileOperationIssue::sourceChanged);
    EXPECT_EQ(FileAccessError::identityUnverifiable(id).workspaceFileOperationIssue(), WorkspaceFileOperationIssue::sourceChanged);
    EXPECT_NE(FileAccessError::identityChanged(id), FileAccessError::identityChanged(UUID::random()));
    EXPECT_STREQ(FileAccessError::identityChanged(id).what(), "identityChanged");
}

// Its code, and the code an execution adapter reports for the item.
TEST(FileAccessError, SpellsEachCase) {
    struct Row {
        FileAccessError error;
        const char* name;
        const char* code;
        const char* itemCode;
    };
    const UUID id = UUID::random();
    for (const Row& row : {
             Row{FileAccessError::reauthorizationRequired(id), "reauthorizationRequired", "reauthorization-required",
                 "reauthorization-required"},
             Row{FileAccessError::securityScopeDenied(id), "securityScopeDenied", "security-scope-denied",
                 "security-scope-denied"},
             Row{FileAccessError::identityChanged(id), "identityChanged", "identity-changed", "source-identity-changed"},
             Row{FileAccessError::identityUnverifiable(id), "identityUnverifiable", "identity-unverifiable",
                 "identity-unverifiable"},
         }) {
        EXPECT_STREQ(row.error.what(), row.name);
        EXPECT_EQ(row.error.code(), row.code);
        EXPECT_EQ(row.error.itemFailureCode(), row.itemCode);
    }
}

// The Linux adapters end to end, on real files.
class FileAccessCoordinatorOnLinux : public ::testing::Test {
protected:
    FileAccessGrant grantFor(const std::string& path, FileAccessGrantKind kind) const {
        LinuxFileBookmarks bookmarks;
        BookmarkCreationOption option =
            kind == FileAccessGrantKind::securityScopedBookmark ? BookmarkCreationOption::securityScope : BookmarkCreationOption::none;
        return FileAccessGrant(UUID::random(), kind, bookmarks.bookmarkData(path, option), LinuxFileIdentityReader().identity(path));
    }
    TemporaryFolder dir;
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    FileAccessCoordinator coordinator = FileAccessCoordinator::linuxAdapters(RenameDiagnosticsV1(receiver));
};

TEST_F(FileAccessCoordinatorOnLinux, FollowsAnItemRenamedInItsFolderAndRefusesAReplacement) {
    Testing::writeFile(dir / "a.txt");
    FileAccessGrant grant = grantFor(dir / "a.txt", FileAccessGrantKind::securityScopedBookmark);
    ASSERT_EQ(std::rename((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);

    std::string seen = coordinator.withAccess(grant, {}, [](const AuthorizedFileResource& r) { return r.url; });
    EXPECT_EQ(seen, dir / "b.txt");
    EXPECT_EQ(summary(*receiver)[1], "bookmark-resolution-completed accepted bookmark-stale-accepted");

    ASSERT_EQ(::unlink((dir / "b.txt").c_str()), 0);
    Testing::writeFile(dir / "a.txt", "impostor");
    EXPECT_THROW(coordinator.withAccess(grant, {}, [](const AuthorizedFileResource&) { return 0; }), FileBookmarkError);
}

// The operation is handed the item the resolution opened and checked; it is closed once the
// access ends, even where the resource was copied out, so no descriptor outlives an access.
TEST_F(FileAccessCoordinatorOnLinux, HandsTheOperationTheItemItCheckedAndClosesItAfterTheAccess) {
    Testing::writeFile(dir / "a.txt");
    const FileAccessGrant grant = grantFor(dir / "a.txt", FileAccessGrantKind::securityScopedBookmark);
    struct stat onDisk {};
    ASSERT_EQ(::lstat((dir / "a.txt").c_str(), &onDisk), 0);
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();

    const AuthorizedFileResource outside = coordinator.withAccess(grant, {}, [&](const AuthorizedFileResource& resource) {
        const std::shared_ptr<const OpenedFileItem> opened = resource.openedItem.lock();
        EXPECT_TRUE(opened && opened->descriptor.valid());
        if (opened) {
            EXPECT_EQ(opened->identity, resource.identity);
            struct stat held {};
            EXPECT_EQ(::fstat(opened->descriptor.get(), &held), 0);
            EXPECT_EQ(held.st_dev, onDisk.st_dev);
            EXPECT_EQ(held.st_ino, onDisk.st_ino);
        }
        return resource;
    });
    EXPECT_TRUE(outside.openedItem.expired());
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileAccessCoordinatorOnLinux, AnUnprivilegedUserIsDeniedAnItemInAPrivateFolder) {
    LQ_REQUIRE_ROOT("dropping to uid 65534 needs root");
    Testing::makeFolder(dir / "private", 0700);
    Testing::writeFile(dir / "private/secret.txt");
    FileAccessGrant scoped = grantFor(dir / "private/secret.txt", FileAccessGrantKind::securityScopedBookmark);
    FileAccessGrant ordinary = grantFor(dir / "private/secret.txt", FileAccessGrantKind::ordinaryBookmark);

    // 0: as expected; 1..: which expectation failed.
    int code = Testing::runAsUnprivilegedUser([&] {
        auto attempt = [&](const FileAccessGrant& grant) -> std::optional<FileAccessError> {
            try {
                coordinator.withAccess(grant, {}, [](const AuthorizedFileResource&) { return 0; });
            } catch (const FileAccessError& error) {
                return error;
            }
            return std::nullopt;
        };
        if (attempt(scoped) != FileAccessError::securityScopeDenied(scoped.id())) return 1;
        if (summary(*receiver).back() != "security-scope-failed rejected security-scope-denied") return 2;
        if (attempt(ordinary) != FileAccessError::securityScopeDenied(ordinary.id())) return 3;
        if (summary(*receiver).back() !=
            "authorization-identity-verification-failed failed identity-read-permission-denied errno=13") {
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
