/*
 * Builds the shell's UtilityConfiguration for one channel. The make() that takes `calls` reads the
 * information table and shell.json, logs and words a notice for a file that was there but not
 * used, and then hands both to the other make(). That one resolves keys through a short-lived
 * Lookup and fills the configuration part by part. An address that does not parse ends it with
 * InvalidAddress, whose key and file choose the text the user sees. The version comes from a stamp
 * in the program's image instead. Between calls nothing is kept but the loggers.
 */
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/Logger.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"

#include <utility>

namespace LQBatchRename {

namespace {

using Utility::UtilityConfiguration;

// Fills AppIdentity alone when the bundle has no identifier; the branding images then still get an
// absent identifier, not this one.
constexpr std::string_view kDefaultBundleIdentifier = "com.qm.lqbatchrename";
constexpr std::string_view kDefaultDisplayName = Infrastructure::BundleInformation::productDisplayName;
// The version stamp: a fixed marker, then the version the build was given. The program reads it
// from its own image at run time.
[[gnu::used]] const char kVersionStamp[] = "LQBatchRename-version:" LQ_APP_VERSION;
// sizeof counts the literal's closing NUL, hence the -1: 23 - 1 = 22 characters to skip. The
// literal must stay the same as the marker in kVersionStamp, or builtVersion() would cut at the
// wrong place.
constexpr std::size_t kVersionStampMarkerLength = sizeof("LQBatchRename-version:") - 1;
constexpr std::string_view kDefaultCompanyName = "岚桥软件有限公司";
constexpr std::string_view kDefaultCopyright = "Copyright © 岚桥软件有限公司。保留所有权利。";
constexpr std::string_view kDefaultHomepageURL = "https://www.lqbatchrename.com";
constexpr std::string_view kDefaultProductURL = "https://www.lqbatchrename.com/product";
constexpr std::string_view kDefaultSupportURL = "https://www.lqbatchrename.com/tutorial";
constexpr std::string_view kDefaultGID = "131";
// The package name's prefix the service knows this edition by.
constexpr std::string_view kDefaultBuildName = "LQBatchRenameForLinux_";
// The development tag the shell sends to its web pages: this client's kind.
constexpr std::string_view kWebViewDev = "linuxapp";
// Placeholders of the service's request-signing keys, in their forms (20 and 28 letters and
// digits). They sign nothing of value: the embedded service does not check them, and a real
// service's keys come from the user's private shell.json.
constexpr std::string_view kPlaceholderWCKey = "LQBRPlaceholderWC020";
constexpr std::string_view kPlaceholderWSSKey = "LQBRPlaceholderWSSKey0000028";
// The lowest Linux kernel release the program runs on: it reads file identities with statx(2).
constexpr std::string_view kDefaultMinimumSystemVersion = "4.11";
constexpr std::string_view kReleaseMetadataProviderName = "LQBatchRename releases";
// Default of both the storage namespace and the start-up configuration directory; each has its own
// key, so overriding one leaves the other at this name.
constexpr std::string_view kDefaultStorageName = "LQBatchRename";
constexpr std::string_view kShellBarColor = "#F7F7F8";
constexpr double kShellBarOpacity = 0.96;

// The lookups of one make(): shell.json first, then the information table.
class Lookup {
public:
    Lookup(const Infrastructure::BundleInformation& bundle, const Utility::UtilityShellOverrides& overrides)
        : m_bundle(bundle), m_overrides(overrides) {}

    std::optional<std::string> info(std::string_view key) const {
        // A value from shell.json wins and is returned as value() gives it; normalizedInfoValue()
        // is applied here to the table's text alone. A table value such as "$(NAME)" therefore
        // counts as absent, and the caller's fallback takes its place.
        if (auto value = m_overrides.value(key)) return value;
        return LQBatchRenameUtilityConfiguration::normalizedInfoValue(m_bundle.string(key));
    }
    std::string info(std::string_view key, std::string_view fallback) const {
        auto value = info(key);
        return value ? std::move(*value) : std::string(fallback);
    }
    // Values that may be secret: shell.json only.
    std::string privateValue(std::string_view key, std::string_view fallback) const {
        // The information table is not asked, so a signing key written into bundle-info.json has
        // no effect.
        return m_overrides.value(key, fallback);
    }
    // An address: the text when it parses as a URL; otherwise start-up cannot go on.
    std::string url(std::string_view key, std::string_view fallback) const { return checkedURL(info(key, fallback), key); }

    // `text` when it parses as a URL; otherwise InvalidAddress naming `key` and the file that gave it.
    std::string checkedURL(std::string text, std::string_view key) const {
        // The parse is a test only: the text is returned as it was written, not in a normalised
        // form. Built-in fallbacks pass through here too, so a default must itself be a valid URL.
        if (!Utility::UtilityURL::parse(text)) {
            throw LQBatchRenameUtilityConfiguration::InvalidAddress(std::string(key), std::move(text), source(key));
        }
        return text;
    }

private:
    // The file that gave `key`'s value: shell.json, else bundle-info.json when one was read; empty
    // for a built-in value.
    std::string source(std::string_view key) const {
        // Asks in the same order as info(), so that the user is sent to the file whose value was
        // really used. Change the two together.
        if (m_overrides.value(key)) return m_overrides.path();
        if (m_bundle.checkOverride().outcome == Infrastructure::BundleInformation::OverrideCheck::Outcome::loaded)
            return m_bundle.overrideFilePath();
        return {};
    }

    // Both are references, not copies: the bundle and the overrides must outlive the Lookup.
    // make() keeps it as a local and returns nothing that refers to it.
    const Infrastructure::BundleInformation& m_bundle;
    const Utility::UtilityShellOverrides& m_overrides;
};

std::string displayName(const Lookup& lookup) {
    // The key order comes before the file order: a "CFBundleName" in the information table beats a
    // "CFBundleDisplayName" in shell.json, because each info() call goes through both sources
    // before the next key is tried.
    if (auto name = lookup.info("CFBundleName")) return *name;
    return lookup.info("CFBundleDisplayName", kDefaultDisplayName);
}

// The build's key unless the user's configuration names one.
std::optional<std::string> updatePublicKey(const Lookup& lookup) {
    if (auto key = lookup.info(Utility::kBriscoPublicEDKeyPropertyName)) return key;
    // The build's key goes through the same normalisation as a file's value, so a build given an
    // empty or unfilled key yields no key at all rather than an unusable text.
    return LQBatchRenameUtilityConfiguration::normalizedInfoValue(std::string(LQ_UPDATE_PUBLIC_KEY));
}

// Fills exactly one of `direct` and `appStore`, the one that `mode` names, and leaves the other
// empty. The update key and the minimum system version are looked up for direct distribution only.
Utility::DistributionConfiguration distribution(LQBatchRenameUtilityConfiguration::Channel channel,
                                                const Lookup& lookup) {
    using Channel = LQBatchRenameUtilityConfiguration::Channel;
    if (channel == Channel::appStore) {
        const std::optional<std::string> appStoreID = lookup.info(LQBatchRenameUtilityConfiguration::appStoreAppIDKey);
        std::optional<std::string> page;
        if (appStoreID) {
            page = lookup.checkedURL("https://" + std::string(Utility::kAppStoreWebHost) + "/app/id" + *appStoreID,
                                     LQBatchRenameUtilityConfiguration::appStoreAppIDKey);
        }
        return Utility::DistributionConfiguration{
            .mode = Utility::DistributionMode::appStore,
            .direct = std::nullopt,
            .appStore = Utility::AppStoreConfiguration{appStoreID, std::move(page), false},
        };
    }
    return Utility::DistributionConfiguration{
        .mode = Utility::DistributionMode::directDistribution,
        .direct =
            Utility::BriscoDirectConfiguration{
                .publicEDKey = updatePublicKey(lookup),
                .appcastMetadataSource = Utility::AppcastMetadataSource::clientUpdateSet(),
                .allowsExternalUpdateInstall = true,
                .releaseMetadataProvider = Utility::ReleaseMetadataProvider{std::string(kReleaseMetadataProviderName)},
                .minimumSystemVersion = lookup.info("LSMinimumSystemVersion", kDefaultMinimumSystemVersion),
            },
        .appStore = std::nullopt,
    };
}

} // namespace

// The base class is initialised before the members, so `text` is still whole when what() is put
// together and is moved into m_text only afterwards.
LQBatchRenameUtilityConfiguration::InvalidAddress::InvalidAddress(std::string key, std::string text, std::string file)
    : std::runtime_error(std::string(invalidURLMessage) + text), m_key(std::move(key)), m_text(std::move(text)),
      m_file(std::move(file)) {}

std::string LQBatchRenameUtilityConfiguration::InvalidAddress::userMessage() const {
    const std::string where = m_file.empty() ? std::string("内置配置") : "配置文件“" + m_file + "”";
    // For the app identifier m_text holds the composed page address, not what the user typed, so
    // the sentence speaks of an address made from that key's value.
    const std::string what = m_key == appStoreAppIDKey ? "由“" + m_key + "”的值“" + m_text + "”组成的网址"
                                                       : "“" + m_key + "”的值“" + m_text + "”";
    std::string message = where + "中" + what + "不是有效的网址。";
    // Tested before the key: a built-in value cannot be put right by editing a file, so the advice
    // is to reinstall, whichever key it was.
    if (m_file.empty()) return message + "请重新安装 LQBatchRename。";
    if (m_key == appStoreAppIDKey) return message + "请把它改为应用的数字编号，或删除这一项。";
    return message + "请把它改为以 https:// 开头的完整网址（例如 https://www.example.com），或删除这一项以使用内置地址。";
}

std::optional<std::string> LQBatchRenameUtilityConfiguration::normalizedInfoValue(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = Infrastructure::trimmedWhiteSpaceAndLineBreaks(*value);
    // "$(" anywhere in the text rejects the whole value, not just at its start: "1.$(MINOR)" is
    // absent, not "1.".
    if (trimmed.empty() || trimmed.find("$(") != std::string_view::npos) return std::nullopt;
    // `trimmed` is a view into `value`, which ends with this call, so the result must be a copy.
    return std::string(trimmed);
}

UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel channel,
                                                             const Infrastructure::BundleInformation& bundle,
                                                             const Utility::UtilityShellOverrides& overrides) {
    // Addresses are checked in the order the parts below are built, and the first that fails
    // throws. With two wrong addresses the user hears of the second only after correcting the
    // first.
    const Lookup lookup(bundle, overrides);
    // Kept optional because the images take it as it is, while the identity below puts the default
    // in its place.
    const std::optional<std::string> bundleIdentifier =
        bundle.identifier().empty() ? std::nullopt : std::optional<std::string>(bundle.identifier());
    const std::string name = displayName(lookup);
    const std::string embeddedService(Utility::kEmbeddedClientServiceBaseURL);

    // `channel` here is a text the user's files may replace through "Channel"; distribution and
    // storage mode follow the parameter instead, so overriding the text does not switch either of
    // them.
    Utility::AppIdentity identity{
        .displayName = name,
        .bundleIdentifier = bundleIdentifier.value_or(std::string(kDefaultBundleIdentifier)),
        .marketingVersion = LQBatchRenameUtilityConfiguration::builtVersion(),
        .buildNumber = std::nullopt,
        .companyName = lookup.info("UtilityCompanyName", kDefaultCompanyName),
        .copyright = lookup.info("NSHumanReadableCopyright", kDefaultCopyright),
        .homepageURL = lookup.url(homepageURLKey, kDefaultHomepageURL),
        .channel = lookup.info("Channel", channel == Channel::appStore ? "300" : "301"),
        .gID = lookup.info("UtilityGID", kDefaultGID),
        .buildName = lookup.info("UtilityBuildName", kDefaultBuildName),
        .webViewDev = std::string(kWebViewDev),
    };
    // Each address falls back by itself: with only "UtilityBaseURL" set, the logs, WSS and advice
    // addresses still name the embedded service.
    Utility::APIEndpoints endpoints{
        .environmentName = "prod",
        .baseURL = lookup.url(baseURLKey, embeddedService),
        .logsURL = lookup.url(logsURLKey, embeddedService),
        .wssURL = lookup.url(wssURLKey, embeddedService),
        .trAdviceURL = lookup.url(trAdviceURLKey, embeddedService),
        .productURL = lookup.url(productURLKey, kDefaultProductURL),
        .supportURL = lookup.url(supportURLKey, kDefaultSupportURL),
        .contactURL = std::nullopt,
        .children = std::nullopt,
    };
    Utility::SigningKeys keys{
        .wcKey = lookup.privateValue(wcKeyKey, kPlaceholderWCKey),
        .wssKey = lookup.privateValue(wssKeyKey, kPlaceholderWSSKey),
    };
    // The arguments are positional, and several neighbours share a type, so the compiler would not
    // notice two images or two colour and opacity pairs changing places.
    Utility::ShellBranding branding(Utility::ImageSource::assetName("ProductLogo", bundleIdentifier),
                                    Utility::ImageSource::assetName("TrayIcon", bundleIdentifier),
                                    Utility::ImageSource::assetName("ProductLogo", bundleIdentifier), name,
                                    Utility::ColorSource::hex(std::string(kShellBarColor)), kShellBarOpacity,
                                    Utility::ColorSource::hex(std::string(kShellBarColor)), kShellBarOpacity);
    // The two names may be overridden; the mode is fixed by the channel and is not looked up.
    Utility::StorageConfiguration storage{
        .namespace_ = lookup.info("UtilityStorageNamespace", kDefaultStorageName),
        .startupConfigDirectoryName = lookup.info("UtilityStartupConfigDirectoryName", kDefaultStorageName),
        .mode = channel == Channel::appStore ? Utility::StorageMode::sandboxContainer()
                                             : Utility::StorageMode::legacyDirectApplicationSupport(),
        .updateCacheDirectory = std::nullopt,
    };
    // Fixed for both channels, with no key to override them. With the launch window off,
    // LQBatchRenameAppDelegate opens the home window itself when launching finishes.
    Utility::FeatureFlags flags{
        .isLaunchWindowEnabled = false,
        .isQuitConfirmationEnabled = true,
        .isTrayIconVisible = true,
        .shouldMinimizeToTrayOnWindowClose = false,
        .isMainWindowMaximizeButtonVisible = true,
        .isWebViewInspectableEnabled = false,
    };
    // distribution() runs here, after the other addresses were accepted, so a bad App Store page
    // is the last thing that can throw InvalidAddress.
    return UtilityConfiguration{
        .appIdentity = std::move(identity),
        .apiEndpoints = std::move(endpoints),
        .signingKeys = std::move(keys),
        .distribution = distribution(channel, lookup),
        .shellBranding = std::move(branding),
        .storage = std::move(storage),
        .featureFlags = flags,
    };
}

std::string LQBatchRenameUtilityConfiguration::builtVersion() {
    const char* stamp = kVersionStamp;
    // Read through the image, never folded at build time.
    asm volatile("" : "+r"(stamp));
    // The copy starts 22 characters in, just past the marker, and runs to the stamp's closing NUL.
    return std::string(stamp + kVersionStampMarkerLength);
}

namespace {

// The notice for a configuration file that was there but not used: which file, why, what to do.
std::string ignoredFileNotice(const std::string& file, const std::string& outcome, const std::string& refusal,
                              std::string_view malformedReason) {
    // `outcome` is one of the words the two notice functions below pass in; anything but
    // "unreadable" and "malformed" is treated as a refusal.
    const std::string head = "配置文件“" + file + "”未被使用：";
    const std::string tail = "LQBatchRename 这次使用内置配置。";
    if (outcome == "unreadable") return head + "无法读取它。请检查该文件后重新打开 LQBatchRename；" + tail;
    // `malformedReason` must be a full sentence with its own full stop, since the advice follows
    // it directly.
    if (outcome == "malformed")
        return head + std::string(malformedReason) + "请修正其内容后重新打开 LQBatchRename；" + tail;
    std::string reason;
    if (refusal == Utility::UtilityShellOverrides::openPermissions) {
        reason = "其他用户可以读取或修改它，而它可能保存签名密钥。请执行 chmod 600 \"" + file + "\" 后重新打开 LQBatchRename；";
    } else if (refusal == Utility::UtilityShellOverrides::otherOwner) {
        reason = "它不属于当前用户。请把它换成你自己的文件（权限 600）后重新打开 LQBatchRename；";
    } else if (refusal == Utility::UtilityShellOverrides::symbolicLink) {
        reason = "它是符号链接。请把它换成普通文件（权限 600）后重新打开 LQBatchRename；";
    } else if (refusal == Utility::UtilityShellOverrides::tooLarge) {
        // The limit is written out by hand here, so it has to be changed along with the one that
        // causes the refusal.
        reason = "它超过 64 KB。请删去不需要的内容后重新打开 LQBatchRename；";
    } else {
        // Also takes any refusal not named above: a new kind of refusal needs its own branch, or
        // the user is told that the file is not an ordinary one.
        reason = "它不是普通文件。请把它换成普通文件（权限 600）后重新打开 LQBatchRename；";
    }
    return head + reason + tail;
}

} // namespace

std::optional<std::string> LQBatchRenameUtilityConfiguration::ignoredOverridesNotice(
    const Utility::UtilityShellOverrides& overrides) {
    using Outcome = Utility::UtilityShellOverrides::Outcome;
    // An empty path would leave empty quotation marks in the notice, so the bare file name stands
    // in.
    const std::string file = overrides.path().empty() ? std::string("shell.json") : overrides.path();
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when an outcome is added. `refused` leaves the switch for the return below it.
    switch (overrides.outcome()) {
    case Outcome::missing:
    case Outcome::loaded: return std::nullopt;
    case Outcome::unreadable: return ignoredFileNotice(file, "unreadable", {}, {});
    case Outcome::malformed:
        return ignoredFileNotice(file, "malformed", {}, "它不是一个所有值都是文本的 JSON 对象。");
    case Outcome::refused: break;
    }
    return ignoredFileNotice(file, "refused", overrides.refusal(), {});
}

std::optional<std::string> LQBatchRenameUtilityConfiguration::ignoredBundleInformationNotice(
    const Infrastructure::BundleInformation& bundle) {
    using Outcome = Infrastructure::BundleInformation::OverrideCheck::Outcome;
    const Infrastructure::BundleInformation::OverrideCheck check = bundle.checkOverride();
    switch (check.outcome) {
    case Outcome::missing:
    case Outcome::loaded: return std::nullopt;
    case Outcome::unreadable: return ignoredFileNotice(bundle.overrideFilePath(), "unreadable", {}, {});
    case Outcome::malformed:
        // A looser demand than shell.json's: the text asks for a JSON object and says nothing of
        // its values being text.
        return ignoredFileNotice(bundle.overrideFilePath(), "malformed", {}, "它不是一个 JSON 对象。");
    case Outcome::refused: break;
    }
    // The refusal is compared with UtilityShellOverrides' own names, so the bundle's check must
    // use the same texts to get a specific reason.
    return ignoredFileNotice(bundle.overrideFilePath(), "refused", check.refusal, {});
}

UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel channel, Infrastructure::FileSystemCalling& calls,
                                                             std::optional<std::string>* ignoredNotice) {
    // Both locals must live until the last line, because the other make() works on references to
    // them.
    const Infrastructure::BundleInformation bundle =
        Infrastructure::BundleInformation::application(calls);
    const Utility::UtilityShellOverrides overrides = Utility::UtilityShellOverrides::readDefault(calls);
    if (std::optional<std::string> notice = ignoredOverridesNotice(overrides)) {
        static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "configuration");
        logger.logWith(BatchRenameCore::LogLevel::error, [&] {
            using Outcome = Utility::UtilityShellOverrides::Outcome;
            // `missing` and `loaded` give no notice and never get here, so whatever is neither
            // refused nor malformed is unreadable.
            const char* outcome = overrides.outcome() == Outcome::refused      ? "refused"
                                  : overrides.outcome() == Outcome::malformed  ? "malformed"
                                                                               : "unreadable";
            // The log line gives the outcome and the refusal, not the file's contents, which may
            // include signing keys.
            return std::string("shell.json ignored outcome=") + outcome +
                   (overrides.refusal().empty() ? std::string() : " reason=" + overrides.refusal());
        });
        if (ignoredNotice) *ignoredNotice = std::move(notice);
    }
    // bundle-info.json the same way: a file that was there but is not used is logged and told.
    if (std::optional<std::string> notice = ignoredBundleInformationNotice(bundle)) {
        static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "configuration");
        logger.logWith(BatchRenameCore::LogLevel::error, [&] {
            const auto check = bundle.checkOverride();
            return std::string("bundle-info.json ignored") + (check.refusal.empty() ? std::string() : " reason=" + check.refusal);
        });
        // With both files ignored, shell.json's notice comes first and this one on the next line.
        // Text the caller had already left in the optional would be kept in front too when
        // shell.json gave no notice, so pass it in empty.
        if (ignoredNotice) *ignoredNotice = ignoredNotice->has_value() ? **ignoredNotice + "\n" + *notice : *notice;
    }
    // Comes after the notices are stored, so a caller that catches InvalidAddress from here can
    // still show them.
    return make(channel, bundle, overrides);
}

} // namespace LQBatchRename
