#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "Infrastructure/FileSystem/NumberedName.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace LQBatchRename::FileProcessingConflictResolutionV1 {

namespace Paths = Infrastructure::ProcessingPaths;

namespace {

// The extension as the rename planners read it: the text after the last ".", unless that dot
// opens the name or ends it.
std::string_view fileProcessingConflictResolutionExtensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

struct NameParts {
    std::string folder;
    std::string stem;
    std::string suffix;
};

NameParts split(const std::string& target, bool isDirectory) {
    const std::string standardized = Paths::standardized(target);
    const std::string name = Paths::lastComponent(standardized);
    const std::string_view extension = isDirectory ? std::string_view{} : fileProcessingConflictResolutionExtensionOf(name);
    if (extension.empty()) return {Paths::parent(standardized), name, {}};
    const std::size_t stemLength = name.size() - extension.size() - 1;
    return {Paths::parent(standardized), name.substr(0, stemLength), name.substr(stemLength)};
}

std::string candidate(const NameParts& parts, std::int64_t ordinal) {
    // The split above is the one numberedName makes: a name without suffix keeps its whole name.
    return Paths::appending(parts.folder, Infrastructure::numberedName(parts.stem + parts.suffix, parts.suffix.empty(), ordinal));
}

// «stem(n)» -> (stem, n) for n written as FreeNameSearch writes it: 1 to 9999, no leading zero.
std::optional<std::pair<std::string, std::int64_t>> splitOrdinal(std::string_view text) {
    if (text.size() < 3 || text.back() != ')') return std::nullopt;
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    if (digits.empty() || digits.size() > 4 || digits.front() == '0') return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return std::pair{std::string(text.substr(0, open)), value};
}

std::optional<std::string> scan(const NameParts& parts, std::int64_t first, std::int64_t& handedOut,
                                const ExistenceCheck& exists, const std::string* own) {
    for (std::int64_t n = first; n <= maximumOrdinal; ++n) {
        std::string path = candidate(parts, n);
        if ((own && path == *own) || !exists(path)) {
            handedOut = n;
            return path;
        }
    }
    handedOut = maximumOrdinal + 1;
    return std::nullopt;
}

bool isPresent(Infrastructure::FileSystemCalling& calls, const std::string& path) {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // Only a definite "not there" frees a name; anything that could not be checked stays taken.
    return errno != ENOENT && errno != ENOTDIR;
}

} // namespace

ExistenceCheck existenceCheck(Infrastructure::FileSystemCalling& calls) {
    return [&calls](const std::string& path) { return isPresent(calls, path); };
}

std::optional<std::string> uniqueTarget(const std::string& target, bool isDirectory, const ExistenceCheck& exists,
                                        const std::string* own) {
    std::int64_t handedOut = 0;
    return scan(split(target, isDirectory), 1, handedOut, exists, own);
}

std::optional<std::string> FreeNameSearch::uniqueTarget(const std::string& target, bool isDirectory,
                                                        const std::string* own) {
    NameParts parts = split(target, isDirectory);
    auto key = std::tuple{parts.folder, parts.stem, parts.suffix};
    const auto known = m_resume.find(key);
    const std::int64_t first = known == m_resume.end() ? 1 : known->second;
    std::int64_t handedOut = first;
    std::optional<std::string> found = scan(parts, first, handedOut, m_exists, own);
    // The name handed out may stay unused (the caller's move failed), so the next search starts
    // at it again rather than after it.
    m_resume.insert_or_assign(std::move(key), handedOut);
    return found;
}

void FreeNameSearch::released(const std::string& path) {
    if (m_resume.empty()) return;
    const std::string standardized = Paths::standardized(path);
    const std::string folder = Paths::parent(standardized);
    const std::string name = Paths::lastComponent(standardized);
    const auto lower = [&](const std::string& stem, const std::string& suffix, std::int64_t ordinal) {
        const auto found = m_resume.find(std::tuple{folder, stem, suffix});
        if (found != m_resume.end() && ordinal < found->second) found->second = ordinal;
    };
    // A freed «stem(n).ext» reopens n for the file names «stem.ext»; a freed «stem(n)» (or
    // «stem(n).ext» read as a whole) for the names searched without a suffix.
    const std::string_view extension = fileProcessingConflictResolutionExtensionOf(name);
    if (!extension.empty()) {
        const std::string_view withoutExtension = std::string_view(name).substr(0, name.size() - extension.size() - 1);
        if (auto parts = splitOrdinal(withoutExtension)) lower(parts->first, "." + std::string(extension), parts->second);
    }
    if (auto parts = splitOrdinal(name)) lower(parts->first, {}, parts->second);
    // A folder that left takes its contents along: what was learnt inside it (or below it) no
    // longer describes the names at those paths.
    for (auto it = m_resume.lower_bound(std::tuple{standardized, std::string(), std::string()});
         it != m_resume.end() && std::get<0>(it->first).starts_with(standardized);) {
        const std::string& folder = std::get<0>(it->first);
        if (folder.size() == standardized.size() || folder[standardized.size()] == '/') {
            it = m_resume.erase(it);
        } else {
            ++it;
        }
    }
}

Decision decide(const std::string& sourceURL, const std::string& targetURL, bool isDirectory,
                Infrastructure::FileProcessingConflictPolicyV1 policy, FreeNameSearch* search,
                const ExistenceCheck& exists, Infrastructure::FileSystemCalling& calls) {
    if (CanonicalFileURLV1::resolve(targetURL, calls) == CanonicalFileURLV1::resolve(sourceURL, calls)) {
        return Decision::noOp();
    }
    if (!exists(targetURL)) return Decision::proceed(targetURL);
    if (policy == Infrastructure::FileProcessingConflictPolicyV1::noOverwrite) return Decision::occupied();
    const std::string own = Paths::standardized(sourceURL);
    std::optional<std::string> free =
        search ? search->uniqueTarget(targetURL, isDirectory, &own) : uniqueTarget(targetURL, isDirectory, exists, &own);
    if (!free) return Decision::noFreeName();
    if (*free == own) return Decision::noOp();
    return Decision::proceed(std::move(*free));
}

} // namespace LQBatchRename::FileProcessingConflictResolutionV1
