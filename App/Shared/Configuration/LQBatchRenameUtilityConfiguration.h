#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
class FileSystemCalling;
}
namespace Utility {
class UtilityShellOverrides;
}

namespace LQBatchRename {

// The application's shell configuration: built-in defaults that the program's own information
// table (BundleInformation: the built-in table and the user's bundle-info.json) and the user's
// shell.json may override key by key.
//
// A key's value is taken from shell.json when it holds the key, else from the information table;
// a value is trimmed of white space and line breaks at both ends, and counts as absent when it is
// empty or still holds "$(" (a build-setting reference nobody filled in). The signing keys are
// read from shell.json only: that file is refused unless it is the user's own and private (0600),
// which the information table's file is not required to be. The display name is read from
// "CFBundleName", else "CFBundleDisplayName" (there is no localised table on Linux: both readers of
// the information table answer alike).
//
// Beside the overridable pages, the client service's addresses may be overridden too
// ("UtilityBaseURL", "UtilityLogsURL", "UtilityWSSURL", "UtilityTRAdviceURL"): by default they all
// name the embedded service (Utility::kEmbeddedClientServiceBaseURL), so a fresh machine runs
// offline; a real address turns the HTTP client on.
struct LQBatchRenameUtilityConfiguration {
    enum class Channel { dmg, appStore };

    LQBatchRenameUtilityConfiguration() = delete;

    // The information-table keys read here.
    static constexpr std::string_view homepageURLKey = "UtilityHomepageURL";
    static constexpr std::string_view productURLKey = "UtilityProductURL";
    static constexpr std::string_view supportURLKey = "UtilitySupportURL";
    static constexpr std::string_view baseURLKey = "UtilityBaseURL";
    static constexpr std::string_view logsURLKey = "UtilityLogsURL";
    static constexpr std::string_view wssURLKey = "UtilityWSSURL";
    static constexpr std::string_view trAdviceURLKey = "UtilityTRAdviceURL";
    static constexpr std::string_view wcKeyKey = "UtilityWCKey";
    static constexpr std::string_view wssKeyKey = "UtilityWSSKey";
    static constexpr std::string_view appStoreAppIDKey = "UtilityAppStoreAppID";

    // The log line's start for an overridden address that does not parse; the text follows it.
    static constexpr std::string_view invalidURLMessage = "Invalid LQBatchRename Utility URL: ";

    // An address that does not parse as a URL, which start-up cannot go on with: the key, the text
    // and the file that gave it (shell.json or bundle-info.json; empty when neither did). what() is
    // invalidURLMessage and the text.
    class InvalidAddress : public std::runtime_error {
    public:
        InvalidAddress(std::string key, std::string text, std::string file);
        const std::string& key() const { return m_key; }
        const std::string& text() const { return m_text; }
        const std::string& file() const { return m_file; }
        // What the user is told: which value of which file is wrong, and what to put there instead.
        std::string userMessage() const;

    private:
        std::string m_key;
        std::string m_text;
        std::string m_file;
    };

    // Pure but for reading `bundle`. Throws InvalidAddress for an address that does not parse.
    static Utility::UtilityConfiguration make(Channel channel, const Infrastructure::BundleInformation& bundle,
                                              const Utility::UtilityShellOverrides& overrides);
    // The application's bundle and the user's shell.json, read through `calls` (throws
    // InvalidAddress as the other make() does). When shell.json was
    // there but ignored, the reason is logged and, given `ignoredNotice`, its text for the user is
    // put there.
    static Utility::UtilityConfiguration make(Channel channel, Infrastructure::FileSystemCalling& calls,
                                              std::optional<std::string>* ignoredNotice = nullptr);

    // What the user is told when shell.json was there but ignored (its permissions, owner, type,
    // size or contents): what was wrong and how to put it right. Nothing when it was read or absent.
    static std::optional<std::string> ignoredOverridesNotice(const Utility::UtilityShellOverrides& overrides);
    // The same for the bundle's override file (bundle-info.json).
    static std::optional<std::string> ignoredBundleInformationNotice(const Infrastructure::BundleInformation& bundle);

    // The value a key of the information table contributes: trimmed; absent when it is empty or
    // holds "$(".
    static std::optional<std::string> normalizedInfoValue(std::optional<std::string> value);

    // The program's own version, stamped by the build (-DLQ_APP_VERSION=…): the marketing version,
    // never taken from the user's files, so an installed update and the program that shipped each
    // report their own.
    static std::string builtVersion();
};

} // namespace LQBatchRename
