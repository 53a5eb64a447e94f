#include "UtilityPackage/Updater/BriscoPackageSignature.h"

#include "Ed25519TestKey.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Utility {
namespace {

struct Base64Case {
    const char* name;
    std::string text;
    std::optional<std::string> decoded;
};

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, DecodesStandardPaddedBase64Only) {
    EXPECT_EQ(decodeBriscoBase64(GetParam().text), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Decoding,
    ::testing::Values(Base64Case{"Empty", "", std::string()},
                      Base64Case{"NoPadding", "YWJj", std::string("abc")},
                      Base64Case{"OnePad", "YWI=", std::string("ab")},
                      Base64Case{"TwoPads", "YQ==", std::string("a")},
                      Base64Case{"SurroundingBlanks", " \nYWJj\t\n", std::string("abc")},
                      Base64Case{"HighBytes", "/+8=", std::string("\xff\xef")},
                      Base64Case{"MissingPadding", "YQ", std::nullopt},
                      Base64Case{"InnerBlank", "YW Jj", std::nullopt},
                      Base64Case{"UrlAlphabet", "-_8=", std::nullopt},
                      Base64Case{"PadInTheMiddle", "YQ==YWJj", std::nullopt},
                      Base64Case{"ThreePads", "Y===", std::nullopt},
                      // Bits the padding drops must be zero, or two texts would name one key.
                      Base64Case{"NonZeroDroppedBits", "YR==", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BriscoPackageSignature, VerifiesOnlyTheSignedBytesUnderTheirKey) {
    const TestSupport::Ed25519TestKey key;
    const TestSupport::Ed25519TestKey otherKey;
    const std::string message("package bytes\0with a NUL", 24);
    const std::string signature = key.sign(message);

    EXPECT_TRUE(isValidBriscoPublicEDKey(key.publicKey()));
    EXPECT_TRUE(verifyBriscoSignature(message, signature, key.publicKey()));
    EXPECT_TRUE(verifyBriscoSignature(message, " " + signature + "\n", "\t" + key.publicKey() + " "));
    EXPECT_FALSE(verifyBriscoSignature(message + "x", signature, key.publicKey()));
    EXPECT_FALSE(verifyBriscoSignature(message, signature, otherKey.publicKey()));
    EXPECT_FALSE(verifyBriscoSignature(message, otherKey.sign(message), key.publicKey()));

    std::string flipped = *decodeBriscoBase64(signature);
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(verifyBriscoSignature(message, TestSupport::base64(flipped), key.publicKey()));
    EXPECT_FALSE(verifyBriscoSignature(message, "not base64!", key.publicKey()));
    EXPECT_FALSE(verifyBriscoSignature(message, TestSupport::base64("short"), key.publicKey()));
    // A key of the wrong length, or not base64 at all.
    EXPECT_FALSE(isValidBriscoPublicEDKey(TestSupport::base64(std::string(31, 'k'))));
    EXPECT_FALSE(isValidBriscoPublicEDKey("REPLACE_ME"));
    EXPECT_FALSE(verifyBriscoSignature(message, signature, TestSupport::base64(std::string(33, 'k'))));
}

TEST(BriscoPackageSignature, ChecksAFileWithinItsSizeLimit) {
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const TestSupport::Ed25519TestKey key;
    const std::string bytes(100'000, 'p');
    const std::string file = folder / "package";
    std::ofstream(file, std::ios::binary) << bytes;

    EXPECT_TRUE(verifyBriscoPackageSignature(file, key.sign(bytes), key.publicKey(), bytes.size()));
    EXPECT_FALSE(verifyBriscoPackageSignature(file, key.sign(bytes), key.publicKey(), bytes.size() - 1));
    EXPECT_FALSE(verifyBriscoPackageSignature(folder / "missing", key.sign(bytes), key.publicKey(), bytes.size()));
    EXPECT_FALSE(verifyBriscoPackageSignature(folder.path(), key.sign(""), key.publicKey(), bytes.size()));
    std::ofstream(folder / "empty", std::ios::binary).flush();
    EXPECT_TRUE(verifyBriscoPackageSignature(folder / "empty", key.sign(""), key.publicKey(), bytes.size()));
    EXPECT_FALSE(verifyBriscoPackageSignature(folder / "empty", key.sign(bytes), key.publicKey(), bytes.size()));
}

} // namespace
} // namespace Utility
