// The hand-over record the file-manager helper leaves for the application, read from its file as
// the application does. A record that reads writes back to one that reads the same; the record
// read from the file is the one the bytes decode to directly, and a record the helper's writer
// stores is read back unchanged.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "FuzzSupport.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"

#include <sys/stat.h>

using namespace LQBatchRename;
namespace Store = LQBatchRenameFinderHandoffStore;

namespace {

constexpr std::string_view kGroup = "com.qm.lqbatchrename.finder";

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

// The app group's container: the scratch folder.
class ScratchContainers final : public Infrastructure::AppGroupContainerLocating {
public:
    std::optional<std::string> containerPath(std::string_view) override { return folder().path().string(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchContainers containers;
    static SystemClock clock;
    const std::string_view bytes = LQFuzz::bytesOf(data, size);

    std::optional<LQBatchRenameFinderHandoffV1> direct;
    LQFuzz::Expecting<LQBatchRenameFinderHandoffError, BatchRenameCore::DecodingError>::run([&] {
        const auto record = LQBatchRenameFinderHandoffV1::fromJSON(BatchRenameCore::parseJSON(bytes));
        LQFuzz::require(LQBatchRenameFinderHandoffV1::fromJSON(record.toJSON()) == record,
                        "a hand-over record does not read back what it wrote");
        direct = record;
    });

    folder().clear();
    const std::filesystem::path handoffs = folder().path() / std::string(Store::folderName);
    ::mkdir(handoffs.c_str(), 0700);
    folder().write(std::string(Store::folderName) + "/" + Store::fileName(*BatchRenameCore::UUID::parse(
                                                              "1B2C3D4E-5F60-4718-89AB-CDEF01234567")),
                   bytes);
    const LQBatchRenameFinderHandoffFileManager fileManager{containers, Infrastructure::LinuxFileSystemCalls::shared(),
                                                            clock};
    std::optional<LQBatchRenameFinderHandoffV1> fromFile;
    LQFuzz::Expecting<LQBatchRenameFinderHandoffError, BatchRenameCore::DecodingError>::run(
        [&] { fromFile = Store::readLatestAndRemove(kGroup, fileManager); });
    LQFuzz::require(fromFile == direct, "the hand-over read from its file differs from the bytes' own decoding");
    if (!direct) return 0;

    // The helper's writer and the application's reader of one request.
    folder().clear();
    bool written = false;
    LQFuzz::Expecting<LQBatchRenameFinderHandoffError>::run([&] {
        Store::write(*direct, kGroup, containers, Infrastructure::LinuxFileSystemCalls::shared());
        written = true;
    });
    if (written)
        LQFuzz::require(Store::readAndRemove(direct->requestID, kGroup, fileManager) == *direct,
                        "a written hand-over reads back otherwise");
    return 0;
}
