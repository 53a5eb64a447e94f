#pragma once

// The extraction log channel ("ExtractionOperation"), its opaque labels, the stable codes of
// extraction failures and the messages shown for them.

#include "Features/Extraction/ExtractionDomainV1.h"
#include "Packages/Support/Logger.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::ExtractionOperationLog {

inline constexpr std::string_view category = "ExtractionOperation";

// The channel: the application subsystem under `category`, writing to the process's log sink
// (BatchRenameCore::Logger::installSink); nothing is kept until one is installed.
const BatchRenameCore::Logger& logger();

// The POSIX errno behind an error (std::system_error of the generic or system category, looked for
// through nested errors), if any.
std::optional<std::int32_t> rawErrno(const std::exception& error);

// Raw values joined with ",": "name,path,creation-time".
std::string fieldsLabel(const std::vector<ExtractionFieldV1>& fields);

// "hash:" + first 8 bytes of SHA-256 of the UTF-8 text in lower-case hex + ":len:" + byte count.
std::string opaqueLabel(std::string_view text);

// The code named by keywords of the error's lower-cased description (what()): permission / space
// / exist / digest / open / encoder / grant; absent when none matches.
std::optional<std::string> keywordErrorCode(const std::exception& error);

// The planner's errors by case; any other error by keywordErrorCode, else "unclassified-" + its
// sanitised type name.
std::string stableErrorCode(const std::exception& error);

// The Chinese message shown for a stable code; where it names a number of items that the code
// alone does not give, it says "若干" (some).
std::string userMessage(std::string_view code);
// The message shown for an error: the message of its stable code, with the number of items the
// error names in place of "{count}".
std::string userMessage(const std::exception& error);

} // namespace LQBatchRename::ExtractionOperationLog
