/*
 * Checks the text, level and order of the lines the rename rule log writes, and that item ids and
 * names appear there only as digest labels. The fixture installs a recording sink around a test,
 * so a call to a log function ends as a LogLine that can be compared whole. The installed sink is
 * state that Logger shares between tests, which is why the test that removes it puts the former
 * one back at its end.
 */
#include "App/Workspace/RenameRuleOperationLog.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Fakes::LogLine;
using Fakes::RecordingLogSink;
using Fakes::ScopedLogSink;

const std::string kSubsystem = "com.qm.lqbatchrename";
const std::string kCategory = "RenameRuleOperation";

class RenameRuleOperationLogTest : public ::testing::Test {
protected:
    // Must stay above installed: members are initialised in declaration order, and installed takes
    // this pointer in its own initialiser.
    std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
    ScopedLogSink installed{sink};

    LogLine line(LogLevel level, std::string message) const {
        return {kSubsystem, kCategory, level, std::move(message)};
    }
};

TEST(OpaqueLabel, KeepsEightDigestBytesAndTheUTF8Length)
{
    EXPECT_EQ(RenameRuleOperationLog::opaqueLabel(""), "hash:e3b0c44298fc1c14:len:0");
    // Sixteen hex digits make up the eight digest bytes, and len counts the bytes of the input, 3
    // here.
    EXPECT_EQ(RenameRuleOperationLog::opaqueLabel("abc"), "hash:ba7816bf8f01cfea:len:3");
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文: 2 characters, 6 bytes
    EXPECT_EQ(RenameRuleOperationLog::opaqueLabel(chinese), "hash:72726d8818f69306:len:6");
}

TEST_F(RenameRuleOperationLogTest, WritesEachLineAtItsLevelWithLabelsForNames)
{
    const std::string item = "row-7";
    const std::string name = "secret-name.txt";
    const std::string itemLabel = RenameRuleOperationLog::opaqueLabel(item);
    const std::string nameLabel = RenameRuleOperationLog::opaqueLabel(name);

    RenameRuleOperationLog::plannedName(item, "file", "pipeline", name);
    RenameRuleOperationLog::manualOverrideRejected(item, name, "invalid-name", 12);
    RenameRuleOperationLog::manualOverrideCommitted(item, name, 3, 13);
    RenameRuleOperationLog::ruleDraftChanged("replace", "sequence", false, 2, 14);
    // An unchanged rule still produces a line, and a revision of -1 is printed as it is.
    RenameRuleOperationLog::ruleDraftChanged("sequence", "sequence", true, 0, -1);
    RenameRuleOperationLog::previewBlocked("custom", 40, "invalid-custom-name", 15);
    RenameRuleOperationLog::manualOverridesCleared(1, "empty-name-restored-original", 16);

    const std::vector<LogLine> expected{
        line(LogLevel::debug, "rename target planned item=" + itemLabel + " object=file source=pipeline value=" + nameLabel),
        line(LogLevel::error, "manual name override rejected item=" + itemLabel + " value=" + nameLabel +
                                  " reason=invalid-name stateRevision=12"),
        line(LogLevel::notice, "manual name override committed item=" + itemLabel + " value=" + nameLabel +
                                   " overrideCount=3 stateRevision=13"),
        line(LogLevel::notice, "rule draft changed from=replace to=sequence valid=false manualOverrides=2 stateRevision=14"),
        line(LogLevel::notice, "rule draft changed from=sequence to=sequence valid=true manualOverrides=0 stateRevision=-1"),
        line(LogLevel::error, "rename preview blocked tab=custom rows=40 reason=invalid-custom-name stateRevision=15"),
        line(LogLevel::notice, "manual name overrides cleared count=1 reason=empty-name-restored-original stateRevision=16"),
    };
    // Compares the whole list, so a missing, extra or reordered line fails, as does a wrong
    // subsystem or category.
    EXPECT_EQ(sink->lines(), expected);
    // Looks for the raw values separately, so a leak is caught even if the expected text above is
    // edited to contain one.
    for (const auto& written : sink->lines()) {
        EXPECT_EQ(written.message.find(item), std::string::npos);
        EXPECT_EQ(written.message.find(name), std::string::npos);
    }
}

TEST_F(RenameRuleOperationLogTest, DisabledLevelWritesNothing)
{
    // Enabled levels are a set, not a threshold: error is refused here although it is more severe
    // than notice.
    sink->setEnabledLevels({LogLevel::notice});
    RenameRuleOperationLog::plannedName("row", "directory", "explicit", "name");
    RenameRuleOperationLog::previewBlocked("custom", 1, "x", 1);
    EXPECT_TRUE(sink->lines().empty());
    EXPECT_EQ(sink->questions(), 2u); // asked once each, no line formatted or written

    // A notice line still arrives, which shows that the silence above came from the level and not
    // from a lost sink.
    RenameRuleOperationLog::manualOverridesCleared(2, "apply-workbench-rules", 3);
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0].level, LogLevel::notice);
}

TEST(RenameRuleOperationLogWithoutSink, DropsLines)
{
    // installSink hands back the sink it replaces; this one is kept for the last line of the test.
    const auto previous = Logger::installSink(nullptr);
    EXPECT_FALSE(RenameRuleOperationLog::logger().isEnabled(LogLevel::fault));
    RenameRuleOperationLog::plannedName("row", "file", "pipeline", "name"); // nowhere to go, and no failure
    auto recorder = std::make_shared<RecordingLogSink>();
    EXPECT_EQ(Logger::installSink(recorder), nullptr);
    RenameRuleOperationLog::logger().log(LogLevel::notice, "rename preview context request=x mode=in-place items=1");
    EXPECT_EQ(recorder->lines().size(), 1u);
    EXPECT_EQ(RenameRuleOperationLog::logger().subsystem(), kSubsystem);
    EXPECT_EQ(RenameRuleOperationLog::logger().category(), kCategory);
    Logger::installSink(previous);
}

} // namespace
} // namespace LQBatchRename
