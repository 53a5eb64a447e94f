// The shell's small start-up files: "config.json" (the launch facts the shell keeps, read and
// rewritten by its store) and "packagename.dat" (the installed package's name marker). The input is
// each file in turn, read through the real files in a scratch folder.
//
// Beyond "no crash": a record that decodes writes and reads back the same; the store keeps a
// decodable record's values (an earlier release's file is rewritten with only the known keys) and
// replaces anything else by the default record; the marker is answered exactly as stored or not at
// all.

#include "FuzzSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/Startup/InitClient.h"
#include "UtilityPackage/Utility/Startup/StartupConfig.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace Utility;
namespace fs = std::filesystem;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void startupConfig(std::string_view bytes) {
    const std::optional<StartupConfig> decoded = StartupConfig::decode(bytes);
    if (decoded)
        LQFuzz::require(StartupConfig::decode(decoded->encoded()) == decoded, "a decoded record does not read back");

    if (bytes.size() > StartupConfigStore::maximumConfigBytes) return;
    folder().clear();
    fs::create_directories(folder().path() / "data/Box");
    const fs::path file = folder().path() / "data/Box/config.json";
    folder().write("data/Box/config.json", bytes);
    const UtilityStorageConfiguration storage{StorageConfiguration{"lq.shell", "Box", StorageMode::sandboxContainer()},
                                              DistributionMode::directDistribution};
    const UtilityStoragePathProvider paths{std::nullopt, StorageFileURL::directoryURL((folder().path() / "data").string()),
                                           std::nullopt, StorageFileURL::directoryURL((folder().path() / "cache").string())};
    StartupConfigStore store(storage, paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    const StartupConfig loaded = store.loadConfig();
    LQFuzz::require(!store.lastReadError().has_value(), "the store could not read its own file");
    LQFuzz::require(loaded == decoded.value_or(StartupConfig{}), "the store answered another record than the file's");
    LQFuzz::require(StartupConfig::decode(readFile(file)) == loaded, "the file left behind does not hold the record");
}

void packageNameMarker(std::string_view bytes) {
    folder().clear();
    fs::create_directories(folder().path() / "markers/com.qm.lqbatchrename");
    folder().write("markers/com.qm.lqbatchrename/packagename.dat", bytes);
    const auto marker = InitClient::readInstalledPackageNameMarker(
        "com.qm.lqbatchrename", StorageFileURL::directoryURL((folder().path() / "markers").string()),
        LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    const bool readable = !bytes.empty() && bytes.size() <= InitClient::maximumMarkerBytes &&
                          BatchRenameCore::UnicodeText::isValidUTF8(bytes);
    LQFuzz::require(marker.has_value() == readable, "the marker was refused or accepted wrongly");
    if (marker) LQFuzz::require(*marker == bytes, "the marker was not answered as stored");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = LQFuzz::bytesOf(data, size);
    startupConfig(input);
    packageNameMarker(input);
    return 0;
}
