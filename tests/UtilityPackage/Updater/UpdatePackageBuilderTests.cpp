/*
 * Builds update packages from a small folder tree, signs them, and checks the result from the
 * outside. The signature is verified directly with OpenSSL rather than with the code that made it,
 * and a package is also installed to compare the unpacked tree with its source. Refused input must
 * raise UpdatePackageBuildError with the expected kind and leave the output folder empty. The last
 * test runs the command-line tool as a separate process and repeats the same path: make a key,
 * make a package, verify what the tool printed.
 */
#include "UtilityPackage/Updater/UpdatePackageBuilder.h"

#include "UtilityPackage/Updater/UpdatePackageManifest.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "support/TemporaryFolder.h"
#include "support/RecordingUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/TestUpdatePackageKey.h"
#include "UtilityPackage/Updater/UpdateArchiveFixtures.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace LQBatchRename::TestSupport;

// Returns an empty vector for text that does not decode, which the size checks in verifies then
// reject.
std::vector<unsigned char> fromBase64(const std::string& text) {
    // Four characters decode to three bytes, so a buffer as long as the text is always large
    // enough.
    std::vector<unsigned char> bytes(text.size());
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so they are cut off here. A
    // 44-character key ending in one = decodes to 33 bytes and is cut to 32; an 88-character
    // signature ending in == decodes to 66 and is cut to 64.
    bytes.resize(static_cast<std::size_t>(length) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
    return bytes;
}

// Checks a signature the way a verifier that never saw the signing code would: the raw public key
// and the package's bytes.
bool verifies(const std::string& publicKey, const std::string& signature, const std::string& bytes) {
    const auto key = fromBase64(publicKey);
    const auto signatureBytes = fromBase64(signature);
    // An Ed25519 public key has 32 bytes and its signature 64; anything else is no match.
    if (key.size() != 32 || signatureBytes.size() != 64) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The order matters: the two null checks come first, so OpenSSL gets a key and a context that
    // exist. Ed25519 hashes internally, so no digest is named and the whole message goes in with
    // one call.
    const bool ok = pkey != nullptr && context != nullptr &&
                    EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(context, signatureBytes.data(), signatureBytes.size(),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return ok;
}

// Holds one case of each thing a package must carry over: an executable file, a plain file, a
// folder with nothing in it and a relative symbolic link.
void makeBuildFolder(const fs::path& folder) {
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "share" / "empty");
    std::ofstream(folder / "bin" / "lqbatchrename") << "#!/bin/sh\n";
    fs::permissions(folder / "bin" / "lqbatchrename", fs::perms(0755));
    std::ofstream(folder / "share" / "data.txt") << "payload";
    fs::create_symlink("data.txt", folder / "share" / "alias");
}

TEST(UpdatePackageKeys, AGeneratedPairSignsWhatItsPublicKeyVerifies) {
    TemporaryFolder folder;
    const fs::path package = fs::path(folder.path()) / "p.tar.gz";
    makeBuildFolder(fs::path(folder.path()) / "build");
    Utility::writeUpdatePackage(fs::path(folder.path()) / "build", package, "2.0.0");

    const Utility::UpdatePackageKeyPair pair = Utility::generateUpdatePackageKeyPair();
    // The public half can be worked out from the private half alone, and must equal the one handed
    // out with the pair.
    EXPECT_EQ(Utility::updatePackagePublicKey(pair.privateKey), pair.publicKey);
    const Utility::UpdatePackageSummary summary = Utility::signUpdatePackage(package, pair.privateKey);

    // Read after signing, because the length and the signature in the summary must describe the
    // file as it now is on disk.
    std::string bytes = readText(package);
    EXPECT_EQ(summary.length, bytes.size());
    EXPECT_TRUE(verifies(pair.publicKey, summary.edSignature, bytes));
    // The signature must fail under an unrelated key, which shows that verifies does not simply
    // accept everything.
    EXPECT_FALSE(verifies(kTestUpdatePublicKey, summary.edSignature, bytes));
    // Flips a single bit in the middle of the package; that alone must break the signature.
    bytes[bytes.size() / 2] ^= 1;
    EXPECT_FALSE(verifies(pair.publicKey, summary.edSignature, bytes));
}

TEST(UpdatePackageKeys, TheTestKeyPairBelongsTogetherAndBadPrivateKeysAreRefused) {
    EXPECT_EQ(Utility::updatePackagePublicKey(kTestUpdatePrivateKey), kTestUpdatePublicKey);
    // Four ways to be no private key: empty, outside the base64 alphabet, valid base64 of only
    // three bytes, and a 44-character key without its first character, which leaves 43 and so no
    // whole groups of four.
    for (const char* bad : {"", "not base64!", "AAAA", kTestUpdatePublicKey + 1}) {
        try {
            Utility::updatePackagePublicKey(bad);
            ADD_FAILURE() << bad;
        } catch (const Utility::UpdatePackageBuildError& error) {
            EXPECT_EQ(error.kind, Utility::UpdatePackageBuildError::Case::invalidKey) << bad;
        }
    }
}

TEST(UpdatePackageBuilder, APackageOfABuildFolderInstallsAsTheSameTree) {
    TemporaryFolder folder;
    const fs::path build = fs::path(folder.path()) / "build";
    makeBuildFolder(build);
    const fs::path package = fs::path(folder.path()) / "p.tar.gz";
    Utility::writeUpdatePackage(build, package, "2.0.0");

    RecordingUpdateApplicationLauncher launcher;
    Utility::VersionedUpdateInstaller installer({fs::path(folder.path()) / "app", "bin/lqbatchrename", {}}, launcher);
    const auto installation = installer.install(package, "2.0.0");

    std::set<std::string> expected = treeListing(build);
    // The manifest is the one path the package adds to the build folder's own tree.
    expected.insert(std::string(Utility::kUpdatePackageManifestName));
    EXPECT_EQ(treeListing(installation.versionDirectory), expected);
    // The package's first entry names the version it was made for.
    EXPECT_EQ(Utility::readUpdatePackageManifestVersion(package), "2.0.0");
    // Reading through the alias shows that its relative target still resolves inside the installed
    // version; the next check shows it stayed a link and was not replaced by a copy.
    EXPECT_EQ(readText(installation.versionDirectory / "share" / "alias"), "payload");
    EXPECT_TRUE(fs::is_symlink(installation.versionDirectory / "share" / "alias"));
    EXPECT_EQ(fs::status(installation.launcherPath).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST(UpdatePackageBuilder, RefusesABuildFolderWithASpecialFileAndLeavesNoFileBehind) {
    TemporaryFolder folder;
    const fs::path build = fs::path(folder.path()) / "build";
    makeBuildFolder(build);
    // A pipe cannot go into a package. Without this assertion a failed mkfifo would leave an
    // ordinary build folder and the refusal would have nothing to refuse.
    ASSERT_EQ(::mkfifo((build / "share" / "pipe").c_str(), 0644), 0);
    const fs::path output = fs::path(folder.path()) / "out";
    fs::create_directories(output);

    try {
        Utility::writeUpdatePackage(build, output / "p.tar.gz", "2.0.0");
        FAIL() << "written";
    } catch (const Utility::UpdatePackageBuildError& error) {
        EXPECT_EQ(error.kind, Utility::UpdatePackageBuildError::Case::unsupportedEntry);
    }
    // The package would have been written into this folder, so an empty folder rules out a partial
    // package as well as a temporary file.
    EXPECT_TRUE(fs::is_empty(output));
}

TEST(UpdatePackageBuilder, RefusesAVersionThatCannotNameAFolderAndABuildHoldingTheManifestsName) {
    TemporaryFolder folder;
    const fs::path build = fs::path(folder.path()) / "build";
    makeBuildFolder(build);
    const fs::path output = fs::path(folder.path()) / "out";
    fs::create_directories(output);
    // Gives the kind of the refusal, or nullopt when the package was written, so that an
    // unexpected success shows up as a failed comparison.
    const auto refusal = [&](const std::string& version) -> std::optional<Utility::UpdatePackageBuildError::Case> {
        try {
            Utility::writeUpdatePackage(build, output / "p.tar.gz", version);
        } catch (const Utility::UpdatePackageBuildError& error) {
            return error.kind;
        }
        return std::nullopt;
    };
    for (const char* version : {"", "../2.0", "current", "2.0 beta"})
        EXPECT_EQ(refusal(version), Utility::UpdatePackageBuildError::Case::invalidVersion) << version;
    // Added only after the version checks, so those ran on a build folder without this obstacle.
    // The version 2.0.0 used next is valid, which leaves the file's name as the cause of the
    // refusal.
    std::ofstream(build / std::string(Utility::kUpdatePackageManifestName)) << R"({"version":"9.9.9"})";
    EXPECT_EQ(refusal("2.0.0"), Utility::UpdatePackageBuildError::Case::unsupportedEntry);
    EXPECT_TRUE(fs::is_empty(output));
}

// Runs the tool through the shell and returns its exit status with its standard output; standard
// error is dropped. A tool ended by a signal gives -1. The arguments are not quoted, so paths
// passed in must be free of spaces and shell characters.
std::pair<int, std::string> runTool(const std::string& arguments) {
    const std::string command = std::string(LQ_UPDATE_PACKAGE_TOOL) + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(UpdatePackageTool, GeneratesAKeyAndMakesASignedPackage) {
    TemporaryFolder folder;
    const std::string key = folder / "private.key";
    const auto [keyStatus, keyOutput] = runTool("generate-keys " + key);
    ASSERT_EQ(keyStatus, 0);
    ASSERT_EQ(keyOutput.rfind("publicEDKey ", 0), 0u) << keyOutput;
    // The prefix "publicEDKey " is 12 characters long, so the key runs from index 12 up to the
    // line break.
    const std::string publicKey = keyOutput.substr(12, keyOutput.find('\n') - 12);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The private key must be readable and writable by its owner and by nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing key file is never overwritten.
    const std::string keyText = readText(key);
    EXPECT_NE(runTool("generate-keys " + key).first, 0);
    EXPECT_EQ(readText(key), keyText);

    makeBuildFolder(fs::path(folder.path()) / "build");
    const std::string package = folder / "p.tar.gz";
    // Without the version the package would not bind one: refused.
    EXPECT_EQ(runTool("make " + (folder / "build") + " " + package + " " + key).first, 2);
    const auto [makeStatus, makeOutput] =
        runTool("make " + (folder / "build") + " " + package + " " + key + " 2.1.0");
    ASSERT_EQ(makeStatus, 0);
    std::istringstream lines(makeOutput);
    std::string signatureWord, signature, lengthWord, versionWord, version;
    std::uint64_t length = 0;
    // The tool prints word and value in turn, separated by white space, so one extraction in this
    // order reads all three pairs.
    lines >> signatureWord >> signature >> lengthWord >> length >> versionWord >> version;
    EXPECT_EQ(signatureWord, "edSignature");
    EXPECT_EQ(lengthWord, "length");
    EXPECT_EQ(versionWord, "version");
    EXPECT_EQ(version, "2.1.0");
    EXPECT_EQ(Utility::readUpdatePackageManifestVersion(package), "2.1.0");
    const std::string bytes = readText(package);
    EXPECT_EQ(length, bytes.size());
    EXPECT_TRUE(verifies(publicKey, signature, bytes));
    // The tool also leaves its output beside the package, and the two must match byte for byte.
    EXPECT_EQ(readText(package + ".signature"), makeOutput);

    // Wrong usage ends with status 2, as the call without a version did above.
    EXPECT_EQ(runTool("make").first, 2);
}

} // namespace
