#pragma once

#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// One "failure-context" line per failed move or transfer: it describes the source and both
// parent folders by their metadata, never by path or name.
//
// Lines go to one process-wide sink: by default the system log (error level, identity
// "com.qm.lqbatchrename", category "FileTransfer"); tests and the logging composition replace it.
class RenameFailureContextV1 {
public:
    static constexpr std::string_view subsystem = "com.qm.lqbatchrename";
    static constexpr std::string_view category = "FileTransfer";

    using Sink = std::function<void(std::string_view subsystem, std::string_view category, const std::string& line)>;
    // Replaces the sink and answers the previous one; an empty sink restores the default.
    static Sink installSink(Sink sink);

    // Writes "failure-context request=… item=… mode=… stage=… code=… raw_errno=… published=…
    // source={…} source_parent={…} target_parent={…}" to the sink. `source` and `target` are
    // absolute paths; the parents are the paths without their last component.
    static void record(const std::string& source, const std::string& target,
                       const std::optional<BatchRenameCore::UUID>& requestID, const std::optional<std::string>& itemID,
                       std::string_view stage, std::string_view code, std::optional<std::int32_t> rawErrno,
                       std::string_view mode, bool published);

    // The formatted line, without writing it.
    static std::string line(const std::string& source, const std::string& target,
                            const std::optional<BatchRenameCore::UUID>& requestID,
                            const std::optional<std::string>& itemID, std::string_view stage, std::string_view code,
                            std::optional<std::int32_t> rawErrno, std::string_view mode, bool published);

    // "metadata=available device=… user_locked=… system_locked=… readable=… writable=…
    // searchable=… volume_local=… volume_read_only=…" or "metadata=unknown metadata_errno=…".
    // The immutable attribute stands for the user lock, the append-only attribute for the system
    // lock.
    static std::string snapshot(const std::string& path);
    // The first 8 bytes of the SHA-256 of the item identifier, as 16 lower-case hex digits.
    static std::string itemHash(std::string_view itemID);

    RenameFailureContextV1() = delete;
};

} // namespace LQBatchRename::Infrastructure
