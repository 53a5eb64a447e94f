/*
 * Covers what happens around file operations that fail or move other items. The first half maps
 * exceptions to a small set of issues with fixed user messages, following nested exceptions down
 * to a limited depth. The second half checks how a path is rewritten when folders above it were
 * renamed. Those path tests work on plain strings except the last, which performs the renames on
 * disk and compares the computed path with the place where the file ended up.
 */
#include "App/Workspace/AncestorPathRelocationV1.h"
#include "App/Workspace/WorkspaceFileOperationErrorPresentation.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace LQBatchRename {
namespace {

using Issue = WorkspaceFileOperationIssue;
namespace Presentation = WorkspaceFileOperationErrorPresentation;
namespace Relocation = AncestorPathRelocationV1;

TEST(WorkspaceFileOperationIssue, RawValuesAndMessages) {
    struct Row {
        Issue issue;
        const char* raw;
        const char* message;
    };
    const Row rows[] = {
        {Issue::missingItemOrPath, "missing-item-or-path", "文件或路径已被移动或不存在，请重新添加后重试"},
        {Issue::sourceChanged, "source-changed", "文件状态已变化，请重新预览后重试"},
        {Issue::resourceBusy, "resource-busy", "文件正在被占用，请关闭相关程序后重试"},
        {Issue::permissionDenied, "permission-denied", "没有权限操作文件，请检查文件权限后重试"},
        {Issue::destinationConflict, "destination-conflict", "目标位置已存在同名文件，请修改名称后重试"},
        {Issue::ioFailure, "io-failure", "文件操作失败，请检查文件状态后重试"},
    };
    // The sizes must agree before the loop uses one index for both lists; a new issue without a
    // row stops the test here.
    ASSERT_EQ(BatchRenameCore::allCases<Issue>().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(BatchRenameCore::allCases<Issue>()[i], rows[i].issue);
        EXPECT_EQ(BatchRenameCore::rawValue(rows[i].issue), rows[i].raw);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Issue>(rows[i].raw), rows[i].issue);
        EXPECT_EQ(Infrastructure::message(rows[i].issue), rows[i].message);
    }
    EXPECT_EQ(BatchRenameCore::fromRawValue<Issue>("ioFailure"), std::nullopt);
}

// An error with no code of its own, so classification has to look at what is nested in it.
struct Wrapper : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `inner` nested under `wrappers` plain errors.
std::exception_ptr wrapped(std::exception_ptr inner, int wrappers) {
    for (int i = 0; i < wrappers; ++i) {
        try {
            try {
                // The error has to be in flight again, since throw_with_nested captures the
                // exception being handled at that moment.
                std::rethrow_exception(inner);
            } catch (...) {
                std::throw_with_nested(Wrapper("wrapper"));
            }
        } catch (...) {
            // The wrapper just thrown, with its nested error, becomes the inner one of the next
            // pass, so each pass adds one level on the outside.
            inner = std::current_exception();
        }
    }
    return inner;
}

template <class E>
std::exception_ptr make(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Rethrows because classifiedIssue takes a reference to a live exception, not a pointer. An
// exception not derived from std::exception would pass through and fail the test.
std::optional<Issue> classify(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Presentation::classifiedIssue(e);
    }
}

std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(Presentation::message(e));
    }
}

// Errors in the generic category; the table builds one in the system category by hand to show that
// both are understood.
std::exception_ptr posix(int code) { return make(std::system_error(code, std::generic_category())); }

TEST(WorkspaceFileOperationErrorPresentation, ClassifiesErrorsAndTheirUnderlyingErrors) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::optional<Issue> expected;
    };
    const auto grant = BatchRenameCore::UUID::random();
    // The depth limit lies between two rows: with four wrappers the busy error is the fifth in the
    // chain and is still found, with five it is the sixth and is not. The stream error has the
    // numeric value 1, the same as EPERM, so comparing numbers without the category would wrongly
    // report a permission problem.
    const Row rows[] = {
        {"EPERM", posix(EPERM), Issue::permissionDenied},
        {"EACCES", make(std::system_error(EACCES, std::system_category())), Issue::permissionDenied},
        {"ENOENT", posix(ENOENT), Issue::missingItemOrPath},
        {"EBUSY", posix(EBUSY), Issue::resourceBusy},
        {"EEXIST", posix(EEXIST), Issue::destinationConflict},
        {"EIO", posix(EIO), std::nullopt},
        {"UnderAWrapper", wrapped(posix(EACCES), 1), Issue::permissionDenied},
        {"OtherCodeGoesOnToTheUnderlyingError", wrapped(posix(ENOENT), 1), Issue::missingItemOrPath},
        {"FourWrappers", wrapped(posix(EBUSY), 4), Issue::resourceBusy},
        {"FiveWrappers", wrapped(posix(EBUSY), 5), std::nullopt},
        {"IdentityChanged", make(Infrastructure::FileAccessError::identityChanged(grant)), Issue::sourceChanged},
        {"IdentityUnverifiable", make(Infrastructure::FileAccessError::identityUnverifiable(grant)), Issue::sourceChanged},
        {"ScopeDenied", wrapped(make(Infrastructure::FileAccessError::securityScopeDenied(grant)), 2), Issue::permissionDenied},
        {"Reauthorization", make(Infrastructure::FileAccessError::reauthorizationRequired(grant)), Issue::permissionDenied},
        {"OtherCategory", make(std::system_error(std::make_error_code(std::io_errc::stream))), std::nullopt},
        {"Plain", make(std::runtime_error("x")), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(classify(row.error), row.expected) << row.name;

    // An error whose own code is not in the table hands over to the error nested in it.
    std::exception_ptr busyOverMissing;
    try {
        try {
            throw std::system_error(ENOENT, std::generic_category());
        } catch (...) {
            // Thrown inside the handler so that ENOENT is captured as the nested error. Unlike
            // Wrapper, the outer error carries a code itself, EIO, which must not end the search.
            std::throw_with_nested(std::system_error(EIO, std::generic_category()));
        }
    } catch (...) {
        busyOverMissing = std::current_exception();
    }
    EXPECT_EQ(classify(busyOverMissing), Issue::missingItemOrPath);

    EXPECT_EQ(messageOf(make(Infrastructure::FileAccessError::identityChanged(grant))), "文件状态已变化，请重新预览后重试");
    // An error that cannot be classified still gets a message, the one of ioFailure.
    EXPECT_EQ(messageOf(wrapped(posix(EBUSY), 5)), "文件操作失败，请检查文件状态后重试");
    EXPECT_EQ(messageOf(posix(EEXIST)), "目标位置已存在同名文件，请修改名称后重试");
}

TEST(AncestorPathRelocation, TestsAncestorsByWholeComponents) {
    EXPECT_TRUE(Relocation::isAncestor("/v/a", "/v/a/b"));
    EXPECT_TRUE(Relocation::isAncestor("/v/a/", "/v/a/b"));
    // Both paths are standardised before they are compared: they become /v/a and /v/a/b.
    EXPECT_TRUE(Relocation::isAncestor("/v/x/../a", "/v/a/./b"));
    // A path is not its own ancestor, and that is why relocating leaves a renamed item's own path
    // alone.
    EXPECT_FALSE(Relocation::isAncestor("/v/a", "/v/a"));
    // A plain prefix test would accept this pair, as "/v/a/bc" begins with "/v/a/b".
    EXPECT_FALSE(Relocation::isAncestor("/v/a/b", "/v/a/bc"));
    EXPECT_FALSE(Relocation::isAncestor("/v/a/b", "/v/a"));
}

TEST(AncestorPathRelocation, MovesItemsUnderRenamedFolders) {
    using Pairs = std::vector<Relocation::Pair>;
    EXPECT_EQ(Relocation::relocating("/v/ab/file", Pairs{{"/v/a", "/v/z"}}), "/v/ab/file");
    EXPECT_EQ(Relocation::relocating("/v/a", Pairs{{"/v/a", "/v/z"}}), "/v/a") << "its own rename is not applied";
    // The result is standardised even when there is nothing to relocate.
    EXPECT_EQ(Relocation::relocating("/v/./a/../b/c", Pairs{}), "/v/b/c");
    EXPECT_EQ(Relocation::relocating("/v/a/d/", Pairs{{"/v/a", "/v/z"}}), "/v/z/d/") << "a folder stays a folder";
    EXPECT_EQ(Relocation::relocating("/v/a/f", Pairs{{"/v/a", "/v/x"}, {"/v/a", "/v/y"}}), "/v/x/f") << "earlier wins";
    // Two folders that swapped names: each item follows its own folder only.
    const Pairs swap{{"/v/a", "/v/b"}, {"/v/b", "/v/a"}};
    // Each item is moved once, by the folder it lay in before the batch. Applying the pairs in
    // turn would take /v/a/f to /v/b/f and then straight back.
    EXPECT_EQ(Relocation::relocating("/v/a/f", swap), "/v/b/f");
    EXPECT_EQ(Relocation::relocating("/v/b/g", swap), "/v/a/g");
}

// A folder, its child and its grandchild all renamed in one batch: the relocated path of a file
// at the bottom is where the file really is afterwards, whatever order the pairs come in and
// whichever order the renames ran in.
TEST(AncestorPathRelocation, ComposesNestedRenamesThreeLevelsDeep) {
    Infrastructure::Testing::TemporaryFolder dir;
    const std::string root = dir.path();
    // All paths are written as they were before the batch: the second pair still says /a on both
    // sides although /a itself becomes /A. Each pair therefore changes just the last component of
    // its folder, and relocating has to combine them.
    const std::vector<Relocation::Pair> pairs{
        {root + "/a", root + "/A"},
        {root + "/a/b", root + "/a/B"},
        {root + "/a/b/c", root + "/a/b/C"},
    };
    // Two levels: a folder and its child both renamed land on the path that exists.
    EXPECT_EQ(Relocation::relocating("/X/a/b/c.txt", {{"/X/a", "/X/A"}, {"/X/a/b", "/X/a/B"}}), "/X/A/B/c.txt");
    // The same pairs in reverse order give the same path.
    EXPECT_EQ(Relocation::relocating("/X/a/b/c.txt", {{"/X/a/b", "/X/a/B"}, {"/X/a", "/X/A"}}), "/X/A/B/c.txt");

    // Starts sorted, since next_permutation ends at the last ordering; from here the loop visits
    // all six.
    std::vector<std::size_t> order{0, 1, 2};
    do {
        // Built afresh on each pass, because the renames below use up the old names.
        Infrastructure::Testing::makeFolder(root + "/a");
        Infrastructure::Testing::makeFolder(root + "/a/b");
        Infrastructure::Testing::makeFolder(root + "/a/b/c");
        Infrastructure::Testing::writeFile(root + "/a/b/c/f.txt", "f");
        Infrastructure::Testing::writeFile(root + "/a/b/g.txt", "g");
        // Rename innermost first on disk (each rename uses the live path of the moment).
        ASSERT_EQ(std::rename((root + "/a/b/c").c_str(), (root + "/a/b/C").c_str()), 0);
        ASSERT_EQ(std::rename((root + "/a/b").c_str(), (root + "/a/B").c_str()), 0);
        ASSERT_EQ(std::rename((root + "/a").c_str(), (root + "/A").c_str()), 0);

        std::vector<Relocation::Pair> given;
        for (std::size_t i : order) given.push_back(pairs[i]);
        const std::string file = Relocation::relocating(root + "/a/b/c/f.txt", given);
        // The three renames each replace one component: a to A, b to B and c to C, while the file
        // keeps its name.
        EXPECT_EQ(file, root + "/A/B/C/f.txt");
        // Agreement with the expected string is not enough; the file must really lie there after
        // the renames.
        EXPECT_TRUE(Infrastructure::Testing::exists(file));
        // A file one level higher is affected by two of the three pairs; the rename of c must not
        // touch it.
        const std::string middle = Relocation::relocating(root + "/a/b/g.txt", given);
        EXPECT_EQ(middle, root + "/A/B/g.txt");
        EXPECT_TRUE(Infrastructure::Testing::exists(middle));
        // The renamed folders themselves move with their renamed parents only.
        EXPECT_EQ(Relocation::relocating(root + "/a/b/c", given), root + "/A/B/c");
        EXPECT_EQ(Relocation::relocating(root + "/a/b", given), root + "/A/b");
        // Clears the tree for the next pass, whose rename of a to A would otherwise meet a folder
        // that is not empty and fail.
        ASSERT_EQ(Infrastructure::Testing::runQuietly("rm -rf '" + root + "/A'"), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

} // namespace
} // namespace LQBatchRename
