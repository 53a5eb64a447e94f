#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Utility {
namespace {

using Error = UtilityStorageConfigurationError;

StorageConfiguration settings(StorageMode mode, std::string name = "Box", std::string space = "lq.shell",
                              std::optional<std::string> cache = std::nullopt) {
    return StorageConfiguration{std::move(space), std::move(name), std::move(mode), std::move(cache)};
}

std::optional<Error> validationError(const StorageConfiguration& storage, DistributionMode mode) {
    try {
        UtilityStorageConfiguration configuration(storage, mode);
        return std::nullopt;
    } catch (const Error& error) {
        return error;
    }
}

template <typename Call>
std::optional<Error> thrown(Call&& call) {
    try {
        call();
        return std::nullopt;
    } catch (const Error& error) {
        return error;
    }
}

struct ValidationCase {
    const char* name;
    StorageConfiguration storage;
    DistributionMode distribution;
    std::optional<Error> expected;
};

class StorageValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(StorageValidation, RefusesOnlyBrokenSettings) {
    EXPECT_EQ(validationError(GetParam().storage, GetParam().distribution), GetParam().expected);
}

constexpr auto direct = DistributionMode::directDistribution;
constexpr auto store = DistributionMode::appStore;

INSTANTIATE_TEST_SUITE_P(
    Table, StorageValidation,
    ::testing::Values(
        ValidationCase{"BlankNamespaceBeforeName", settings(StorageMode::sandboxContainer(), "", " \n"), direct,
                       Error::emptyValue("storage.namespace")},
        ValidationCase{"EmptyFolderName", settings(StorageMode::sandboxContainer(), "\t"), direct,
                       Error::emptyValue("storage.startupConfigDirectoryName")},
        ValidationCase{"LegacyRefusedInStoreEdition", settings(StorageMode::legacyDirectApplicationSupport()), store,
                       Error::incompatibleStorageMode("legacyDirectApplicationSupport", "appStore")},
        ValidationCase{"LegacyInDirectEdition", settings(StorageMode::legacyDirectApplicationSupport()), direct,
                       std::nullopt},
        ValidationCase{"SandboxInStoreEdition", settings(StorageMode::sandboxContainer()), store, std::nullopt},
        ValidationCase{"GroupOfThreePieces", settings(StorageMode::appGroupContainer("ABCDE12345.group.shared")),
                       store, std::nullopt},
        ValidationCase{"GroupOnePiece", settings(StorageMode::appGroupContainer("group")), direct,
                       Error::invalidAppGroupIdentifier("group")},
        ValidationCase{"GroupLeadingDot", settings(StorageMode::appGroupContainer(".group")), direct,
                       Error::invalidAppGroupIdentifier(".group")},
        ValidationCase{"GroupTrailingDot", settings(StorageMode::appGroupContainer("group.")), direct,
                       Error::invalidAppGroupIdentifier("group.")},
        ValidationCase{"GroupEmptyMiddlePieceDropped", settings(StorageMode::appGroupContainer("a..b")), direct,
                       std::nullopt},
        ValidationCase{"GroupPieceStartsWithHyphen", settings(StorageMode::appGroupContainer("team.-x")), direct,
                       Error::invalidAppGroupIdentifier("team.-x")},
        ValidationCase{"GroupUnderscore", settings(StorageMode::appGroupContainer("team.x_y")), direct,
                       Error::invalidAppGroupIdentifier("team.x_y")},
        ValidationCase{"GroupInnerHyphen", settings(StorageMode::appGroupContainer("team.x-y")), direct, std::nullopt},
        ValidationCase{"GroupBlank", settings(StorageMode::appGroupContainer(" ")), direct,
                       Error::emptyValue("storage.mode.appGroupContainer.identifier")},
        ValidationCase{"GroupLeadingSpace", settings(StorageMode::appGroupContainer(" team.app")), direct,
                       Error::invalidAppGroupIdentifier(" team.app")},
        ValidationCase{"GroupNonASCIILetter", settings(StorageMode::appGroupContainer("team.\xC3\xA9t\xC3\xA9")),
                       direct, Error::invalidAppGroupIdentifier("team.\xC3\xA9t\xC3\xA9")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageConfigurationError, DescribesCaseAndPayload) {
    EXPECT_STREQ(Error::emptyValue("storage.namespace").what(), "emptyValue(storage.namespace)");
    EXPECT_STREQ(Error::incompatibleStorageMode("legacyDirectApplicationSupport", "appStore").what(),
                 "incompatibleStorageMode(storageMode: legacyDirectApplicationSupport, distribution: appStore)");
}

TEST(StoragePaths, LayoutBelowTheModesBaseFolder) {
    const UtilityStoragePathProvider paths{"file:///u/Library/Application%20Support/", "file:///sandbox/",
                                           "file:///group/"};
    const UtilityStorageConfiguration legacy(settings(StorageMode::legacyDirectApplicationSupport()), direct);
    EXPECT_EQ(legacy.storageRootURL(paths), "file:///u/Library/Application%20Support/");
    EXPECT_EQ(legacy.startupConfigDirectoryURL(paths), "file:///u/Library/Application%20Support/Box/");
    EXPECT_EQ(legacy.startupConfigFileURL(paths), "file:///u/Library/Application%20Support/Box/config.json");
    EXPECT_EQ(legacy.applicationConfigFileURL(paths), "file:///u/Library/Application%20Support/Box/appconfig.plist");
    EXPECT_EQ(legacy.updateCacheDirectoryURL(paths), "file:///u/Library/Application%20Support/Box/update/");

    EXPECT_EQ(UtilityStorageConfiguration(settings(StorageMode::sandboxContainer()), store).storageRootURL(paths),
              "file:///sandbox/");
    EXPECT_EQ(UtilityStorageConfiguration(settings(StorageMode::appGroupContainer("a.b")), store)
                  .startupConfigFileURL(paths),
              "file:///group/Box/config.json");
}

TEST(StoragePaths, FolderNameIsUsedUntrimmedAndEscaped) {
    const UtilityStoragePathProvider paths{"file:///base", std::nullopt, std::nullopt};
    const UtilityStorageConfiguration legacy(settings(StorageMode::legacyDirectApplicationSupport(), " My Box"),
                                             direct);
    EXPECT_EQ(legacy.startupConfigFileURL(paths), "file:///base/%20My%20Box/config.json");
}

TEST(StoragePaths, AbsentOrNonFileBaseFolderIsRefused) {
    const UtilityStorageConfiguration sandbox(settings(StorageMode::sandboxContainer()), direct);
    const UtilityStoragePathProvider none{"file:///legacy/", std::nullopt, "file:///group/"};
    const Error missing = Error::missingBaseDirectory("sandboxApplicationSupportDirectory");
    EXPECT_EQ(thrown([&] { sandbox.storageRootURL(none); }), missing);
    EXPECT_EQ(thrown([&] { sandbox.startupConfigDirectoryURL(none); }), missing);
    EXPECT_EQ(thrown([&] { sandbox.startupConfigFileURL(none); }), missing);
    EXPECT_EQ(thrown([&] { sandbox.applicationConfigFileURL(none); }), missing);
    EXPECT_EQ(thrown([&] { sandbox.updateCacheDirectoryURL(none); }), missing);

    for (const char* notFile : {"https://example.com/base/", "/plain/path/", "file:relative/"}) {
        const UtilityStoragePathProvider web{std::nullopt, notFile, std::nullopt};
        EXPECT_EQ(thrown([&] { sandbox.startupConfigFileURL(web); }),
                  Error::invalidBaseDirectory("sandboxApplicationSupportDirectory"))
            << notFile;
    }
}

TEST(StoragePaths, ConfiguredCacheFolderWinsAndNeedsNoBaseFolder) {
    const UtilityStoragePathProvider none{};
    const UtilityStorageConfiguration configured(
        settings(StorageMode::sandboxContainer(), "Box", "lq", "file:///var/cache/lq/"), direct);
    EXPECT_EQ(configured.updateCacheDirectoryURL(none), "file:///var/cache/lq/");

    const UtilityStorageConfiguration web(
        settings(StorageMode::sandboxContainer(), "Box", "lq", "https://example.com/cache/"), direct);
    EXPECT_EQ(thrown([&] { web.updateCacheDirectoryURL(none); }),
              Error::invalidBaseDirectory("storage.updateCacheDirectory"));

    UtilityStoragePathProvider platform{std::nullopt, "file:///sandbox/", std::nullopt, "file:///cache/Updates/"};
    const UtilityStorageConfiguration plain(settings(StorageMode::sandboxContainer()), direct);
    EXPECT_EQ(plain.updateCacheDirectoryURL(platform), "file:///cache/Updates/");
    platform.updateCacheDirectory = "ftp://host/x/";
    EXPECT_EQ(thrown([&] { plain.updateCacheDirectoryURL(platform); }),
              Error::invalidBaseDirectory("updateCacheDirectory"));
}

TEST(StoragePaths, ChangedFieldsAreNotValidatedAgain) {
    UtilityStorageConfiguration configuration(settings(StorageMode::legacyDirectApplicationSupport()), direct);
    configuration.distributionMode = store;
    const UtilityStoragePathProvider paths{"file:///legacy/", std::nullopt, std::nullopt};
    EXPECT_EQ(configuration.storageRootURL(paths), "file:///legacy/");
    EXPECT_EQ(thrown([&] { configuration.validate(); }),
              Error::incompatibleStorageMode("legacyDirectApplicationSupport", "appStore"));
}

UtilityStoragePathProvider::Environment environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(StoragePathProviderDefault, ShellRootAndUpdateCacheFromXDGFolders) {
    const auto paths = UtilityStoragePathProvider::systemDefault(
        settings(StorageMode::appGroupContainer("a.b")),
        environment({{"XDG_DATA_HOME", "/d/data"}, {"XDG_CACHE_HOME", "/d/cache"}, {"HOME", "/home/u"}}));
    EXPECT_EQ(paths.legacyApplicationSupportDirectory, "file:///d/data/LQBatchRename/Shell/");
    EXPECT_EQ(paths.sandboxApplicationSupportDirectory, "file:///d/data/LQBatchRename/Shell/");
    EXPECT_EQ(paths.appGroupContainerDirectory, "file:///d/data/LQBatchRename/Shell/");
    EXPECT_EQ(paths.updateCacheDirectory, "file:///d/cache/LQBatchRename/Updates/");

    const UtilityStorageConfiguration sandbox(settings(StorageMode::sandboxContainer()), direct);
    EXPECT_EQ(sandbox.startupConfigFileURL(paths), "file:///d/data/LQBatchRename/Shell/Box/config.json");
    EXPECT_EQ(sandbox.updateCacheDirectoryURL(paths), "file:///d/cache/LQBatchRename/Updates/");
}

TEST(StoragePathProviderDefault, FallsBackToHomeAndOnlyGroupModeHasAContainer) {
    const auto paths = UtilityStoragePathProvider::systemDefault(
        settings(StorageMode::sandboxContainer()),
        environment({{"XDG_DATA_HOME", "relative/data"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/u v"}}));
    EXPECT_EQ(paths.legacyApplicationSupportDirectory, "file:///home/u%20v/.local/share/LQBatchRename/Shell/");
    EXPECT_EQ(paths.sandboxApplicationSupportDirectory, "file:///home/u%20v/.local/share/LQBatchRename/Shell/");
    EXPECT_EQ(paths.appGroupContainerDirectory, std::nullopt);
    EXPECT_EQ(paths.updateCacheDirectory, "file:///home/u%20v/.cache/LQBatchRename/Updates/");
}

TEST(StoragePathProviderDefault, WithoutAnyFolderEveryFieldIsAbsent) {
    const auto paths = UtilityStoragePathProvider::systemDefault(settings(StorageMode::appGroupContainer("a.b")),
                                                                 environment({{"HOME", "not/absolute"}}));
    EXPECT_EQ(paths, UtilityStoragePathProvider{});
    const UtilityStorageConfiguration group(settings(StorageMode::appGroupContainer("a.b")), direct);
    EXPECT_EQ(thrown([&] { group.startupConfigFileURL(paths); }),
              Error::missingBaseDirectory("appGroupContainerDirectory"));
}

TEST(InstalledPackageNameMarkerFolder, IsTheMachineWideReadOnlyFolder) {
    EXPECT_EQ(InstalledPackageNameMarker::defaultSystemApplicationSupportDirectory(),
              "file:///usr/share/lqbatchrename/");
}

} // namespace
} // namespace Utility
