/*
 * Installs real archives into temporary folders and checks the layout on disk: one folder per
 * version under the root, and a link named "current" that points at the one to run. Most tests go
 * through a fixture that writes a package, installs it and then reads the root back. Refused
 * packages are judged by the error's kind and by a listing of the whole tree before and after,
 * which must not differ. Later tests cover the step after installation: relaunching, going back
 * when that fails, remembering versions that cannot start and removing old ones. The last ones
 * start real scripts to check the process launcher and the version probe.
 */
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Updater/ProcessProgramVersionProbe.h"

#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "support/TemporaryFolder.h"
#include "support/RecordingUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/UpdateArchiveFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Utility::UpdatePackageInstallError;
using Utility::VersionedUpdateInstaller;
using Utility::UpdateProgramVersionAnswer;
using Utility::probeProgramVersion;
using VersionedUpdateInstallerCase = UpdatePackageInstallError::Case;
using namespace LQBatchRename::TestSupport;

// The smallest tree with each kind of content an installer must accept. There is no entry for the
// share folder, so it has to be created for the files in it, and share/up climbs one level but
// stays inside the version. The marker text tells apart two packages that are otherwise the same.
std::vector<PackageEntry> goodEntries(const std::string& marker) {
    return {
        PackageEntry::folder("bin"),
        PackageEntry::file("bin/lqbatchrename", "#!/bin/sh\nexit 0\n", 0755),
        PackageEntry::file("share/marker", marker),
        PackageEntry::symbolicLink("share/alias", "marker"),
        PackageEntry::symbolicLink("share/up", "../bin/lqbatchrename"),
        PackageEntry::hardLink("share/hard", "share/marker"),
    };
}

std::string linkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string("<none>") : target.string();
}

// The members are built in the order they are declared: the folder before the root path inside it,
// and the launcher before the installer that is given it. They go in reverse, so the temporary
// folder is removed last.
class VersionedUpdateInstallerTest : public ::testing::Test {
protected:
    // The root is not created here, so the first installation has to make it with its parent
    // folders. The limits are small to keep the packages that break them small: a file of 5000
    // bytes passes the first and 17 entries pass the second.
    VersionedUpdateInstallerTest()
        : m_root(fs::path(m_folder.path()) / "data" / "LQBatchRename" / "app"),
          m_installer({m_root, "bin/lqbatchrename", {4096, 16}}, m_launcher) {}

    // Packages lie beside the install root and not in it, so they never show up in rootEntries.
    fs::path package(const std::string& name, const std::vector<PackageEntry>& entries) {
        const fs::path file = fs::path(m_folder.path()) / "packages" / name;
        fs::create_directories(file.parent_path());
        writePackage(file, entries);
        return file;
    }

    // The marker is part of the file name, so two packages for one version do not overwrite each
    // other.
    Utility::UpdatePackageInstallation installGood(const std::string& version, const std::string& marker) {
        return m_installer.install(package(version + "-" + marker + ".tar.gz", goodEntries(marker)), version);
    }

    // Lists the top level only, hidden names included, so a leftover staging or retired folder
    // would be seen. Throws if the root does not exist.
    std::set<std::string> rootEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root)) names.insert(entry.path().filename().string());
        return names;
    }

    TemporaryFolder m_folder;
    fs::path m_root;
    RecordingUpdateApplicationLauncher m_launcher;
    VersionedUpdateInstaller m_installer;
};

TEST_F(VersionedUpdateInstallerTest, InstallsAVersionAndPointsCurrentAtIt) {
    const auto installation = installGood("1.0.0", "one");

    EXPECT_EQ(installation.version, "1.0.0");
    EXPECT_EQ(installation.versionDirectory, m_root / "1.0.0");
    EXPECT_EQ(installation.launcherPath, m_root / "1.0.0" / "bin" / "lqbatchrename");
    // A first installation has nothing to go back to.
    EXPECT_FALSE(installation.previousVersionDirectory);
    // The link holds the bare folder name, not an absolute path, so it is resolved from the root
    // it lies in.
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
    EXPECT_EQ(m_installer.currentVersion(), "1.0.0");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "one");
    EXPECT_EQ(linkTarget(m_root / "1.0.0" / "share" / "alias"), "marker");
    EXPECT_EQ(readText(m_root / "1.0.0" / "share" / "hard"), "one");
    struct stat launcher {}, marker {}, hard {};
    ASSERT_EQ(::stat((m_root / "1.0.0/bin/lqbatchrename").c_str(), &launcher), 0);
    ASSERT_EQ(::stat((m_root / "1.0.0/share/marker").c_str(), &marker), 0);
    ASSERT_EQ(::stat((m_root / "1.0.0/share/hard").c_str(), &hard), 0);
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so the check shows
    // that none of them was added.
    EXPECT_EQ(launcher.st_mode & 07777, 0755u);
    EXPECT_EQ(marker.st_mode & 07777, 0644u);
    // Equal inode numbers show that the hard link is one file with two names, not a second copy.
    EXPECT_EQ(marker.st_ino, hard.st_ino);
    // An exact comparison: a staging folder that was not cleaned up would make the set larger.
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"1.0.0", "current"}));
}

TEST_F(VersionedUpdateInstallerTest, ANewVersionSwitchesCurrentAndKeepsThePreviousOne) {
    installGood("1.9.3", "old");
    // 1.10.0 sorts before 1.9.3 as text but is the newer version, since 10 is greater than 9.
    // Comparing the names as strings would refuse this installation.
    const auto installation = installGood("1.10.0", "new");

    EXPECT_EQ(installation.previousVersionDirectory, m_root / "1.9.3");
    EXPECT_EQ(linkTarget(m_root / "current"), "1.10.0");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "new");
    EXPECT_EQ(readText(m_root / "1.9.3" / "share" / "marker"), "old");
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"1.9.3", "1.10.0", "current"}));
}

TEST_F(VersionedUpdateInstallerTest, InstallingTheRunningVersionAgainReplacesItsContentAndSetsItsOldContentAside) {
    installGood("1.0.0", "first");
    const auto installation = installGood("1.0.0", "second");

    // Old and new content share one version folder, so there is no other version to report as the
    // previous one.
    EXPECT_FALSE(installation.previousVersionDirectory);
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "second");
    // The content the running program started from stays until the next installation.
    std::set<std::string> retired;
    // The rest of the name after the prefix is not fixed, so the folder is searched for and not
    // named.
    for (const std::string& name : rootEntries())
        if (name.rfind(".retired-", 0) == 0) retired.insert(name);
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(readText(m_root / *retired.begin() / "share" / "marker"), "first");

    // The next installation clears the retired folder away, while 1.0.0 stays as the version
    // before.
    installGood("1.1.0", "third");
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"1.0.0", "1.1.0", "current"}));
}

TEST_F(VersionedUpdateInstallerTest, AVersionOlderThanCurrentIsRefusedWithNothingLeftOver) {
    installGood("1.0.0", "first");
    installGood("2.0.0", "current");
    // Three ways to be older: a version whose folder still exists, one never installed, and a
    // pre-release, which comes before the release of the same number.
    for (const std::string version : {"1.0.0", "1.5.0", "2.0.0-rc1"}) {
        try {
            installGood(version, "older");
            FAIL() << version << " installed";
        } catch (const UpdatePackageInstallError& error) {
            EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::olderThanCurrent) << version;
        }
    }
    EXPECT_EQ(linkTarget(m_root / "current"), "2.0.0");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "current");
    // The refused package for 1.0.0 carried the marker "older", so reading "first" shows that the
    // existing folder was not touched.
    EXPECT_EQ(readText(m_root / "1.0.0" / "share" / "marker"), "first");
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"1.0.0", "2.0.0", "current"}));
}

// d/s leads to the top of the version, so d/t, which is s/share, leads to share, and d/u, which is
// t/marker, ends at share/marker. The checks must resolve links against the finished tree, because
// d/t comes before the d/s it needs.
TEST_F(VersionedUpdateInstallerTest, LinksThroughLinksThatStayInsideInstall) {
    std::vector<PackageEntry> entries = goodEntries("chain");
    entries.push_back(PackageEntry::symbolicLink("d/t", "s/share")); // made before the link it goes through
    entries.push_back(PackageEntry::symbolicLink("d/s", ".."));
    entries.push_back(PackageEntry::symbolicLink("d/u", "t/marker"));
    const auto installation = m_installer.install(package("chain.tar.gz", entries), "1.0.0");
    EXPECT_EQ(readText(installation.versionDirectory / "d" / "u"), "chain");
}

// One row of the table: the entries to pack and the kind of error they must cause. PrintTo makes
// GoogleTest show the row's name in place of the raw bytes of the struct.
struct RefusedPackage {
    const char* name;
    std::vector<PackageEntry> entries;
    VersionedUpdateInstallerCase expected;
    friend void PrintTo(const RefusedPackage& row, std::ostream* out) { *out << row.name; }
};

class RefusedPackages : public VersionedUpdateInstallerTest, public ::testing::WithParamInterface<RefusedPackage> {};

TEST_P(RefusedPackages, InstallNothingAndLeaveNoStagingFolder) {
    // A version is in place beforehand, so the test can also show that a refusal leaves "current"
    // and its content alone.
    installGood("1.0.0", "kept");
    const auto before = treeListing(m_folder.path());
    const fs::path file = package("refused.tar.gz", GetParam().entries);
    // Taken after the package was written, so the comparison below sees only what the installation
    // itself adds.
    const auto beforeWithPackage = treeListing(m_folder.path());

    try {
        m_installer.install(file, "2.0.0");
        FAIL() << "installed";
    } catch (const UpdatePackageInstallError& error) {
        EXPECT_EQ(error.kind, GetParam().expected) << error.what() << ": " << error.detail;
    }

    // Covers the whole temporary folder and not just the root, so a file that escaped into a
    // neighbouring folder is found too.
    EXPECT_EQ(treeListing(m_folder.path()), beforeWithPackage);
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "kept");
    EXPECT_GE(beforeWithPackage.size(), before.size());
}

// The base entries install without trouble on their own, launcher included, so a refusal must come
// from the extra ones.
std::vector<PackageEntry> withGood(std::vector<PackageEntry> extra) {
    std::vector<PackageEntry> entries = goodEntries("bad");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// The launcher counts as one of the entries: a count of 17 gives the launcher and f1 to f16, one
// more than the limit of 16.
std::vector<PackageEntry> manyFiles(int count) {
    std::vector<PackageEntry> entries{PackageEntry::file("bin/lqbatchrename", "#!/bin/sh\n", 0755)};
    for (int i = 1; i < count; ++i) entries.push_back(PackageEntry::file("f" + std::to_string(i), "x"));
    return entries;
}

using Kind = PackageEntry::Kind;
// A link is resolved from the folder it lies in. For share/up2 with "../..", the first step
// reaches the top and the second leaves it. For a/b, the text "c/../../../x" goes down to a/c,
// back to a, to the top and then out. In the chain, d/s is the top, so "s/.." is already outside,
// although as plain text it looks like d. The last three rows do without withGood, because that
// would add a valid launcher and hide the missing one.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPackages,
    ::testing::Values(
        RefusedPackage{"ParentReference", withGood({PackageEntry::file("../x", "out")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"ParentReferenceInside", withGood({PackageEntry::file("a/../../x", "out")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"AbsolutePath", withGood({PackageEntry::file("/abs", "out")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkToAbsoluteFolder", withGood({PackageEntry::symbolicLink("etc", "/etc")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkClimbingOut", withGood({PackageEntry::symbolicLink("share/up2", "../..")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkClimbingOutAfterDescending",
                       withGood({PackageEntry::symbolicLink("a/b", "c/../../../x")}), VersionedUpdateInstallerCase::unsafeEntry},
        // Each link text stays inside on its own; resolved through one another they climb out.
        RefusedPackage{"LinkChainClimbingOut",
                       withGood({PackageEntry::symbolicLink("d/s", ".."), PackageEntry::symbolicLink("d/t", "s/.."),
                                 PackageEntry::symbolicLink("d/u", "t/..")}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkChainMadeBeforeItsTarget",
                       withGood({PackageEntry::symbolicLink("d/t", "s/../etc"), PackageEntry::symbolicLink("d/s", "..")}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkThroughALinkToTheTop",
                       withGood({PackageEntry::symbolicLink("a/up", ".."), PackageEntry::symbolicLink("b", "a/up/../x")}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"LinkLoop",
                       withGood({PackageEntry::symbolicLink("l1", "l2"), PackageEntry::symbolicLink("l2", "l1")}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"HardLinkOut", withGood({PackageEntry::hardLink("h", "../outside")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"HardLinkToAbsolute", withGood({PackageEntry::hardLink("h", "/etc/passwd")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"HardLinkToMissing", withGood({PackageEntry::hardLink("h", "nowhere")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"WriteThroughAnInsideLink",
                       withGood({PackageEntry::symbolicLink("tools", "bin"), PackageEntry::file("tools/evil", "x")}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"DuplicateFile", withGood({PackageEntry::file("share/marker", "again")}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"Fifo", withGood({PackageEntry::special("pipe", Kind::fifo)}), VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"CharacterDevice", withGood({PackageEntry::special("null", Kind::characterDevice)}),
                       VersionedUpdateInstallerCase::unsafeEntry},
        RefusedPackage{"OversizedEntry", withGood({PackageEntry::file("big", std::string(5000, 'b'))}),
                       VersionedUpdateInstallerCase::packageTooLarge},
        RefusedPackage{"TooManyEntries", manyFiles(17), VersionedUpdateInstallerCase::tooManyEntries},
        RefusedPackage{"NoLauncher", {PackageEntry::file("share/marker", "x")}, VersionedUpdateInstallerCase::missingLauncher},
        RefusedPackage{"LauncherNotExecutable", {PackageEntry::file("bin/lqbatchrename", "x", 0644)},
                       VersionedUpdateInstallerCase::missingLauncher},
        RefusedPackage{"LauncherIsALink",
                       {PackageEntry::file("bin/real", "x", 0755), PackageEntry::symbolicLink("bin/lqbatchrename", "real")},
                       VersionedUpdateInstallerCase::missingLauncher}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionedUpdateInstallerTest, RefusesFilesThatAreNotWholeGzipTarPackages) {
    // Gives each of the bad files something they could damage.
    installGood("1.0.0", "kept");
    const fs::path good = package("whole.tar.gz", goodEntries("whole"));
    const std::string bytes = readText(good);
    const fs::path truncated = fs::path(m_folder.path()) / "packages" / "truncated.tar.gz";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete before the installer opens it. Half of the bytes leaves a proper gzip start
    // with a missing end, so the error appears only while reading.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const fs::path garbage = fs::path(m_folder.path()) / "packages" / "garbage.tar.gz";
    std::ofstream(garbage, std::ios::binary) << "this is not an archive at all";
    const fs::path empty = fs::path(m_folder.path()) / "packages" / "empty.tar.gz";
    std::ofstream(empty, std::ios::binary) << "";
    // Only the path is made, never the file.
    const fs::path missing = fs::path(m_folder.path()) / "packages" / "missing.tar.gz";

    for (const fs::path& file : {truncated, garbage, empty, missing}) {
        SCOPED_TRACE(file.filename().string());
        // Taken again for each file, so a leftover is reported for the file that caused it.
        const auto before = treeListing(m_folder.path());
        try {
            m_installer.install(file, "2.0.0");
            ADD_FAILURE() << "installed";
        } catch (const UpdatePackageInstallError& error) {
            // An empty file reads as an archive without entries, which then has no launcher.
            EXPECT_TRUE(error.kind == VersionedUpdateInstallerCase::unreadablePackage || error.kind == VersionedUpdateInstallerCase::missingLauncher) << error.what();
        }
        EXPECT_EQ(treeListing(m_folder.path()), before);
    }
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
}

// One row: a version string and whether it may name a folder. The string is a std::string and not
// a C string because one row has a NUL byte inside it.
struct VersionName {
    const char* name;
    std::string version;
    bool valid;
    friend void PrintTo(const VersionName& row, std::ostream* out) { *out << row.name; }
};

class VersionNames : public VersionedUpdateInstallerTest, public ::testing::WithParamInterface<VersionName> {};

// The package is valid in each row, so the version name alone decides the outcome.
TEST_P(VersionNames, AreUsedAsTheyAreOrRefusedBeforeAnythingIsWritten) {
    const fs::path file = package("any.tar.gz", goodEntries("v"));
    if (GetParam().valid) {
        // An accepted name comes back unchanged, so the folder is named exactly as the version was
        // given.
        EXPECT_EQ(VersionedUpdateInstaller::sanitizedVersionName(GetParam().version), GetParam().version);
        EXPECT_EQ(m_installer.install(file, GetParam().version).versionDirectory, m_root / GetParam().version);
        return;
    }
    try {
        m_installer.install(file, GetParam().version);
        FAIL() << "installed";
    } catch (const UpdatePackageInstallError& error) {
        EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::invalidVersion);
    }
    // The root did not exist before, so its absence shows that the name was checked before any
    // folder was made.
    EXPECT_FALSE(fs::exists(m_root));
}

// The length bound lies between 64, which is accepted, and 65. Names with a special meaning in the
// root are refused as well: "current" is the link, and a leading dot would collide with the
// staging folders. NulInside passes the length 3 explicitly, since a C string would end after the
// "1" and become a valid version.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionNames,
    ::testing::Values(VersionName{"Dotted", "1.10.0", true}, VersionName{"BuildSuffix", "2024.1+build-7_x", true},
                      VersionName{"LetterFirst", "A1", false}, VersionName{"LeadingV", "v1.2", true},
                      VersionName{"PreReleaseWithoutSeparator", "1.2.0rc1", true},
                      VersionName{"PreReleaseAfterDot", "1.2.0.rc1", true}, VersionName{"Tilde", "1.2.0~rc1", false},
                      VersionName{"EmptyTag", "1.2.0-", false}, VersionName{"EmptyBuild", "1.2.0+", false},
                      VersionName{"WordOnly", "beta", false}, VersionName{"Longest", std::string(64, '9'), true},
                      VersionName{"Empty", "", false}, VersionName{"Dot", ".", false}, VersionName{"DotDot", "..", false},
                      VersionName{"Climbing", "../x", false}, VersionName{"Slash", "a/b", false},
                      VersionName{"Hidden", ".staging-1", false}, VersionName{"LinkName", "current", false},
                      VersionName{"Blank", "1 0", false}, VersionName{"TooLong", std::string(65, '9'), false},
                      VersionName{"DashFirst", "-1", false}, VersionName{"NonASCII", "1.0\xC3\xA9", false},
                      VersionName{"NulInside", std::string("1\0x", 3), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionedUpdateInstallerTest, RelaunchStartsTheInstalledLauncher) {
    const auto installation = installGood("1.0.0", "one");
    // The launcher only records the call, so no program is started here.
    m_installer.relaunch(installation, {"--updated"});
    // The path goes through the version folder and not through "current", so a later switch of the
    // link cannot change which program is started.
    const std::vector<RecordingUpdateApplicationLauncher::Launch> expected{
        {m_root / "1.0.0" / "bin" / "lqbatchrename", {"--updated"}}};
    EXPECT_EQ(m_launcher.launches(), expected);
}

// The unpacked program is asked its version before anything switches: it must answer, and answer the
// version the package was signed as; otherwise nothing is installed and "current" stays.
TEST_F(VersionedUpdateInstallerTest, AProgramThatCannotStartOrSaysAnotherVersionIsNotInstalled) {
    // One row: what the second package's program answers, which refusal follows, and whether that
    // refusal is kept. An empty refusal means that the installation succeeds.
    struct Row {
        const char* name;
        UpdateProgramVersionAnswer answer;
        std::optional<VersionedUpdateInstallerCase> refusal;
        bool remembered = false; // never installed or offered again
    };
    // The accepted answer ends with a line break, so the comparison has to tolerate one. Only a
    // program that really failed to start is remembered; one that ran out of time may just have
    // been slow, so it can be tried again.
    const std::vector<Row> rows{
        {"its own version", {"2.0.0\n", ""}, std::nullopt},
        {"another version", {"1.0.0", ""}, VersionedUpdateInstallerCase::programVersionMismatch},
        {"no answer", {std::nullopt, "ended with status 127: libQt6Widgetz.so.6: cannot open shared object file"},
         VersionedUpdateInstallerCase::programCannotStart, true},
        {"no answer in time", {std::nullopt, "no answer within 120000 ms", true}, VersionedUpdateInstallerCase::programCannotStart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new root for each row, because a remembered failure would otherwise carry over into
        // the next one.
        TemporaryFolder folder;
        const fs::path root = fs::path(folder.path()) / "app";
        std::vector<fs::path> asked;
        VersionedUpdateInstaller::Options options{root, "bin/lqbatchrename", {4096, 16}};
        // Stands in for running the program. It records each path asked about, so the test can
        // count the questions as well as answer them.
        options.programVersion = [&](const fs::path& program) {
            asked.push_back(program);
            EXPECT_TRUE(fs::is_regular_file(program)) << "asked before the program was unpacked";
            // The first installation's program is what it says it is.
            return asked.size() == 1 ? UpdateProgramVersionAnswer{"1.0.0", ""} : row.answer;
        };
        VersionedUpdateInstaller installer(options, m_launcher);
        // The call is the first one recorded, so the answer is 1.0.0 whatever the row says, and
        // "current" gets a version to stay on.
        installer.install(package(std::string(row.name) + "-1.tar.gz", goodEntries("one")), "1.0.0");
        const fs::path file = package(std::string(row.name) + "-2.tar.gz", goodEntries("two"));
        if (!row.refusal) {
            installer.install(file, "2.0.0");
            EXPECT_EQ(installer.currentVersion(), "2.0.0");
        } else {
            try {
                installer.install(file, "2.0.0");
                ADD_FAILURE() << "installed";
            } catch (const UpdatePackageInstallError& error) {
                EXPECT_EQ(error.kind, *row.refusal) << error.detail;
            }
            EXPECT_EQ(installer.currentVersion(), "1.0.0");
            // The program was asked while still in staging, so a refusal must leave no folder with
            // the version's name.
            EXPECT_FALSE(fs::exists(root / "2.0.0"));
            EXPECT_EQ(installer.hasFailedToStart("2.0.0"), row.remembered);
            // Its refusal was told at the installation: no start tells it.
            EXPECT_FALSE(installer.countFailureNotice("2.0.0", 2));
        }
        // One question per installation, the first for 1.0.0 and the second for 2.0.0.
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].filename(), "lqbatchrename");
        if (row.remembered) {
            // The same file once more: the refusal now comes from the stored failure and has its
            // own kind.
            try {
                installer.install(file, "2.0.0");
                ADD_FAILURE() << "installed after its program could not start";
            } catch (const UpdatePackageInstallError& error) {
                EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::failedToStartBefore);
            }
            // Still two questions, so the stored failure is looked up before the program is run.
            EXPECT_EQ(asked.size(), 2u) << "its program was tried again";
        }
    }
}

// A version that could not start is never installed again; its failure is told a bounded number of
// times; a failed "current" does not hold back a version that is newer than the one that runs.
TEST_F(VersionedUpdateInstallerTest, AVersionThatFailedToStartIsNeverInstalledAgainAndItsFailureIsToldTwice) {
    installGood("2.0.0", "one");
    // Marks the version that "current" points at, as happens when an installed version turns out
    // not to start.
    m_installer.markFailedToStart("2.0.0");
    EXPECT_TRUE(m_installer.hasFailedToStart("2.0.0"));
    // The mark belongs to one version and does not spread to others.
    EXPECT_FALSE(m_installer.hasFailedToStart("1.0.0"));
    try {
        installGood("2.0.0", "again");
        ADD_FAILURE() << "installed again";
    } catch (const UpdatePackageInstallError& error) {
        EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::failedToStartBefore);
    }
    // Each call counts, so the same question gives a different answer the second time: with the
    // bound 2, the first call here is true and the next one false.
    EXPECT_TRUE(m_installer.countFailureNotice("2.0.0", 2));
    EXPECT_FALSE(m_installer.countFailureNotice("2.0.0", 2));
    EXPECT_FALSE(m_installer.countFailureNotice("1.0.0", 2)); // never failed: nothing to tell
    // 1.5.0 is older than 2.0.0 and would normally be refused as olderThanCurrent. It is accepted
    // because the current version is marked as failed and so does not count in the comparison.
    installGood("1.5.0", "older than the failed one");
    EXPECT_EQ(m_installer.currentVersion(), "1.5.0");
    // Moving on to another version does not clear the mark.
    EXPECT_TRUE(m_installer.hasFailedToStart("2.0.0"));
}

TEST_F(VersionedUpdateInstallerTest, TheRestartGoesThroughTheRestartProgramWhenThereIsOne) {
    // Same root and limits as the fixture's installer; the restart program is the only difference.
    VersionedUpdateInstaller::Options options{m_root, "bin/lqbatchrename", {4096, 16}};
    options.restartProgram = "/opt/shipped/bin/LQBatchRename";
    VersionedUpdateInstaller installer(options, m_launcher);
    // The installation names its own launcher, but relaunch must start the restart program instead
    // and pass the arguments on unchanged.
    installer.relaunch(installer.install(package("r.tar.gz", goodEntries("one")), "1.0.0"), {"--updated"});
    const std::vector<RecordingUpdateApplicationLauncher::Launch> expected{{"/opt/shipped/bin/LQBatchRename", {"--updated"}}};
    EXPECT_EQ(m_launcher.launches(), expected);
}

TEST_F(VersionedUpdateInstallerTest, AFailedRelaunchSwitchesCurrentBackToThePreviousVersion) {
    installGood("1.0.0", "one");
    const auto installation = installGood("1.1.0", "two");
    // Makes the recording launcher throw this error, so relaunch fails after the installation has
    // already switched "current".
    m_launcher.failWith(UpdatePackageInstallError(VersionedUpdateInstallerCase::launchFailed, "exec failed"));

    try {
        m_installer.relaunch(installation, {});
        FAIL() << "relaunched";
    } catch (const UpdatePackageInstallError& error) {
        EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::launchFailed);
        // The launcher's own error reaches the caller with its detail, after the link was put
        // back.
        EXPECT_EQ(error.detail, "exec failed");
    }
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
    // Only the link goes back; the folder of the version that did not start stays.
    EXPECT_TRUE(fs::exists(m_root / "1.1.0" / "bin" / "lqbatchrename"));
}

TEST_F(VersionedUpdateInstallerTest, AFailedFirstRelaunchLeavesCurrentOnTheOnlyVersion) {
    const auto installation = installGood("1.0.0", "one");
    m_launcher.failWith(UpdatePackageInstallError(VersionedUpdateInstallerCase::launchFailed, "exec failed"));
    EXPECT_THROW(m_installer.relaunch(installation, {}), UpdatePackageInstallError);
    // There is no previous version to switch to, and a removed link would leave nothing to start.
    EXPECT_EQ(linkTarget(m_root / "current"), "1.0.0");
}

TEST_F(VersionedUpdateInstallerTest, RemovingSupersededVersionsKeepsCurrentAndNeverFollowsLinksOut) {
    installGood("1.0.0", "one");
    installGood("1.1.0", "two");
    // Something outside the install folder that a link inside an old version points at.
    const fs::path outside = fs::path(m_folder.path()) / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious") << "keep";
    // Deleting 1.0.0 must remove this link itself. Following it would empty the folder outside.
    fs::create_directory_symlink(outside, m_root / "1.0.0" / "out");
    // A leftover as an interrupted installation would leave it, with a nested file so that the
    // removal has to be recursive.
    fs::create_directories(m_root / ".staging-left" / "deep");
    std::ofstream(m_root / ".staging-left" / "deep" / "file") << "x";
    // The blanks make this an invalid version name, so the folder is not the installer's to
    // remove.
    fs::create_directories(m_root / "not a version");

    // Only removed versions are reported. The staging folder goes too, as the listing below shows,
    // but it is not named.
    EXPECT_EQ(m_installer.removeSupersededVersions(), (std::vector<std::string>{"1.0.0"}));

    EXPECT_EQ(rootEntries(), (std::set<std::string>{"1.1.0", "current", "not a version"}));
    EXPECT_EQ(readText(outside / "precious"), "keep");
    EXPECT_EQ(readText(m_root / "current" / "share" / "marker"), "two");
}

TEST_F(VersionedUpdateInstallerTest, InstallationsOnOneRootFromTwoInstallersAreSerialised) {
    // A second object on the same root, so a lock held inside one installer would not be enough to
    // keep the two apart.
    VersionedUpdateInstaller other({m_root, "bin/lqbatchrename", {4096, 16}}, m_launcher);
    // Written once before the threads start, which then only read it.
    const fs::path file = package("shared.tar.gz", goodEntries("shared"));
    std::map<std::string, std::string> failures;
    std::mutex failuresMutex;
    // Installs five versions, with the letters a to e after the prefix. Errors are collected and
    // not thrown on, because an exception leaving a thread's function would end the whole test
    // program.
    const auto run = [&](VersionedUpdateInstaller& installer, const std::string& prefix) {
        for (int i = 0; i < 5; ++i) {
            try {
                installer.install(file, "1.0.0+" + prefix + std::string(1, static_cast<char>('a' + i)));
            } catch (const UpdatePackageInstallError& error) {
                // The map is shared by all three threads, so each write to it takes this mutex.
                std::scoped_lock lock(failuresMutex);
                failures["1.0.0+" + prefix + std::string(1, static_cast<char>('a' + i))] = error.detail;
            }
        }
    };
    // Versions of one precedence (build metadata differs): whichever runs last, none is older than
    // the current one.
    std::thread first([&] { run(m_installer, "first"); });
    std::thread second([&] { run(other, "second"); });
    // The first and third threads use the same installer, so the test covers calls on one object
    // as well as calls from two objects.
    std::thread third([&] { run(m_installer, "third"); });
    first.join();
    second.join();
    third.join();

    // The text after << is evaluated only when the check fails, that is when the map has an entry,
    // so begin() is not read on an empty map.
    EXPECT_TRUE(failures.empty()) << failures.begin()->first << ": " << failures.begin()->second;
    const auto entries = rootEntries();
    // Three threads with five versions each make 15 folders, and "current" is the sixteenth entry.
    // A staging folder left behind would raise the number.
    EXPECT_EQ(entries.size(), 16u);
    for (const std::string& name : entries) {
        if (name == "current") continue;
        EXPECT_EQ(readText(m_root / name / "share" / "marker"), "shared") << name;
    }
    ASSERT_TRUE(m_installer.currentVersion());
}

TEST(UpdateInstallRoot, ComesFromTheDataHomeOrHome) {
    using Environment = std::map<std::string, std::string, std::less<>>;
    // Looks names up in a map instead of the real environment. The transparent std::less<> lets
    // find take a string_view without making a string.
    const auto root = [](Environment values) {
        return VersionedUpdateInstaller::defaultInstallRoot([values](std::string_view name) -> std::optional<std::string> {
            const auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    };
    // The data home wins when it is an absolute path. In the next two cases it is relative or
    // empty, and the folder under HOME is used instead.
    EXPECT_EQ(root({{"XDG_DATA_HOME", "/d/data"}, {"HOME", "/home/u"}}), fs::path("/d/data/LQBatchRename/app"));
    EXPECT_EQ(root({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}),
              fs::path("/home/u/.local/share/LQBatchRename/app"));
    EXPECT_EQ(root({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}), fs::path("/home/u/.local/share/LQBatchRename/app"));
    // A relative HOME is as good as none: there is no root at all, rather than one that depends on
    // the working directory.
    EXPECT_EQ(root({{"HOME", "home"}}), std::nullopt);
    EXPECT_EQ(root({}), std::nullopt);
}

TEST(ProcessUpdateApplicationLauncher, StartsTheProgramDetachedWithItsArguments) {
    TemporaryFolder folder;
    const fs::path script = fs::path(folder.path()) / "launcher";
    const fs::path record = fs::path(folder.path()) / "record";
    // The script writes to a temporary name and then renames it, so the record appears only once
    // it is complete and the wait below cannot see half of it.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > " << record.string() << ".tmp\nmv " << record.string()
                          << ".tmp " << record.string() << "\n";
    fs::permissions(script, fs::perms::owner_all);

    Utility::ProcessUpdateApplicationLauncher launcher;
    launcher.launch(script, {"--updated", "two words"});

    // The program runs detached, so the test can only watch for its result: 500 tries of 20 ms,
    // about 10 seconds at most. If nothing appears, the comparison below fails on an empty text.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readText(record), "--updated two words\n");
}

TEST(ProcessUpdateApplicationLauncher, ReportsAProgramThatCannotBeStarted) {
    TemporaryFolder folder;
    const fs::path notExecutable = fs::path(folder.path()) / "plain";
    // A newly written file has no execute permission, so it exists but cannot be started.
    std::ofstream(notExecutable) << "data";
    for (const fs::path& program : {fs::path(folder.path()) / "missing", notExecutable}) {
        try {
            Utility::ProcessUpdateApplicationLauncher().launch(program, {});
            ADD_FAILURE() << program << " started";
        } catch (const UpdatePackageInstallError& error) {
            // The failure to start must reach the caller of launch, although the program would run
            // detached.
            EXPECT_EQ(error.kind, VersionedUpdateInstallerCase::launchFailed);
        }
    }
}


// The probe's answer is the program's standard output when it ends with 0 within the bound; otherwise
// why it did not answer, with the first line it wrote to standard error (the loader names a missing
// library there).
TEST(ProcessProgramVersionProbe, AnswersWhatTheProgramSaysOrWhyItDidNot) {
    // One row: the script to run, the version text expected, and a piece of text that the failure
    // must contain.
    struct Row {
        const char* name;
        const char* script; // null: no program at all
        std::optional<std::string> version;
        const char* failureHas;
    };
    // The first script answers only when it is given the argument, which shows that the probe
    // passes it on. The version keeps its line break, since the probe returns the output as it is.
    // In the row that never answers, exec turns the shell itself into sleep, so there is a single
    // process for the probe to end, long before its 60 seconds are over.
    const std::vector<Row> rows{
        {"says its version", "#!/bin/sh\n[ \"$1\" = --print-version ] && echo 2.0.0\n", "2.0.0\n", ""},
        {"cannot load a library", "#!/bin/sh\necho 'error while loading shared libraries: libx.so' >&2\nexit 127\n",
         std::nullopt, "status 127: error while loading shared libraries: libx.so"},
        {"is killed", "#!/bin/sh\nkill -9 $$\n", std::nullopt, "signal 9"},
        {"never answers", "#!/bin/sh\nexec sleep 60\n", std::nullopt, "no answer within 300 ms"},
        {"is not there", nullptr, std::nullopt, "cannot run the program"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        const fs::path program = fs::path(folder.path()) / "program";
        // Without a script the path stays empty on disk, which is the case of a missing program.
        if (row.script) {
            // The temporary stream closes the file here; Linux refuses to run a file that is still
            // open for writing.
            std::ofstream(program) << row.script;
            fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);
        }
        // The bound of 300 ms applies to each row, but only the sleeping script is meant to reach
        // it.
        const UpdateProgramVersionAnswer answer = probeProgramVersion(program, "--print-version", std::chrono::milliseconds(300));
        EXPECT_EQ(answer.version, row.version);
        // The piece is searched for and not compared, so the wording around it may change. An
        // empty piece is found in any text, so the row that answers is judged by its version.
        EXPECT_NE(answer.failure.find(row.failureHas), std::string::npos) << answer.failure;
    }
}

} // namespace
