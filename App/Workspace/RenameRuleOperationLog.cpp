/*
 * Builds one-line log messages about rename planning, manual name overrides, rule draft changes
 * and blocked previews, and writes them through one shared logger. Each logging function first
 * asks whether its level is enabled, then joins key=value fields and logs at that same level. Item
 * identifiers and name values pass through a hashing label first, while reasons, sources, kinds
 * and tabs are written as given.
 */
#include "App/Workspace/RenameRuleOperationLog.h"

#include "Packages/Support/SHA256.h"

namespace LQBatchRename::RenameRuleOperationLog {

namespace {

// The leading space separates this field from the text before it, so callers append it directly:
// revision 7 gives " stateRevision=7".
std::string revisionField(std::int64_t revision) { return " stateRevision=" + std::to_string(revision); }

} // namespace

// The logger is built on the first call and then shared; C++ makes that initialisation happen once
// even when threads race to it.
const Logger& logger() {
    static const Logger instance{std::string(Logger::applicationSubsystem), std::string(category)};
    return instance;
}

void plannedName(std::string_view itemID, std::string_view objectKind, std::string_view source,
                 std::string_view value) {
    // Leaving here, before any text is built, spares two SHA-256 computations per planned name
    // when debug logging is off.
    if (!logger().isEnabled(LogLevel::debug)) return;
    std::string line = "rename target planned item=" + opaqueLabel(itemID);
    line.append(" object=").append(objectKind).append(" source=").append(source).append(" value=");
    line += opaqueLabel(value);
    logger().log(LogLevel::debug, line);
}

void manualOverrideRejected(std::string_view itemID, std::string_view value, std::string_view reason,
                            std::int64_t revision) {
    if (!logger().isEnabled(LogLevel::error)) return;
    std::string line = "manual name override rejected item=" + opaqueLabel(itemID) + " value=" + opaqueLabel(value);
    line.append(" reason=").append(reason);
    line += revisionField(revision);
    logger().log(LogLevel::error, line);
}

void manualOverrideCommitted(std::string_view itemID, std::string_view value, std::int64_t count,
                             std::int64_t revision) {
    if (!logger().isEnabled(LogLevel::notice)) return;
    const std::string line = "manual name override committed item=" + opaqueLabel(itemID) +
                             " value=" + opaqueLabel(value) + " overrideCount=" + std::to_string(count) +
                             revisionField(revision);
    logger().log(LogLevel::notice, line);
}

void ruleDraftChanged(std::string_view from, std::string_view to, bool valid, std::int64_t manualOverrideCount,
                      std::int64_t revision) {
    if (!logger().isEnabled(LogLevel::notice)) return;
    std::string line = "rule draft changed from=";
    line.append(from).append(" to=").append(to).append(" valid=").append(valid ? "true" : "false");
    line += " manualOverrides=" + std::to_string(manualOverrideCount) + revisionField(revision);
    logger().log(LogLevel::notice, line);
}

void previewBlocked(std::string_view tab, std::int64_t rowCount, std::string_view reason, std::int64_t revision) {
    if (!logger().isEnabled(LogLevel::error)) return;
    std::string line = "rename preview blocked tab=";
    line.append(tab).append(" rows=").append(std::to_string(rowCount)).append(" reason=").append(reason);
    line += revisionField(revision);
    logger().log(LogLevel::error, line);
}

void manualOverridesCleared(std::int64_t count, std::string_view reason, std::int64_t revision) {
    if (!logger().isEnabled(LogLevel::notice)) return;
    std::string line = "manual name overrides cleared count=" + std::to_string(count) + " reason=";
    line.append(reason);
    line += revisionField(revision);
    logger().log(LogLevel::notice, line);
}

// Equal texts get equal labels, so lines about one item can be matched without showing its text.
std::string opaqueLabel(std::string_view text) {
    const BatchRenameCore::SHA256Bytes digest = BatchRenameCore::sha256(text);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string label = "hash:";
    // Eight digest bytes become 16 hex digits, high half first: a byte 0xA7 adds "a", then "7".
    for (std::size_t i = 0; i < 8; ++i) {
        label += kHex[digest[i] >> 4];
        label += kHex[digest[i] & 0x0F];
    }
    // The length counts bytes, not characters: "é" in UTF-8 gives 2, and empty text gives 0.
    label += ":len:" + std::to_string(text.size());
    return label;
}

} // namespace LQBatchRename::RenameRuleOperationLog
