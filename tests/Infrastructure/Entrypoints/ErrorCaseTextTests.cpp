// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename;

TEST(ErrorCaseTexts, LocalInstanceChannelErrorNames) {
    using Case = LocalInstanceChannelError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::socketPathTooLong, "socketPathTooLong"},
        {Case::messageTooLarge, "messageTooLarge"},
        {Case::refused, "refused"},
        {Case::instanceUnreachable, "instanceUnreachable"},
        {Case::callFailed, "callFailed"},
    };
    for (const auto& [kind, text] : expected) {
        LocalInstanceChannelError error(kind);
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
