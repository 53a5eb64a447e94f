/*
 * Tests how facts about a mounted file system become a set of capabilities, how that set is
 * written to JSON and read back, and how it decides which file names count as equal. expected()
 * builds the reference value: a table maps plain facts without touching a disk, the probe tests do
 * the same with real mounts and add the volume's identity, and the last group feeds the set to the
 * normaliser to get a comparison key or a refusal. A volume whose rules are not established leads
 * to a refusal there, not to a guessed key.
 */
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/VolumeCapabilities.h"
#include "Infrastructure/FileSystem/VolumeNameNormalizing.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DecodingError;
using Testing::TemporaryFolder;
using VolumeCapabilitiesS = CapabilityStatus;
using U = UnicodeComparisonForm;

// File system type numbers as Linux statfs reports them. They are kept in 64 bits because kBtrfs
// and kCifs have the top bit of 32 set and would turn negative in a signed 32-bit value.
constexpr std::int64_t kExt4 = 0xef53;
constexpr std::int64_t kTmpfs = 0x01021994;
constexpr std::int64_t kXfs = 0x58465342;
constexpr std::int64_t kBtrfs = 0x9123683e;
constexpr std::int64_t kZfs = 0x2fc12fc1;
constexpr std::int64_t kVfat = 0x4d44;
constexpr std::int64_t kExfat = 0x2011bab0;
constexpr std::int64_t kCifs = 0xff534d42;
constexpr std::int64_t kNfs = 0x6969;
constexpr std::int64_t kFuse = 0x65735546;

VolumeCapabilities expected(std::optional<bool> readOnly, std::optional<bool> caseSensitive, U form) {
    // An unreported read-only state counts as writable here: nullopt and false give conditional,
    // true gives unsupported, for renaming within the volume and for the modification and access
    // times.
    const VolumeCapabilitiesS writable = readOnly.value_or(false) ? VolumeCapabilitiesS::unsupported : VolumeCapabilitiesS::conditional;
    // The identity stays empty; tests on real volumes fill it in before comparing.
    return VolumeCapabilities{.volumeIdentity = std::nullopt,
                              .isReadOnly = readOnly,
                              .isCaseSensitive = caseSensitive,
                              .unicodeComparison = form,
                              .sameVolumeRename = writable,
                              .crossVolumeRename = VolumeCapabilitiesS::unsupported,
                              .creationTime = VolumeCapabilitiesS::unsupported,
                              .modificationTime = writable,
                              .accessTime = writable,
                              .providerMaterialization = VolumeCapabilitiesS::conditional};
}

struct RuleCase {
    // Becomes the suffix of the test's name in GoogleTest, so it has to be unique and free of
    // spaces and punctuation.
    const char* name;
    // In the rows below: read-only or unreported, file system type, and whether the folder is
    // casefolded.
    LinuxVolumeFacts facts;
    VolumeCapabilities capabilities;
};

class VolumeRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VolumeRules, MapKernelFactsToCapabilities) {
    EXPECT_EQ(LinuxVolumeCapabilityProbe::capabilities(GetParam().facts, std::nullopt), GetParam().capabilities);
}

// The casefolded flag outweighs the type: ext4 is case-sensitive and byte-exact without it,
// case-insensitive with canonical decomposition when it is set. FAT, network and FUSE volumes get
// volumeDefined, a form the normaliser later refuses. ZFS, which may normalise names, gets
// canonical composition instead of byte-exact.
INSTANTIATE_TEST_SUITE_P(
    Table, VolumeRules,
    ::testing::Values(
        RuleCase{"WritableExt4", {false, kExt4, false}, expected(false, true, U::byteExact)},
        RuleCase{"ReadOnlyExt4", {true, kExt4, false}, expected(true, true, U::byteExact)},
        RuleCase{"Tmpfs", {false, kTmpfs, false}, expected(false, true, U::byteExact)},
        RuleCase{"Xfs", {false, kXfs, false}, expected(false, true, U::byteExact)},
        RuleCase{"Btrfs", {false, kBtrfs, false}, expected(false, true, U::byteExact)},
        RuleCase{"LocalFileSystemThatMayNormalise", {false, kZfs, false}, expected(false, true, U::canonicalComposition)},
        RuleCase{"CasefoldedFolder", {false, kExt4, true}, expected(false, false, U::canonicalDecomposition)},
        RuleCase{"CasefoldedTmpfsFolder", {false, kTmpfs, true}, expected(false, false, U::canonicalDecomposition)},
        RuleCase{"Vfat", {false, kVfat, false}, expected(false, false, U::volumeDefined)},
        RuleCase{"Exfat", {false, kExfat, false}, expected(false, false, U::volumeDefined)},
        RuleCase{"Cifs", {false, kCifs, false}, expected(false, false, U::volumeDefined)},
        RuleCase{"Nfs", {false, kNfs, false}, expected(false, true, U::volumeDefined)},
        RuleCase{"Fuse", {false, kFuse, false}, expected(false, true, U::volumeDefined)},
        RuleCase{"ReadOnlyNotReported", {std::nullopt, kExt4, false},
                 expected(std::nullopt, true, U::byteExact)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeCapabilitiesJSON, RoundTripsAndLeavesAbsentOptionalsOut) {
    VolumeCapabilities c = expected(std::nullopt, true, U::canonicalComposition);
    const std::string text = BatchRenameCore::encodeCanonicalJSON(c.toJSON());
    // A value that is not known is left out as a key, not written as null, and reading the text
    // back restores it as absent.
    EXPECT_EQ(text.find("isReadOnly"), std::string::npos);
    EXPECT_EQ(text.find("volumeIdentity"), std::string::npos);
    EXPECT_NE(text.find(R"("unicodeComparison":"canonical-composition")"), std::string::npos);
    EXPECT_EQ(VolumeCapabilities::fromJSON(BatchRenameCore::parseJSON(text)), c);

    const std::vector<std::pair<U, std::string>> forms{{U::canonicalDecomposition, "canonical-decomposition"},
                                                       {U::canonicalComposition, "canonical-composition"},
                                                       {U::byteExact, "byte-exact"},
                                                       {U::volumeDefined, "volume-defined"},
                                                       {U::unknown, "unknown"}};
    // The spellings are stored data, so they are pinned one by one; comparing the counts makes a
    // newly added form fail here until it gets a row.
    ASSERT_EQ(BatchRenameCore::allCases<U>().size(), forms.size());
    for (const auto& [form, raw] : forms) {
        const VolumeCapabilities withForm = expected(false, true, form);
        EXPECT_EQ(withForm.toJSON().asObject().at("unicodeComparison"), BatchRenameCore::JSONValue(raw));
        EXPECT_EQ(VolumeCapabilities::fromJSON(withForm.toJSON()), withForm) << raw;
    }

    // The value above had neither optional set; with both set, the other path through writing and
    // reading is covered.
    c.volumeIdentity = StableIdentityToken::hashing("v");
    c.isReadOnly = true;
    EXPECT_EQ(VolumeCapabilities::fromJSON(c.toJSON()), c);
}

TEST(VolumeCapabilitiesJSON, RefusesMissingOrUnknownStatusesIgnoresOtherKeys) {
    auto object = expected(false, false, U::volumeDefined).toJSON().asObject();
    // Stays in the object copied below and is shown to be harmless first, so the later errors come
    // from the one key that each copy changes.
    object.insert_or_assign("extra", BatchRenameCore::JSONValue(true));
    EXPECT_NO_THROW(VolumeCapabilities::fromJSON(BatchRenameCore::JSONValue(object)));

    auto missing = object;
    // A status has no absent state, unlike the two optionals, so a missing key is an error.
    missing.erase("accessTime");
    EXPECT_THROW(VolumeCapabilities::fromJSON(BatchRenameCore::JSONValue(missing)), DecodingError);
    auto unknown = object;
    unknown.insert_or_assign("creationTime", BatchRenameCore::JSONValue(std::string("maybe")));
    EXPECT_THROW(VolumeCapabilities::fromJSON(BatchRenameCore::JSONValue(unknown)), DecodingError);
}

// --- The probe on real volumes -------------------------------------------------------------

class LinuxVolumeProbeTest : public ::testing::Test {
protected:
    AuthorizedFileResource resourceAt(const std::string& path) {
        return AuthorizedFileResource{BatchRenameCore::UUID::random(), path, LinuxFileIdentityReader().identity(path)};
    }
    TemporaryFolder folder;
    LinuxVolumeCapabilityProbe probe;
};

TEST_F(LinuxVolumeProbeTest, ProbesExt4TmpfsAndAReadOnlyBindMount) {
    LQ_REQUIRE_ROOT("mounting needs root");
    for (const char* name : {"ext4", "tmpfs", "readonly"}) Testing::makeFolder(folder / name);
    LQ_REQUIRE_DONE(folder.mountExt4Image(folder / "image", folder / "ext4"));
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "tmpfs"));
    Testing::writeFile(folder / "ext4/f");
    Testing::writeFile(folder / "tmpfs/f");
    // Read-only comes from this mount alone; the same files stay writable through the ext4 folder.
    LQ_REQUIRE_DONE(folder.bindMount(folder / "ext4", folder / "readonly", true));

    const AuthorizedFileResource ext4 = resourceAt(folder / "ext4/f");
    VolumeCapabilities want = expected(false, true, U::byteExact);
    want.volumeIdentity = ext4.identity.volume;
    EXPECT_EQ(probe.capabilities(ext4), want);

    const AuthorizedFileResource tmpfs = resourceAt(folder / "tmpfs/f");
    want.volumeIdentity = tmpfs.identity.volume;
    EXPECT_EQ(probe.capabilities(tmpfs), want);
    EXPECT_NE(tmpfs.identity.volume, ext4.identity.volume);

    // The same file system seen through a read-only mount.
    const AuthorizedFileResource readOnly = resourceAt(folder / "readonly/f");
    want = expected(true, true, U::byteExact);
    want.volumeIdentity = readOnly.identity.volume;
    EXPECT_EQ(probe.capabilities(readOnly), want);
}

TEST_F(LinuxVolumeProbeTest, ProbesTheFolderOfASymbolicLinkNotItsTarget) {
    LQ_REQUIRE_ROOT("mounting needs root");
    Testing::makeFolder(folder / "ro");
    Testing::writeFile(folder / "target");
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "ro"));
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "ro/link").c_str()), 0);
    // Made read-only after the link is created, which would be impossible afterwards. The target
    // lies in the writable temporary folder, so a probe that followed the link would report false.
    ASSERT_EQ(::mount(nullptr, (folder / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(probe.capabilities(resourceAt(folder / "ro/link")).isReadOnly, true);
}

TEST_F(LinuxVolumeProbeTest, MissingItemThrowsThePlatformError) {
    // Built by hand with an empty identity, as there is no item to read one from.
    AuthorizedFileResource resource{BatchRenameCore::UUID::random(), folder / "missing", {}};
    try {
        probe.capabilities(resource);
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

// --- Comparison keys -----------------------------------------------------------------------

std::string key(std::optional<bool> caseSensitive, U form, std::string_view name) {
    VolumeCapabilities c = expected(false, caseSensitive, form);
    return FrozenVolumeNameNormalizer(c).comparisonKey(name);
}

VolumeNameNormalizationError::Case refusal(std::optional<bool> caseSensitive, U form, std::string_view name) {
    try {
        key(caseSensitive, form, name);
    } catch (const VolumeNameNormalizationError& error) {
        return error.kind;
    }
    // Reached when nothing was thrown. FAIL cannot be used in a function that returns a value, so
    // the failure is recorded and a value-initialised case is returned.
    ADD_FAILURE() << "no refusal";
    return {};
}

TEST(FrozenVolumeNameNormalizerTest, RefusesUndeterminedVolumesCaseRuleFirst) {
    using E = VolumeNameNormalizationError::Case;
    EXPECT_EQ(refusal(std::nullopt, U::unknown, "a"), E::caseSensitivityUnverified);
    EXPECT_EQ(refusal(std::nullopt, U::canonicalComposition, "a"), E::caseSensitivityUnverified);
    // volumeDefined is refused just like unknown: neither names a form to normalise to.
    EXPECT_EQ(refusal(true, U::volumeDefined, "a"), E::unicodeNormalizationUnverified);
    EXPECT_EQ(refusal(false, U::unknown, "a"), E::unicodeNormalizationUnverified);
    // Both rules are settled here, so what is refused is the name: 0xff cannot occur in UTF-8.
    EXPECT_EQ(refusal(true, U::canonicalComposition, "bad\xff"), E::nameNotValidUTF8);
    EXPECT_STREQ(VolumeNameNormalizationError(E::nameNotValidUTF8).code(), "name-not-valid-utf8");
}

TEST(FrozenVolumeNameNormalizerTest, NormalisesAndFoldsAsTheVolumeCompares) {
    const std::string composedE = "\xC3\xA9";   // é
    const std::string decomposedE = "e\xCC\x81"; // e + combining acute
    // Case-insensitive, composed: "Cafe" + combining acute and "CAFÉ" are one name, "café".
    EXPECT_EQ(key(false, U::canonicalComposition, "Caf" + decomposedE), "caf" + composedE);
    EXPECT_EQ(key(false, U::canonicalComposition, "CAF\xC3\x89"), "caf" + composedE);
    // Case-sensitive, decomposed: case matters, the Unicode form does not.
    EXPECT_NE(key(true, U::canonicalDecomposition, "A.txt"), key(true, U::canonicalDecomposition, "a.txt"));
    EXPECT_EQ(key(true, U::canonicalDecomposition, composedE), key(true, U::canonicalDecomposition, decomposedE));
    EXPECT_EQ(key(true, U::canonicalDecomposition, composedE), decomposedE);
    // Widths and diacritics are kept.
    EXPECT_NE(key(false, U::canonicalComposition, "\xEF\xBC\xA1"), key(false, U::canonicalComposition, "a"));
    EXPECT_NE(key(false, U::canonicalComposition, composedE), key(false, U::canonicalComposition, "e"));
}

TEST(FrozenVolumeNameNormalizerTest, ByteExactKeysKeepTheNameAsWritten) {
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    EXPECT_EQ(key(true, U::byteExact, composed), composed);
    EXPECT_EQ(key(true, U::byteExact, decomposed), decomposed);
    EXPECT_NE(key(true, U::byteExact, "A"), key(true, U::byteExact, "a"));
    // Folding case does not normalise: the two forms stay two names.
    EXPECT_EQ(key(false, U::byteExact, "CAF\xC3\x89"), composed);
    // E followed by CC 81 folds to e followed by CC 81; the accent stays a separate character,
    // where canonical composition would have joined the two into C3 A9.
    EXPECT_EQ(key(false, U::byteExact, "CAFE\xCC\x81"), decomposed);
    using E = VolumeNameNormalizationError::Case;
    EXPECT_EQ(refusal(std::nullopt, U::byteExact, "a"), E::caseSensitivityUnverified);
    EXPECT_EQ(refusal(true, U::byteExact, "bad\xff"), E::nameNotValidUTF8);
}

TEST(FrozenVolumeNameNormalizerTest, FoldsCapitalIToDottedSmallIWhateverTheLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // Copied into a string because ICU owns the returned text and the default is about to change.
    const std::string previous = uloc_getDefault();
    uloc_setDefault("tr_TR", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string folded = key(false, U::canonicalComposition, "FILE");
    // The default is shared by the whole process, so it is restored before the result is compared.
    uloc_setDefault(previous.c_str(), &status);
    EXPECT_EQ(folded, "file");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
