/*
 * Pins which texts pass as relative paths: names joined by single forward slashes, with no empty,
 * `.` or `..` segment and no backslash.
 */
#include "Packages/Support/SafeRelativePath.h"

#include <gtest/gtest.h>

using BatchRenameCore::isSafeRelativePath;

TEST(SafeRelativePathTests, AcceptsPlainNamesJoinedBySingleSlashes) {
    // Three dots make an ordinary name.
    for (const char* good : {"a/b.txt", ".hidden/x", "a/.../b", "名前 1/x"}) EXPECT_TRUE(isSafeRelativePath(good)) << good;
    for (const char* bad : {"", "/a", "a\\b", "a//b", "a/", "./a", "a/./b", "a/..", ".."})
        EXPECT_FALSE(isSafeRelativePath(bad)) << bad;
}
