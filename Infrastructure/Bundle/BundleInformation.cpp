/*
 * Answers configuration values by key from a built-in table and a user's JSON file. The factories
 * use the environment just to settle the file's path, which then stays fixed for the object.
 * `object` alone merges the two sources; `string` narrows its result to text, and `trimmedString`
 * builds on `string`. An unusable file makes lookups fall back to the built-in table without an
 * error, so `checkOverride` repeats the same read and parse to report the reason.
 */
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/TextTrimming.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

constexpr std::string_view kApplicationIdentifier = "com.qm.lqbatchrename";
constexpr std::string_view kFinderExtensionIdentifier = "com.qm.lqbatchrename.findersync";

// The values both programs carry: they must agree on the URL scheme and the app group.
JSONObject sharedBuiltInTable() {
    // The display name and the menu title come from one constant, so the two stay equal unless the
    // override file changes one of them.
    return JSONObject{
        {"LQBatchRenameFinderURLScheme", JSONValue("lqbatchrename")},
        {"LQBatchRenameFinderSettingsAppGroup", JSONValue("com.qm.lqbatchrename.finder")},
        {"CFBundleDisplayName", JSONValue(std::string(BundleInformation::productDisplayName))},
        {"LQBatchRenameFinderMenuTitle", JSONValue(std::string(BundleInformation::productDisplayName))},
    };
}

// With XDG_CONFIG_HOME unset and HOME "/home/u/", the result is
// "/home/u/.config/LQBatchRename/bundle-info.json". If HOME is not absolute either, the root
// folder takes its place, so the path is absolute in every case.
std::string overrideFilePathFor(const BundleInformation::Environment& environment) {
    std::string configHome;
    if (auto value = environment("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') {
        configHome = *value;
    } else {
        std::string home = "/";
        if (auto value = environment("HOME"); value && !value->empty() && value->front() == '/') home = *value;
        if (home.back() != '/') home += '/';
        configHome = home + ".config";
    }
    while (configHome.size() > 1 && configHome.back() == '/') configHome.pop_back();
    // A configuration folder of "/" becomes empty, because the suffix added next brings its own
    // slash.
    if (configHome == "/") configHome.clear();
    return configHome + "/LQBatchRename/bundle-info.json";
}

// The running program's own path (the target of /proc/self/exe), or "" when it cannot be read.
std::string ownExecutablePath(FileSystemCalling& calls) {
    char buffer[PATH_MAX + 1];
    const ssize_t length = calls.readLinkAt(AT_FDCWD, "/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating null and cuts a long target without an error, so a completely
    // filled buffer counts as unreadable and the string is built from the length.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The override file's object: empty when the file is missing, is not the user's own private
// regular file (it can name the update key and the service's address), is larger than the bound
// or does not hold a JSON object.
JSONObject readOverride(const std::string& path, FileSystemCalling& calls) {
    if (path.empty()) return {};
    const BoundedFileRead file =
        readPrivateRegularFile(calls, AT_FDCWD, path, BundleInformation::maximumOverrideBytes, ::geteuid());
    if (!file.isComplete()) return {};
    try {
        // The limits match those in `checkOverride`; if they differed, a file could be reported as
        // loaded while lookups ignore it.
        JSONValue document = BatchRenameCore::parseJSON(file.bytes, {BundleInformation::maximumOverrideBytes, 32});
        // `document` is local to this call, so its object can be moved out instead of copied.
        if (document.isObject()) return std::move(document.asObject());
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

// The calls object is kept as a pointer and not owned, so it must outlive this object and its
// copies.
BundleInformation::BundleInformation(std::string identifier, std::string executablePath, JSONObject builtIn,
                                     std::string overrideFilePath, FileSystemCalling& calls)
    : m_identifier(std::move(identifier)), m_executablePath(std::move(executablePath)), m_builtIn(std::move(builtIn)),
      m_overrideFilePath(std::move(overrideFilePath)), m_calls(&calls) {}

BundleInformation BundleInformation::application(const Environment& environment, FileSystemCalling& calls) {
    return BundleInformation(std::string(kApplicationIdentifier), ownExecutablePath(calls), sharedBuiltInTable(),
                             overrideFilePathFor(environment), calls);
}

BundleInformation BundleInformation::application(FileSystemCalling& calls) {
    return application(processEnvironment, calls);
}

BundleInformation BundleInformation::finderExtension(const Environment& environment, FileSystemCalling& calls) {
    return BundleInformation(std::string(kFinderExtensionIdentifier), ownExecutablePath(calls), sharedBuiltInTable(),
                             overrideFilePathFor(environment), calls);
}

BundleInformation BundleInformation::finderExtension(FileSystemCalling& calls) {
    return finderExtension(processEnvironment, calls);
}


// Nothing is remembered from earlier lookups: the answer describes the file as it is at this call,
// and a later lookup may find it changed.
BundleInformation::OverrideCheck BundleInformation::checkOverride() const {
    using Outcome = OverrideCheck::Outcome;
    using Refusal = BoundedFileRead::Refusal;
    // An empty path means that no override file is configured, which is reported as `missing`, the
    // default outcome.
    if (m_overrideFilePath.empty()) return {};
    const BoundedFileRead file =
        readPrivateRegularFile(*m_calls, AT_FDCWD, m_overrideFilePath, maximumOverrideBytes, ::geteuid());
    switch (file.status) {
    case BoundedFileRead::Status::missing: return {};
    case BoundedFileRead::Status::failed: return {Outcome::unreadable, {}};
    case BoundedFileRead::Status::refused: {
        // The last branch takes every refusal not named above it, so a newly added kind would be
        // reported as "not-a-regular-file" until it gets its own branch.
        const char* code = file.refusal == Refusal::symbolicLink      ? "symbolic-link"
                           : file.refusal == Refusal::otherOwner      ? "other-owner"
                           : file.refusal == Refusal::openPermissions ? "open-permissions"
                           : file.refusal == Refusal::tooLarge        ? "too-large"
                                                                      : "not-a-regular-file";
        return {Outcome::refused, code};
    }
    case BoundedFileRead::Status::complete: break;
    }
    try {
        // Valid JSON of another kind, such as an array, falls through to `malformed` just like
        // text that makes the parser throw.
        if (BatchRenameCore::parseJSON(file.bytes, {maximumOverrideBytes, 32}).isObject()) return {Outcome::loaded, {}};
    } catch (const std::exception&) {
    }
    return {Outcome::malformed, {}};
}

// A key in the file hides the built-in value whatever its type. If the file sets
// "CFBundleDisplayName" to 5, `string` gives nothing and `trimmedString` gives its fallback;
// neither returns to the built-in name.
std::optional<JSONValue> BundleInformation::object(std::string_view key) const {
    JSONObject overrides = readOverride(m_overrideFilePath, *m_calls);
    // `overrides` is a fresh copy, so its value can be moved out; the built-in value below is
    // copied because the table must serve later lookups.
    if (auto it = overrides.find(key); it != overrides.end()) return std::move(it->second);
    if (auto it = m_builtIn.find(key); it != m_builtIn.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> BundleInformation::string(std::string_view key) const {
    std::optional<JSONValue> value = object(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

std::string BundleInformation::trimmedString(std::string_view key, std::string_view fallback) const {
    const std::optional<std::string> value = string(key);
    if (!value) return std::string(fallback);
    // The view points into `value`, so it is copied into a new string before `value` goes away. An
    // override of only spaces leads to `fallback`, not to the built-in text.
    const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(*value);
    if (trimmed.empty()) return std::string(fallback);
    return std::string(trimmed);
}

} // namespace LQBatchRename::Infrastructure
