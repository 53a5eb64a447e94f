#pragma once

#include "Packages/Support/Logger.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

struct CreationPlanErrorV1;

// The levels of a creation log line: the system log's levels.
using CreationLogLevelV1 = BatchRenameCore::LogLevel;

// The log channel of batch creation, and the one place where creation turns values and errors
// into log text and diagnostic codes without leaking names or paths. Every function is pure
// (apart from the log's installed sink) and safe from any thread.
namespace CreationOperationLog {

inline constexpr std::string_view category = "CreationOperation";

// The creation channel: the application subsystem under `category`, writing to the process's log
// sink (BatchRenameCore::Logger::installSink). Until one is installed every level is disabled and
// lines are dropped. Created once, on first use.
const BatchRenameCore::Logger& logger();

// "hash:" + first 8 bytes of SHA-256 of the UTF-8 bytes as 16 lower-case hex + ":len:" + byte
// count. «abc» -> «hash:ba7816bf8f01cfea:len:3».
std::string opaqueLabel(std::string_view text);

// "CreationPlan.<case>" with the opaque label of the carried identifier where the case shows it.
std::string planErrorLabel(const CreationPlanErrorV1& error);

// Labels of the system's own file-access, effect and draft errors; absent for any other error:
// FileAccessError -> "FileAccess.<case>", CreationEffectErrorV1 -> its case name,
// CreationDraftErrorV1 -> "CreationDraft.<case>".
std::optional<std::string> classifiedProductError(const std::exception& error);

// "EPERM", "ENOENT", "EIO", "EACCES", "EBUSY", "EEXIST", "ENOTDIR", "EINVAL", "ENOSPC", "EROFS",
// "EAGAIN", "EDQUOT" for those errno values (as this platform numbers them); "errno=<n>" else.
std::string posixLabel(std::int32_t code);
// Names of the file error codes 513, 640, 642, 516, 4, 257 and 260 ("fileWriteNoPermission",
// ...); any other code in decimal. No error on this platform is in that domain; the function
// serves callers that hold such a code.
std::string cocoaLabel(std::int64_t code);

// The label of any error, first rule that applies: a CreationPlanErrorV1's plan error label; a
// classified product error; "POSIX <posixLabel>" for a std::system_error of the generic or the
// system category; otherwise "<Type> <Qualified.Type>:<code>", where <code> is the case name
// (what()) of the system's own LQError types, the value of a std::system_error of another
// category (whose category name is then the domain), and 0 for anything else (its what() may
// hold paths, so it is never written).
std::string nsErrorLabel(const std::exception& error);
// For catch (...): the label of the exception in flight; "unknown unknown:0" when it is not a
// std::exception.
std::string nsErrorLabel(const std::exception_ptr& error);

// The kebab-case diagnostic code of an error: the first row of the fixed table of contained
// texts that matches the lower-cased nsErrorLabel, else "unclassified-failure". The errno names
// of the table ("eacces", "eperm", "enospc", "edquot") count only as whole words, so that
// "FileAccess.…" labels are not read as "eacces".
std::string stableErrorCode(const std::exception& error);
std::string stableErrorCode(const std::exception_ptr& error);
// The table applied to a label directly.
std::string stableErrorCodeForLabel(std::string_view label);

// The POSIX errno of an error when it is a std::system_error of the generic or system category.
std::optional<std::int32_t> posixCode(const std::exception& error);

} // namespace CreationOperationLog

} // namespace LQBatchRename
