#pragma once

// The extraction log channel ("ExtractionOperation"), its opaque labels, the stable codes of
// extraction failures and the messages shown for them.

#include "Features/Extraction/ExtractionDomainV1.h"
#include "Features/Extraction/ExtractionLogSink.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::ExtractionOperationLog {

// The channel: subsystem "com.qm.lqbatchrename", category "ExtractionOperation", writing to the
// process's installed sink (nothing is kept until one is installed).
const ExtractionLogger& logger();
// Replaces the process-wide sink and returns the previous one; null stops all extraction logging.
std::shared_ptr<ExtractionLogSink> installSink(std::shared_ptr<ExtractionLogSink> sink);

// The POSIX errno behind an error (std::system_error of the generic or system category, looked for
// through nested errors), if any.
std::optional<std::int32_t> rawErrno(const std::exception& error);

// Raw values joined with ",": "name,path,creation-time".
std::string fieldsLabel(const std::vector<ExtractionFieldV1>& fields);

// "hash:" + first 8 bytes of SHA-256 of the UTF-8 text in lower-case hex + ":len:" + byte count.
std::string opaqueLabel(std::string_view text);

// The planner's errors by case; any other error by keywords of its lower-cased description
// (what()), else "unclassified-" + its sanitised type name.
std::string stableErrorCode(const std::exception& error);

// The Chinese message shown for a stable code.
std::string userMessage(std::string_view code);

} // namespace LQBatchRename::ExtractionOperationLog
