#pragma once

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Infrastructure/FileSystem/VolumeCapabilities.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The levels the attributes family writes at; `standard` is the log's default level (notice).
enum class AttributeLogLevel { debug, standard, error };

// The attributes family's own diagnostic lines and the pure functions that render attribute
// values, capabilities and errors as short ASCII texts for them. Lines never carry a path or a
// name: items appear as itemHash(), requests as upper-case UUID text. All functions are
// thread-safe and never fail.
namespace AttributeOperationLog {

inline constexpr std::string_view category = "AttributeOperation";
// The domain of errors that carry an errno (on Linux: std::system_error of the generic or the
// system category, and the writer's classified errors).
inline constexpr std::string_view posixErrorDomain = "POSIX";

// Lines of the application subsystem under `category`, written to the process's log sink
// (BatchRenameCore::Logger::installSink) at debug, notice (`standard`) and error. Until a sink is
// installed every line is dropped.
bool isEnabled(AttributeLogLevel level);
void write(AttributeLogLevel level, std::string_view message);
// Formats the line only when its level is enabled.
template <class Format>
void log(AttributeLogLevel level, Format&& format) {
    if (isEnabled(level)) write(level, format());
}

// The request as written in these lines: canonical upper-case UUID text.
std::string requestText(const BatchRenameCore::UUID& requestID);

// The first 8 bytes of the SHA-256 of the item ID's UTF-8 bytes, 16 lower-case hex digits (the
// same text the diagnostic receiver writes for the item).
std::string itemHash(std::string_view itemID);

// Kind names joined with ","; values not shown.
std::string mutationsSummary(const std::vector<AttributeTimestampMutation>& mutations);
// "kind:outcome" per result, followed by "[" + systemSummary + "]" when that is not "none";
// joined with ",".
std::string fieldOutcomesSummary(const std::vector<AttributeFieldResult>& fields);
// "none" without domain or code; else "domain/code/label" ("-" for an absent label).
std::string systemSummary(const std::optional<std::string>& domain, const std::optional<std::int64_t>& code,
                          const std::optional<std::string>& label);
// The symbolic name of a Linux errno among EPERM, ENOENT, EIO, EACCES, EBUSY, EINVAL, EROFS,
// EAGAIN, ENOTSUP (= EOPNOTSUPP on Linux), ESTALE; else "errno=" + the number.
std::string posixLabel(std::int32_t errnoValue);
// A POSIX-domain code that may not fit an errno: posixLabel when it fits, else "errno=" + code.
std::string posixCodeLabel(std::int64_t code);
// The names of the file and feature error codes of the desktop framework's error domain (4, 257,
// 260, 513, 642, 3328), else the code in decimal. Nothing on Linux produces that domain; kept for
// codes that arrive from recorded results.
std::string cocoaLabel(std::int64_t code);

// An error in its platform form: a domain and an integer code.
struct SystemErrorForm {
    std::string domain;
    std::int64_t code = 0;
    friend bool operator==(const SystemErrorForm&, const SystemErrorForm&) = default;
};
// std::system_error of the generic or system category: the POSIX domain and the errno (looking
// through nested exceptions, as the diagnostics do). AttributeMetadataReadError and
// AttributeTimestampWriteError: their domain and case position. AttributeClassifiedWriteError:
// its system domain and code. Anything else: the error's C++ type name and code 0.
SystemErrorForm platformForm(const std::exception& error);
SystemErrorForm platformForm(const std::exception_ptr& error);

// "POSIX " + posixLabel for the POSIX domain; "<domain>:<code>" otherwise. Any other typed error
// of this system also shows its case name: "<type>.<case>:0". Errors of the access layer are
// labelled by the application side, which knows their type; here they are typed errors like any
// other.
std::string nsErrorLabel(const std::exception& error);
std::string nsErrorLabel(const std::exception_ptr& error);

// "ro"/"rw"/"ro?" + ",birth=" + creation status + ",mtime=" + … + ",atime=" + ….
std::string capabilitiesLabel(const Infrastructure::VolumeCapabilities& capabilities);
// "creation=present|absent,modification=…,access=…".
std::string timestampsSummary(const AttributeTimestampSnapshot& snapshot);
// Per mutation: "kind=present|absent->present", joined with ",".
std::string currentVsTargetSummary(const AttributeTimestampSnapshot& current,
                                   const std::vector<AttributeTimestampMutation>& mutations);
// "size_changed,mode_changed,uid_changed,gid_changed,flags_changed,nlink_changed" (those that
// differ, in that order) or "none".
std::string nonTargetDiff(const AttributeNonTargetMetadata& expected, const AttributeNonTargetMetadata& observed);
// "difference_ns=<expected − observed> expected_present=… observed_present=…"; n/a when only one
// is present, 0 when neither; 9223372036854775807 when the arithmetic overflows.
std::string differenceNanoseconds(const std::optional<AttributeTimestampValue>& expected,
                                  const std::optional<AttributeTimestampValue>& observed);

} // namespace AttributeOperationLog

} // namespace LQBatchRename
