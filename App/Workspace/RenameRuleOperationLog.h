#pragma once

#include "App/Workspace/Logger.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace LQBatchRename {

// Diagnostic lines of the rename workbench, category "RenameRuleOperation": the names the
// planners chose, manual name edits, rule draft changes, refused previews, cleared manual names.
// Item identifiers and names never reach the log as text, only as opaqueLabel(); kinds, sources,
// reasons, tab names and counts are written as they are. Each function formats its line only when
// the log takes its level at that moment. Safe from any thread.
namespace RenameRuleOperationLog {

inline constexpr std::string_view category = "RenameRuleOperation";

// Created once, on first use.
const Logger& logger();

// debug: "rename target planned item=… object=… source=… value=…". `objectKind` is "file" or
// "directory"; `source` "explicit" or "pipeline"; `value` the chosen name.
void plannedName(std::string_view itemID, std::string_view objectKind, std::string_view source,
                 std::string_view value);
// error: "manual name override rejected item=… value=… reason=… stateRevision=…"
void manualOverrideRejected(std::string_view itemID, std::string_view value, std::string_view reason,
                            std::int64_t revision);
// notice: "manual name override committed item=… value=… overrideCount=… stateRevision=…"
void manualOverrideCommitted(std::string_view itemID, std::string_view value, std::int64_t count,
                             std::int64_t revision);
// notice: "rule draft changed from=… to=… valid=true|false manualOverrides=… stateRevision=…"
void ruleDraftChanged(std::string_view from, std::string_view to, bool valid, std::int64_t manualOverrideCount,
                      std::int64_t revision);
// error: "rename preview blocked tab=… rows=… reason=… stateRevision=…"
void previewBlocked(std::string_view tab, std::int64_t rowCount, std::string_view reason, std::int64_t revision);
// notice: "manual name overrides cleared count=… reason=… stateRevision=…"
void manualOverridesCleared(std::int64_t count, std::string_view reason, std::int64_t revision);

// "hash:" + the first 8 bytes of SHA-256 of the UTF-8 bytes as 16 lower-case hex digits +
// ":len:" + the number of UTF-8 bytes. «abc» -> «hash:ba7816bf8f01cfea:len:3».
std::string opaqueLabel(std::string_view text);

} // namespace RenameRuleOperationLog

} // namespace LQBatchRename
