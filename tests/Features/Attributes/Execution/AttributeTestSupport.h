#pragma once

// Shared pieces of the attribute executor tests: plans made from real files, ports that count
// their calls and can be told to misbehave, recorders for diagnostics and log lines, and GNU
// stat as an outside witness of what the disk holds.

#include "support/RealFileSystemFixtures.h"

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributePlanBuilder.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeMetadataReader.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename {
// Readable values in test failures.
inline void PrintTo(const AttributeTimestampValue& value, std::ostream* out) {
    *out << value.secondsSince1970 << "s+" << value.nanoseconds << "ns";
}
} // namespace LQBatchRename

namespace LQBatchRename::Infrastructure::Testing {

inline AttributeTimestampValue ts(std::int64_t seconds, std::int32_t nanoseconds = 0) {
    return AttributeTimestampValue{seconds, nanoseconds};
}
inline AttributeTimestampMutation mutation(AttributeTimestampKind kind, AttributeTimestampValue value) {
    return AttributeTimestampMutation{kind, value};
}

// The item at `path` as the access layer would hand it over: its identity read now.
inline AuthorizedFileResource resourceAt(const std::string& path,
                                         const BatchRenameCore::UUID& grantID = BatchRenameCore::UUID::random()) {
    return AuthorizedFileResource{grantID, path, LinuxFileIdentityReader().identity(path)};
}

// The item at `path` as the access layer hands it over when its check kept the item it opened:
// `opened` stands for the access, which holds that item while it lasts.
struct OpenedResource {
    std::shared_ptr<const OpenedFileItem> opened;
    AuthorizedFileResource resource;
};
inline OpenedResource openedResourceAt(const std::string& path) {
    auto opened = std::make_shared<const OpenedFileItem>(LinuxFileIdentityReader().openedIdentity(path));
    AuthorizedFileResource resource{BatchRenameCore::UUID::random(), path, opened->identity, opened};
    return {std::move(opened), std::move(resource)};
}

// One reading or one write on its own: the item is held for that call only.
inline AttributeObservedState readOnce(const AttributeMetadataReading& reader, const AuthorizedFileResource& resource) {
    AttributeHeldItem item(resource);
    return reader.read(item);
}
inline void writeOnce(const AttributeTimestampWriting& writer, const AttributeTimestampMutation& mutation,
                      const AuthorizedFileResource& resource) {
    AttributeHeldItem item(resource);
    writer.write(mutation, item);
}

// A plan over real items, observed now through the Linux reader and probe, as a preview makes it.
inline AttributePlan planFor(const std::vector<AuthorizedFileResource>& resources,
                             std::vector<AttributeTimestampMutation> mutations,
                             std::int64_t toleranceNanoseconds = 2'000'000) {
    AttributePlanCommand command;
    command.requestID = BatchRenameCore::UUID::random();
    command.mutations = std::move(mutations);
    command.precision = AttributePrecisionPolicy{toleranceNanoseconds};
    const LinuxAttributeMetadataReader reader{std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()};
    const LinuxVolumeCapabilityProbe probe;
    int index = 0;
    for (const AuthorizedFileResource& resource : resources) {
        AttributePlanningItem item;
        item.itemID = "item-" + std::to_string(index++);
        item.grantID = resource.grantID;
        item.expectedIdentity = resource.identity;
        item.expectedMetadata = readOnce(reader, resource).metadata;
        item.volumeCapabilities = probe.capabilities(resource);
        command.items.push_back(std::move(item));
    }
    return AttributePlanBuilder::makePlan(command);
}

inline AttributeExecutionContext contextFor(const AttributePlan& plan,
                                            AttributeRequestedScope scope = AttributeRequestedScope::file) {
    AttributeExecutionContext context;
    context.requestID = plan.requestID;
    context.requestedScope = scope;
    context.attemptID = plan.requestID;
    return context;
}

// The times of `path` (the object itself, never a link's target) straight from the kernel.
struct DiskTimes {
    AttributeTimestampValue access, modification;
    std::optional<AttributeTimestampValue> birth;
};
inline DiskTimes diskTimes(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        throw std::system_error(errno, std::system_category(), "statx");
    }
    DiskTimes times{ts(sx.stx_atime.tv_sec, static_cast<std::int32_t>(sx.stx_atime.tv_nsec)),
                    ts(sx.stx_mtime.tv_sec, static_cast<std::int32_t>(sx.stx_mtime.tv_nsec)), std::nullopt};
    if (sx.stx_mask & STATX_BTIME) times.birth = ts(sx.stx_btime.tv_sec, static_cast<std::int32_t>(sx.stx_btime.tv_nsec));
    return times;
}
inline void setDiskTimes(const std::string& path, AttributeTimestampValue access, AttributeTimestampValue modification) {
    const struct timespec times[2] = {{static_cast<time_t>(access.secondsSince1970), access.nanoseconds},
                                      {static_cast<time_t>(modification.secondsSince1970), modification.nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::system_error(errno, std::system_category(), "utimensat");
    }
}

// GNU stat's account of an item: "%X %Y %W" (whole seconds; %W is 0 when the birth time is
// unknown) and "%.9X %.9Y" (to the nanosecond, as a decimal that may be negative).
struct GnuStat {
    std::int64_t accessSeconds = 0, modificationSeconds = 0, birthSeconds = 0;
    AttributeTimestampValue access, modification;
};
// "-315619199.876543211" -> (-315619200 s, 123456789 ns).
inline AttributeTimestampValue parseDecimalTime(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const auto dot = digits.find('.');
    std::int64_t whole = std::stoll(digits.substr(0, dot));
    std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    fraction.resize(9, '0');
    std::int64_t nanos = std::stoll(fraction);
    if (!negative) return ts(whole, static_cast<std::int32_t>(nanos));
    if (nanos == 0) return ts(-whole, 0);
    return ts(-whole - 1, static_cast<std::int32_t>(1'000'000'000 - nanos));
}
inline std::optional<GnuStat> gnuStat(const std::string& path) {
    if (!haveProgram("stat")) return std::nullopt;
    const std::string command = "stat -c '%X %Y %W %.9X %.9Y' '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char buffer[512] = {};
    const std::size_t size = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    if (::pclose(pipe) != 0 || size == 0) return std::nullopt;
    std::istringstream in(std::string(buffer, size));
    GnuStat out;
    std::string access, modification;
    if (!(in >> out.accessSeconds >> out.modificationSeconds >> out.birthSeconds >> access >> modification)) {
        return std::nullopt;
    }
    out.access = parseDecimalTime(access);
    out.modification = parseDecimalTime(modification);
    return out;
}

// Keeps every event the executor emits.
struct DiagnosticsRecorder {
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    BatchRenameCore::RenameDiagnosticsV1 diagnostics{receiver};

    std::vector<BatchRenameCore::RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
    // "stage[:field][:outcome][:code]" per event, for comparing whole sequences.
    std::vector<std::string> trace() const {
        std::vector<std::string> out;
        for (const auto& event : events()) {
            std::string line(BatchRenameCore::rawValue(event.stage()));
            if (event.attributeField()) line += ":" + std::string(BatchRenameCore::rawValue(*event.attributeField()));
            if (event.outcome()) line += ":" + std::string(BatchRenameCore::rawValue(*event.outcome()));
            if (event.errorCode()) line += ":" + event.errorCode()->rawValue();
            out.push_back(line);
        }
        return out;
    }
};

// Keeps every attribute log line while installed.
class RecordingAttributeLog final : public BatchRenameCore::LogSink {
public:
    bool isEnabled(std::string_view, std::string_view, BatchRenameCore::LogLevel) const override { return true; }
    void write(std::string_view, std::string_view, BatchRenameCore::LogLevel level, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(level, std::string(message));
    }
    std::vector<std::string> lines() const {
        std::scoped_lock lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& entry : m_lines) out.push_back(entry.second);
        return out;
    }
    bool contains(std::string_view fragment) const {
        for (const std::string& line : lines()) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<BatchRenameCore::LogLevel, std::string>> m_lines;
};

// Installs a recording log for one scope and puts the previous sink back afterwards.
class ScopedAttributeLog {
public:
    ScopedAttributeLog() : m_log(std::make_shared<RecordingAttributeLog>()) {
        m_previous = BatchRenameCore::Logger::installSink(m_log);
    }
    ~ScopedAttributeLog() { BatchRenameCore::Logger::installSink(m_previous); }
    ScopedAttributeLog(const ScopedAttributeLog&) = delete;
    ScopedAttributeLog& operator=(const ScopedAttributeLog&) = delete;
    const RecordingAttributeLog& operator*() const { return *m_log; }
    const RecordingAttributeLog* operator->() const { return m_log.get(); }

private:
    std::shared_ptr<RecordingAttributeLog> m_log;
    std::shared_ptr<BatchRenameCore::LogSink> m_previous;
};

// The Linux reader, counting its calls; `before(n)` runs just before call n (from 0), to stage a
// change of the disk between two readings; `failAt(n, error)` throws instead of reading.
class ScriptedMetadataReader final : public AttributeMetadataReading {
public:
    std::function<void(int call)> before;
    std::function<void(int call)> failing; // throws to fail the call

    AttributeObservedState read(AttributeHeldItem& item) const override {
        const int call = m_calls++;
        if (before) before(call);
        if (failing) failing(call);
        return m_real.read(item);
    }
    int calls() const { return m_calls; }

private:
    LinuxAttributeMetadataReader m_real{std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()};
    mutable std::atomic<int> m_calls{0};
};

// The Linux writer, counting its calls; `instead` replaces a write (it may call `real`).
class ScriptedTimestampWriter final : public AttributeTimestampWriting {
public:
    using Write =
        std::function<void(const AttributeTimestampMutation&, AttributeHeldItem&, const AttributeTimestampWriting& real)>;
    Write instead;

    void write(const AttributeTimestampMutation& m, AttributeHeldItem& item) const override {
        ++m_calls;
        if (instead) instead(m, item, m_real);
        else m_real.write(m, item);
    }
    int calls() const { return m_calls; }
    const AttributeTimestampWriting& real() const { return m_real; }

private:
    LinuxAttributeTimestampWriter m_real{LinuxFileSystemCalls::shared()};
    mutable std::atomic<int> m_calls{0};
};

// The Linux probe, counting its calls; can answer another record or fail with an errno.
class ScriptedCapabilityProbe final : public VolumeCapabilityProbing {
public:
    std::function<void(VolumeCapabilities&)> alter;
    int failWith = 0;

    VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const override {
        ++m_calls;
        if (failWith != 0) throw std::system_error(failWith, std::system_category(), "probe");
        VolumeCapabilities answer = m_real.capabilities(resource);
        if (alter) alter(answer);
        return answer;
    }
    int calls() const { return m_calls; }

private:
    LinuxVolumeCapabilityProbe m_real;
    mutable std::atomic<int> m_calls{0};
};

} // namespace LQBatchRename::Infrastructure::Testing
