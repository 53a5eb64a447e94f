/*
 * Checks the text that attribute operations write to the log: lazily built lines, labels for
 * system errors, and short summaries of fields, capabilities, snapshots and differences. Logging
 * goes through one installed sink shared by the whole program, so the first test swaps in its own
 * and puts the former one back. The other tests call the formatting functions directly and compare
 * exact strings.
 */
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Domain/AttributePlanBuilder.h"
#include "Packages/Support/Logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>

namespace LQBatchRename {
namespace {

namespace Log = AttributeOperationLog;
using Kind = AttributeTimestampKind;
using Infrastructure::CapabilityStatus;

using BatchRenameCore::LogLevel;
using BatchRenameCore::Logger;

// Keeps accepted lines in memory and turns debug down, so one sink serves to test both the enabled
// and the disabled path. The lock guards writing; the test reads the lines directly, after its own
// logging calls have returned.
class RecordingSink final : public BatchRenameCore::LogSink {
public:
    bool isEnabled(std::string_view, std::string_view, LogLevel level) const override { return level != LogLevel::debug; }
    void write(std::string_view, std::string_view, LogLevel level, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        lines.emplace_back(level, std::string(message));
    }
    std::vector<std::pair<LogLevel, std::string>> lines;

private:
    std::mutex m_mutex;
};

TEST(AttributeOperationLog, WritesOnlyThroughAnInstalledSinkAndFormatsOnlyEnabledLines) {
    // Installing a sink returns the one it replaces. Null switches logging off, and the former
    // sink is kept for the end of the test.
    const auto previous = Logger::installSink(nullptr);
    int formatted = 0;
    // The message is passed as a callable, and the counter shows whether it ran. With no sink the
    // text is never built.
    Log::log(AttributeLogLevel::error, [&] { ++formatted; return std::string("dropped"); });
    EXPECT_EQ(formatted, 0);

    auto sink = std::make_shared<RecordingSink>();
    EXPECT_EQ(Logger::installSink(sink), nullptr);
    Log::log(AttributeLogLevel::debug, [&] { ++formatted; return std::string("debug"); });
    Log::log(AttributeLogLevel::standard, [&] { ++formatted; return std::string("kept"); });
    // The debug line was refused before its text was built, so the count comes from the standard
    // line alone.
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0].second, "kept");
    // Puts the former sink back, without which later tests would go on logging into this one.
    EXPECT_EQ(Logger::installSink(previous), sink);
}

TEST(AttributeOperationLog, LabelsErrnoValuesByLinuxName) {
    EXPECT_EQ(Log::posixLabel(EACCES), "EACCES");
    EXPECT_EQ(Log::posixLabel(EROFS), "EROFS");
    EXPECT_EQ(Log::posixLabel(ESTALE), "ESTALE");
    // On Linux both names stand for the same number, so one label has to serve for the two.
    EXPECT_EQ(Log::posixLabel(EOPNOTSUPP), "ENOTSUP");
    EXPECT_EQ(Log::posixLabel(0), "errno=0");
    EXPECT_EQ(Log::posixLabel(-1), "errno=-1");
    // The value is 2 to the power of 40; narrowed to 32 bits it would become 0 and be logged as a
    // different error.
    EXPECT_EQ(Log::posixCodeLabel(std::int64_t{1} << 40), "errno=1099511627776");
    EXPECT_EQ(Log::cocoaLabel(513), "fileWriteNoPermission");
    // A code without a known name is printed as the bare number, without the "errno=" used for
    // POSIX values.
    EXPECT_EQ(Log::cocoaLabel(999), "999");
}

TEST(AttributeOperationLog, LabelsErrorsByTheirPlatformForm) {
    const std::system_error posix(std::error_code(EROFS, std::generic_category()));
    EXPECT_EQ(Log::nsErrorLabel(posix), "POSIX EROFS");
    EXPECT_EQ(Log::platformForm(posix), (Log::SystemErrorForm{"POSIX", EROFS}));

    const AttributeMetadataReadError read(AttributeMetadataReadError::Case::staleSource, ENOENT);
    // The ENOENT given to the error doesn't reach the label, which uses the error's own type and
    // its code 1. The classified error below is labelled by the POSIX values it carries instead.
    EXPECT_EQ(Log::nsErrorLabel(read), "LQBatchRenameDMG.AttributeMetadataReadError:1");
    const AttributeClassifiedWriteError classified(AttributeTimestampWriteError::Case::permissionDenied, "POSIX", EACCES,
                                                   "EACCES");
    EXPECT_EQ(Log::nsErrorLabel(classified), "POSIX EACCES");

    const AttributePlanningError typed(AttributePlanningError::Case::emptySelection);
    EXPECT_EQ(Log::nsErrorLabel(typed), "LQBatchRename::AttributePlanningError.emptySelection:0");

    // An errno nested inside another error is still found.
    try {
        try {
            // This uses the system category while the error at the top of the test uses the
            // generic one; both must come out as POSIX.
            throw std::system_error(std::error_code(EACCES, std::system_category()));
        } catch (...) {
            // The outer error has no errno, so the label can be found only by following the nested
            // exception.
            std::throw_with_nested(std::runtime_error("context"));
        }
    } catch (...) {
        EXPECT_EQ(Log::nsErrorLabel(std::current_exception()), "POSIX EACCES");
    }
}

TEST(AttributeOperationLog, SummarisesSystemFieldsAndOutcomes) {
    // Without a code there is nothing to report, and the label is dropped; with a code but no
    // label, a dash keeps the three parts in place.
    EXPECT_EQ(Log::systemSummary("POSIX", std::nullopt, "x"), "none");
    EXPECT_EQ(Log::systemSummary("POSIX", 13, std::nullopt), "POSIX/13/-");
    const std::vector<AttributeFieldResult> fields{
        {Kind::creation, AttributeFieldOutcome::success, {}, {}, {}, "verify"},
        {Kind::access, AttributeFieldOutcome::permissionDenied, "POSIX", 13, "EACCES", "write"}};
    // The bracketed system part appears only for the field that has a code.
    EXPECT_EQ(Log::fieldOutcomesSummary(fields), "creation:success,access:permission-denied[POSIX/13/EACCES]");
    EXPECT_EQ(Log::mutationsSummary({{Kind::creation, {}}, {Kind::access, {}}}), "creation,access");
    EXPECT_EQ(Log::mutationsSummary({}), "");
}

TEST(AttributeOperationLog, DescribesSnapshotsCapabilitiesAndDifferences) {
    Infrastructure::VolumeCapabilities volume;
    volume.isReadOnly = false;
    volume.creationTime = CapabilityStatus::supported;
    volume.modificationTime = CapabilityStatus::supported;
    volume.accessTime = CapabilityStatus::unknown;
    EXPECT_EQ(Log::capabilitiesLabel(volume), "rw,birth=supported,mtime=supported,atime=unknown");
    // An unset flag is not taken as writable: the label turns to "ro?" to show that it is unknown.
    volume.isReadOnly.reset();
    EXPECT_EQ(Log::capabilitiesLabel(volume).substr(0, 4), "ro?,");

    const AttributeTimestampSnapshot onlyModification{.modification = AttributeTimestampValue{1, 0}};
    EXPECT_EQ(Log::timestampsSummary(onlyModification), "creation=absent,modification=present,access=absent");
    // Only the kinds with a mutation are listed, so access is missing although the snapshot
    // summary above names it.
    EXPECT_EQ(Log::currentVsTargetSummary(onlyModification, {{Kind::creation, {}}, {Kind::modification, {}}}),
              "creation=absent->present,modification=present->present");

    const AttributeNonTargetMetadata base{1, 2, 3, 4, 5, 6};
    AttributeNonTargetMetadata changed = base;
    EXPECT_EQ(Log::nonTargetDiff(base, changed), "none");
    changed.linkCount = 7;
    EXPECT_EQ(Log::nonTargetDiff(base, changed), "nlink_changed");
    // Size and flags change after the link count, yet the label lists size, flags and then links:
    // its order is fixed.
    changed.byteSize = 0;
    changed.flags = 0;
    EXPECT_EQ(Log::nonTargetDiff(base, changed), "size_changed,flags_changed,nlink_changed");

    // 10 s + 5 ns minus 9 s + 999,999,999 ns is 6 ns, so the seconds must be borrowed from, not
    // compared apart.
    EXPECT_EQ(Log::differenceNanoseconds(AttributeTimestampValue{10, 5}, AttributeTimestampValue{9, 999'999'999}),
              "difference_ns=6 expected_present=true observed_present=true");
    // The true distance doesn't fit into 64 bits, so it stops at the largest value.
    EXPECT_EQ(Log::differenceNanoseconds(AttributeTimestampValue{std::numeric_limits<std::int64_t>::max(), 0},
                                         AttributeTimestampValue{std::numeric_limits<std::int64_t>::min(), 0}),
              "difference_ns=9223372036854775807 expected_present=true observed_present=true");
    // Two absent values count as equal, with difference 0; with just one absent there is no number
    // to give, hence "n/a" below.
    EXPECT_EQ(Log::differenceNanoseconds(std::nullopt, std::nullopt),
              "difference_ns=0 expected_present=false observed_present=false");
    EXPECT_EQ(Log::differenceNanoseconds(std::nullopt, AttributeTimestampValue{}),
              "difference_ns=n/a expected_present=false observed_present=true");
}

TEST(AttributeOperationLog, HashesItemsAndWritesRequestsUpperCase) {
    // These are the first 16 hex digits of the SHA-256 of "abc", so the log line identifies an
    // item without spelling out its ID.
    EXPECT_EQ(Log::itemHash("abc"), "ba7816bf8f01cfea");
    const auto request = BatchRenameCore::UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(request);
    EXPECT_EQ(Log::requestText(*request), "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

} // namespace
} // namespace LQBatchRename
