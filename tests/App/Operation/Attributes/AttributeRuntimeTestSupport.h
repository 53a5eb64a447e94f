/*
 * Gives the attribute tests a common way to put known timestamps on a file, describe the wanted
 * change as a preview command and read the outcome back. setTimes and timesOf form a pair that
 * acts on the path itself, never on the target of a symbolic link. mutation() builds the entries
 * that attributesCommand() wraps into a command, and decimal() renders a value the way
 * gnuStatTimes() reports it, so the two can be compared as text.
 */
#pragma once

// Real-file helpers of the attribute runtime tests: timestamps read with stat(2), set with
// utimensat(2), the operation spec the workbench sends, and GNU stat as an outside oracle.

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Packages/Support/JSONValue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::AttributeRuntimeTesting {

// Access stands before modification, the order utimensat and the stat format below use as well.
// Equality compares both to the nanosecond.
struct Times {
    AttributeTimestampValue access;
    AttributeTimestampValue modification;
    friend bool operator==(const Times&, const Times&) = default;
};

// A path that lstat cannot read gives a default Times instead of an error, so a missing file shows
// up as a failed comparison.
inline Times timesOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {{st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)},
            {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)}};
}

inline void setTimes(const std::string& path, const Times& times) {
    // The order is fixed by utimensat: element 0 is the access time, element 1 the modification
    // time.
    const timespec values[2] = {{times.access.secondsSince1970, times.access.nanoseconds},
                                {times.modification.secondsSince1970, times.modification.nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), values, AT_SYMLINK_NOFOLLOW);
}

inline BatchRenameCore::JSONValue mutation(std::string_view kind, const AttributeTimestampValue& value) {
    return BatchRenameCore::JSONObject{{"kind", BatchRenameCore::JSONValue(std::string(kind))},
                                       {"seconds", BatchRenameCore::JSONValue(value.secondsSince1970)},
                                       {"nanoseconds", BatchRenameCore::JSONValue(static_cast<std::int64_t>(value.nanoseconds))}};
}

// Each file's name doubles as its item ID, which is why tests look up results by name. The default
// precision is 2,000,000 ns; a test passes 0 to ask for another one, or nullopt to leave the key
// out.
inline AppOperationPreviewCommandV1 attributesCommand(const std::string& folder, const std::vector<std::string>& names,
                                                      BatchRenameCore::JSONArray mutations,
                                                      std::optional<std::int64_t> precision = 2'000'000) {
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::attributes;
    for (const auto& name : names) command.sources.push_back({name, folder + "/" + name, false});
    BatchRenameCore::JSONObject spec{{"mutations", BatchRenameCore::JSONValue(std::move(mutations))},
                                     {"requestedScope", BatchRenameCore::JSONValue("file")}};
    if (precision) spec.emplace("precisionNanoseconds", BatchRenameCore::JSONValue(*precision));
    command.operationSpec = std::move(spec);
    return command;
}

// GNU stat's "%X %Y" with nanoseconds ("%.9X %.9Y"), or empty when it cannot run (a test that
// compares with it states LQ_REQUIRE_TOOL("stat")).
inline std::string gnuStatTimes(const std::string& path) {
    // The quotes keep a path with spaces in one piece, and dropping stat's error text leaves an
    // empty string when it fails.
    const std::string command = "stat -c '%.9X %.9Y' '" + path + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char buffer[128] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string decimal(const AttributeTimestampValue& value) {
    // GNU stat writes the signed decimal value: (-2 s, 500,000,000 ns) is "-1.500000000".
    long long seconds = value.secondsSince1970;
    long long nanoseconds = value.nanoseconds;
    // Taken before seconds is changed, because -1 s becomes 0 below and the sign would be lost.
    const bool negative = seconds < 0;
    if (negative && nanoseconds > 0) {
        seconds += 1;
        nanoseconds = 1'000'000'000 - nanoseconds;
    }
    char buffer[64];
    // Zero carries no sign of its own, so the minus is added by hand: (-1 s, 250,000,000 ns)
    // becomes 0 and 750,000,000 and prints "-0.750000000". Other negative seconds print their own
    // sign.
    std::snprintf(buffer, sizeof buffer, "%s%lld.%09lld", negative && seconds == 0 ? "-" : "", seconds, nanoseconds);
    return buffer;
}

} // namespace LQBatchRename::AttributeRuntimeTesting
