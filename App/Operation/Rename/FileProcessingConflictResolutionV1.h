#pragma once

#include "Infrastructure/FileSystem/FileProcessingModeV1.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
} // namespace Infrastructure

// The free-name search and the target decision of one move, copy or rename.
namespace FileProcessingConflictResolutionV1 {

// Whether anything is at a path. The default asks the file system without following a symbolic
// link in the last component, so a dangling link occupies its name; an item that cannot be
// checked (no permission to search its folder) counts as present.
// `existenceCheck(calls)` asks through `calls`.
using ExistenceCheck = std::function<bool(const std::string& path)>;
ExistenceCheck existenceCheck(Infrastructure::FileSystemCalling& calls);

// The decision about the target of one item.
struct Decision {
    enum class Kind {
        proceed,    // go ahead with `url`
        noOp,       // the target is the source itself
        occupied,   // something is at the target and the policy forbids another name
        noFreeName, // the policy allows another name but "(1)" to "(9999)" are all taken
    };
    Kind kind = Kind::proceed;
    std::string url; // `proceed` only

    static Decision proceed(std::string url) { return {Kind::proceed, std::move(url)}; }
    static Decision noOp() { return {Kind::noOp, {}}; }
    static Decision occupied() { return {Kind::occupied, {}}; }
    static Decision noFreeName() { return {Kind::noFreeName, {}}; }

    friend bool operator==(const Decision&, const Decision&) = default;
};

inline constexpr std::int64_t maximumOrdinal = 9999;

// The first free name of "stem(n)suffix" for n = 1 ... 9999 in the target's folder, where a file
// «report.txt» has stem «report» and suffix «.txt» («archive.tar.gz»: «archive.tar» + «.gz»), and
// a folder or a name without extension keeps its whole name as stem: «report(1).txt»,
// «photos.2024(1)». No space before the parenthesis. Absent when all 9999 names are taken. The
// answer is a path in the target's (standardised) folder; a folder is not marked by a trailing "/".
std::optional<std::string> uniqueTarget(const std::string& target, bool isDirectory,
                                        const ExistenceCheck& exists, const std::string* own = nullptr);

// The free-name search of one batch. It gives the same answers as uniqueTarget() but remembers,
// per folder and name, the last ordinal it handed out and resumes there, so N items colliding on
// one name cost about 2N checks instead of N²/2. It relies on the names below that ordinal staying
// taken: a caller that frees such a name (by moving an item away from it) reports it through
// released(), which moves the resume point back. Not thread-safe; one per batch.
class FreeNameSearch {
public:
    explicit FreeNameSearch(ExistenceCheck exists) : m_exists(std::move(exists)) {}

    // `own`: the path of the item being moved (standardised); when the search comes to it first,
    // it is the answer (the item may keep its name).
    std::optional<std::string> uniqueTarget(const std::string& target, bool isDirectory, const std::string* own = nullptr);
    // The item at `path` is gone (moved away or removed) during the batch; when it is a folder,
    // so is everything below it.
    void released(const std::string& path);

private:
    // (folder, stem, suffix) -> the first ordinal that may be free.
    std::map<std::tuple<std::string, std::string, std::string>, std::int64_t, std::less<>> m_resume;
    ExistenceCheck m_exists;
};

// The target decision shared by the execution adapters: `noOp` when the canonical target equals
// the canonical source; `proceed` with the target when nothing is at its path; otherwise, under
// `automaticRename`, `proceed` with the next free name (`noFreeName` when none; `noOp` when the
// first free name the search comes to is the source's own: a name resolved by an earlier batch is
// kept, not numbered again) and, under
// `noOverwrite`, `occupied`. `search` (optional) remembers ordinals across the items of a batch.
// `calls` resolves the canonical paths.
Decision decide(const std::string& sourceURL, const std::string& targetURL, bool isDirectory,
                Infrastructure::FileProcessingConflictPolicyV1 policy, FreeNameSearch* search,
                const ExistenceCheck& exists, Infrastructure::FileSystemCalling& calls);

} // namespace FileProcessingConflictResolutionV1

} // namespace LQBatchRename
