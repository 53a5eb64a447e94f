// The user's shell configuration files: shell.json (the private overrides, signing keys included)
// and bundle-info.json (the information table's overrides), read the way start-up reads them, and
// the configuration made from both with its check of every overridden address. The input is
// shell.json, then kSeparator, then bundle-info.json (no separator: bundle-info.json is absent).
//
// Beyond "no crash": an accepted override is trimmed and holds no "$("; a configuration whose
// addresses all parse takes each address from shell.json first, then bundle-info.json; the signing
// keys never come from bundle-info.json.

#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "FuzzSupport.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

using namespace LQBatchRename;
using Configuration = LQBatchRename::LQBatchRenameUtilityConfiguration;

namespace {

constexpr std::string_view kSeparator = "\n--bundle-info.json--\n";

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

Infrastructure::FileSystemCalling& calls() { return Infrastructure::LinuxFileSystemCalls::shared(); }

// The address keys with the value make() falls back to.
const std::array<std::pair<std::string_view, std::string_view>, 4> kServiceAddressKeys{{
    {Configuration::baseURLKey, Utility::kEmbeddedClientServiceBaseURL},
    {Configuration::logsURLKey, Utility::kEmbeddedClientServiceBaseURL},
    {Configuration::wssURLKey, Utility::kEmbeddedClientServiceBaseURL},
    {Configuration::trAdviceURLKey, Utility::kEmbeddedClientServiceBaseURL},
}};
const std::array<std::string_view, 3> kPageAddressKeys{Configuration::homepageURLKey, Configuration::productURLKey,
                                                       Configuration::supportURLKey};

// The value a key takes: shell.json first, then the information table.
std::optional<std::string> effective(std::string_view key, const Utility::UtilityShellOverrides& overrides,
                                     const Infrastructure::BundleInformation& bundle) {
    if (auto value = overrides.value(key)) return value;
    return Configuration::normalizedInfoValue(bundle.string(key));
}

bool parses(const std::optional<std::string>& value) { return !value || Utility::UtilityURL::parse(*value).has_value(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = LQFuzz::bytesOf(data, size);
    const std::size_t split = input.find(kSeparator);
    folder().clear();
    const auto shellFile = folder().write("shell.json", input.substr(0, split));
    ::chmod(shellFile.c_str(), 0600);
    std::string bundleFile = (folder().path() / "bundle-info.json").string();
    if (split != std::string_view::npos) folder().write("bundle-info.json", input.substr(split + kSeparator.size()));

    const auto overrides = Utility::UtilityShellOverrides::read(shellFile.string(), ::geteuid(), calls());
    using Outcome = Utility::UtilityShellOverrides::Outcome;
    if (std::min(split, input.size()) > Utility::UtilityShellOverrides::maximumBytes)
        LQFuzz::require(overrides.outcome() == Outcome::refused, "an oversized shell.json was read");
    else
        LQFuzz::require(overrides.outcome() == Outcome::loaded || overrides.outcome() == Outcome::malformed,
                        "the user's own private shell.json was not read");
    if (overrides.outcome() != Outcome::loaded)
        LQFuzz::require(overrides.values().empty(), "a malformed shell.json left values behind");
    for (const auto& [key, value] : overrides.values()) {
        LQFuzz::require(!value.empty() && value.find("$(") == std::string::npos, "an absent override was kept");
        LQFuzz::require(Configuration::normalizedInfoValue(value) == value, "an override was not trimmed");
    }

    const Infrastructure::BundleInformation bundle("com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {}, bundleFile,
                                                   calls());
    const Infrastructure::BundleInformation builtInOnly("com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                                        (folder().path() / "absent.json").string(), calls());

    // An address that does not parse ends start-up on purpose; make() runs only when all parse.
    bool allParse = true;
    for (const auto& [key, fallback] : kServiceAddressKeys) allParse = allParse && parses(effective(key, overrides, bundle));
    for (const auto key : kPageAddressKeys) allParse = allParse && parses(effective(key, overrides, bundle));
    if (!allParse) return 0;

    const Utility::UtilityConfiguration direct = Configuration::make(Configuration::Channel::dmg, bundle, overrides);
    const Utility::APIEndpoints& endpoints = direct.apiEndpoints;
    const std::array<const std::string*, 4> serviceAddresses{&endpoints.baseURL, &endpoints.logsURL, &endpoints.wssURL,
                                                             &endpoints.trAdviceURL};
    for (std::size_t i = 0; i < kServiceAddressKeys.size(); ++i) {
        const auto& [key, fallback] = kServiceAddressKeys[i];
        LQFuzz::require(*serviceAddresses[i] == effective(key, overrides, bundle).value_or(std::string(fallback)),
                        "a service address is not the one shell.json or bundle-info.json gave");
    }
    if (const auto homepage = effective(Configuration::homepageURLKey, overrides, bundle))
        LQFuzz::require(direct.appIdentity.homepageURL == *homepage, "the homepage address is not the one given");

    const Utility::UtilityConfiguration withoutInfoFile =
        Configuration::make(Configuration::Channel::dmg, builtInOnly, overrides);
    LQFuzz::require(direct.signingKeys == withoutInfoFile.signingKeys, "a signing key came from bundle-info.json");

    // The store page is made from the application identifier; it must parse too.
    const auto appStoreID = effective(Configuration::appStoreAppIDKey, overrides, bundle);
    if (!appStoreID || parses("https://" + std::string(Utility::kAppStoreWebHost) + "/app/id" + *appStoreID))
        Configuration::make(Configuration::Channel::appStore, bundle, overrides);
    return 0;
}
