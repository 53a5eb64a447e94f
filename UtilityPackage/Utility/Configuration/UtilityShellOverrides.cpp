#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/ProcessEnvironment.h"
#include "Packages/Support/TextTrimming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Utility {

using LQBatchRename::Infrastructure::FileSystemCalling;

namespace {

std::optional<std::string> absoluteFolder(const UtilityShellOverrides::Environment& environment, std::string_view name) {
    auto value = environment(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    while (value->size() > 1 && value->back() == '/') value->pop_back();
    if (*value == "/") value->clear();
    return value;
}

} // namespace

std::optional<std::string> UtilityShellOverrides::defaultPath(const Environment& environment) {
    if (auto configHome = absoluteFolder(environment, "XDG_CONFIG_HOME")) return *configHome + "/LQBatchRename/shell.json";
    if (auto home = absoluteFolder(environment, "HOME")) return *home + "/.config/LQBatchRename/shell.json";
    return std::nullopt;
}

UtilityShellOverrides UtilityShellOverrides::read(const std::string& path, uid_t expectedOwner, FileSystemCalling& calls) {
    UtilityShellOverrides result;
    result.m_path = path;
    // It may hold the signing keys: only the user's own file that nobody else can read or change.
    using LQBatchRename::Infrastructure::BoundedFileRead;
    const auto bytes = LQBatchRename::Infrastructure::readPrivateRegularFile(calls, AT_FDCWD, path, maximumBytes, expectedOwner);
    switch (bytes.status) {
    case BoundedFileRead::Status::complete: break;
    case BoundedFileRead::Status::missing: result.m_outcome = Outcome::missing; return result;
    case BoundedFileRead::Status::failed: result.m_outcome = Outcome::unreadable; return result;
    case BoundedFileRead::Status::refused:
        result.m_outcome = Outcome::refused;
        switch (bytes.refusal) {
        case BoundedFileRead::Refusal::symbolicLink: result.m_refusal = symbolicLink; break;
        case BoundedFileRead::Refusal::notARegularFile: result.m_refusal = notARegularFile; break;
        case BoundedFileRead::Refusal::otherOwner: result.m_refusal = otherOwner; break;
        case BoundedFileRead::Refusal::openPermissions: result.m_refusal = openPermissions; break;
        case BoundedFileRead::Refusal::tooLarge:
        case BoundedFileRead::Refusal::none: result.m_refusal = tooLarge; break;
        }
        return result;
    }
    BatchRenameCore::JSONValue document;
    try {
        document = BatchRenameCore::parseJSON(bytes.bytes, {.maxBytes = maximumBytes, .maxDepth = 2});
    } catch (const BatchRenameCore::LQError&) {
        result.m_outcome = Outcome::malformed;
        return result;
    }
    const auto* members = document.ifObject();
    if (members == nullptr) {
        result.m_outcome = Outcome::malformed;
        return result;
    }
    std::map<std::string, std::string, std::less<>> values;
    for (const auto& [key, value] : *members) {
        const std::string* text = value.ifString();
        if (text == nullptr) {
            result.m_outcome = Outcome::malformed;
            return result;
        }
        const std::string_view trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*text);
        // Empty, or a build-setting reference that was never filled in: the built-in value holds.
        if (trimmed.empty() || trimmed.find("$(") != std::string_view::npos) continue;
        values.emplace(key, std::string(trimmed));
    }
    result.m_outcome = Outcome::loaded;
    result.m_values = std::move(values);
    return result;
}

UtilityShellOverrides UtilityShellOverrides::readDefault(LQBatchRename::Infrastructure::FileSystemCalling& calls) {
    const auto path = defaultPath(LQBatchRename::Infrastructure::processEnvironment);
    if (!path) return {};
    return read(*path, geteuid(), calls);
}

std::optional<std::string> UtilityShellOverrides::value(std::string_view key) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

std::string UtilityShellOverrides::value(std::string_view key, std::string_view fallback) const {
    auto found = value(key);
    return found ? std::move(*found) : std::string(fallback);
}

} // namespace Utility
