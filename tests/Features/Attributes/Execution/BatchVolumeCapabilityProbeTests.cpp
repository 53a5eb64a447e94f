/*
 * Checks that BatchVolumeCapabilityProbe asks the probe beneath it once per pair of volume token
 * and folder and answers repeats from what it kept. A counting probe sits underneath, and its
 * count runs on through a test, so the expected numbers depend on the order of the steps.
 */
#include "AttributeTestSupport.h"

#include "Infrastructure/FileSystem/BatchVolumeCapabilityProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename::Infrastructure::Testing {
namespace {

class BatchVolumeCapabilityProbeTest : public ::testing::Test {
protected:
    BatchVolumeCapabilityProbeTest() {
        makeFolder(folder / "sub");
        for (const char* name : {"a", "b", "sub/c"}) writeFile(folder / name);
    }

    TemporaryFolder folder;
    // Must be declared before probe, which is built from it.
    std::shared_ptr<ScriptedCapabilityProbe> real = std::make_shared<ScriptedCapabilityProbe>();
    BatchVolumeCapabilityProbe probe{real};
};

// One probe per folder of a volume; the answers are the real probe's.
TEST_F(BatchVolumeCapabilityProbeTest, AsksOncePerVolumeAndFolder) {
    const AuthorizedFileResource a = resourceAt(folder / "a");
    const VolumeCapabilities expected = LinuxVolumeCapabilityProbe().capabilities(a);

    EXPECT_EQ(probe.capabilities(a), expected);
    EXPECT_EQ(probe.capabilities(resourceAt(folder / "b")), expected);
    EXPECT_EQ(probe.capabilities(a), expected);
    EXPECT_EQ(real->calls(), 1);

    EXPECT_EQ(probe.capabilities(resourceAt(folder / "sub/c")), expected);
    EXPECT_EQ(real->calls(), 2) << "another folder";

    AuthorizedFileResource otherVolume = a;
    // The path stays the same, so the third call can come only from the changed token.
    otherVolume.identity.volume = StableIdentityToken::hashing("another volume");
    probe.capabilities(otherVolume);
    EXPECT_EQ(real->calls(), 3) << "another volume";

    AuthorizedFileResource noVolume = a;
    noVolume.identity.volume.reset();
    probe.capabilities(noVolume);
    probe.capabilities(noVolume);
    // Both requests without a token went through: 3 + 2 = 5.
    EXPECT_EQ(real->calls(), 5) << "a volume without a token is never taken for another";
}

TEST_F(BatchVolumeCapabilityProbeTest, AFailedProbeIsAskedAgain) {
    const AuthorizedFileResource a = resourceAt(folder / "a");
    real->failWith = EIO;
    EXPECT_THROW(probe.capabilities(a), std::system_error);
    real->failWith = 0;
    probe.capabilities(a);
    probe.capabilities(a);
    // One call failed and one succeeded; the third request was answered from the kept result.
    EXPECT_EQ(real->calls(), 2);
}

} // namespace
} // namespace LQBatchRename::Infrastructure::Testing
