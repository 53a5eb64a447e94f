#include "UtilityPackage/Utility/Core/UtilityHardwareInfo.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::TestSupport::TemporaryFolder;
using Facts = UtilityHardwareInfo::Facts;

class ScriptedProbe final : public UtilityHardwareSystemProbing {
public:
    std::optional<UtilityKernelFacts> kernel;
    std::optional<std::int64_t> processors;
    std::optional<UtilityKernelFacts> kernelFacts() override { return kernel; }
    std::optional<std::int64_t> logicalProcessorCount() override { return processors; }
};

class ScriptedDisplay final : public UtilityDisplayMetricsProviding {
public:
    std::optional<UtilityDisplayMetrics> metrics;
    std::optional<UtilityDisplayMetrics> mainDisplayMetrics() const override { return metrics; }
};

const std::string kBundle = "com.qm.lqbatchrename";
const std::string kRawMachineId = "5f1e8c2a9b7d4e3f8a6c1b0d2e4f6a8c";
// HMAC-SHA-256 of kRawMachineId keyed with kBundle, first 16 bytes, worked out apart from this code
// (Python's hmac module).
const std::string kDigestForBundle = "40CD11D3-9024-DDA6-A0ED-BA4D1CF0D2E7";
const std::string kDigestForOtherBundle = "E9C47703-FC41-C4D0-63CA-14884A08D205";

// A folder laid out like the root of a machine, holding only the files a test writes.
class MachineRoot {
public:
    void write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = m_folder.path() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void makeFIFO(const std::string& relative) {
        const std::filesystem::path path = m_folder.path() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
    Facts collect(std::string_view bundle = kBundle) {
        return UtilityHardwareInfo::collect({LinuxFileSystemCalls::shared(), probe, display, m_folder.path()}, bundle);
    }

    ScriptedProbe probe;
    ScriptedDisplay display;

private:
    TemporaryFolder m_folder;
};

std::string cpuBlock(int index, const std::string& modelLine) {
    return "processor\t: " + std::to_string(index) + "\nvendor_id\t: GenuineIntel\n" + modelLine +
           "\nflags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov\n\n";
}

TEST(UtilityHardwareInfo, GathersEveryFactFromAFullMachine) {
    MachineRoot root;
    root.write("etc/os-release", "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                 "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    root.write("proc/cpuinfo", cpuBlock(0, "model name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz") +
                                   cpuBlock(1, "model name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
    root.write("sys/class/dmi/id/product_name", "20XW0026GE\n");
    root.write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    root.write("etc/machine-id", kRawMachineId + "\n");
    root.probe.kernel = UtilityKernelFacts{"Linux", "workstation", "6.1.0-18-amd64", "#1 SMP Debian", "x86_64"};
    root.probe.processors = 8;
    root.display.metrics = UtilityDisplayMetrics{2880, 1800, 1440};

    const Facts expected{
        {"system_ver", "Linux_6.1"},
        {"os_version", "Debian GNU/Linux 12 (bookworm)"},
        {"system_bits", "x64"},
        {"system_manufacturer", "LENOVO"},
        {"machine_name", "workstation"},
        {"system_model", "20XW0026GE"},
        {"model_name", "20XW0026GE"},
        {"model_identifier", "20XW0026GE"},
        {"system_cpu", "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"},
        {"cpu_model", "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"},
        {"cpu_count", "8"},
        {"system_buildnumber", "6.1.0-18-amd64"},
        {"system_editionid", "debian"},
        {"system_monitor_scale", "200"},
        {"system_monitor_resolution", "2880*1800"},
        {"serial_number", kDigestForBundle},
    };
    EXPECT_EQ(root.collect(), expected);
}

TEST(UtilityHardwareInfo, AMachineThatTellsNothingGivesTheFifteenKeysWithTheirFallbacks) {
    MachineRoot root; // no files, no kernel facts, no processor count, no display
    const Facts expected{
        {"system_ver", "Linux"},
        {"os_version", ""},
        {"system_bits", "x64"},
        {"system_manufacturer", ""},
        {"machine_name", ""},
        {"system_model", ""},
        {"model_name", ""},
        {"model_identifier", ""},
        {"system_cpu", ""},
        {"cpu_model", ""},
        {"cpu_count", ""},
        {"system_buildnumber", ""},
        {"system_editionid", "linux"},
        {"system_monitor_scale", "100"},
        {"system_monitor_resolution", "0*0"},
    };
    EXPECT_EQ(root.collect(), expected);
}

TEST(UtilityHardwareInfo, TheMachineIdentifierIsReportedOnlyAsTheApplicationsDigest) {
    MachineRoot root;
    root.write("etc/machine-id", kRawMachineId + "\n");
    const Facts facts = root.collect();
    ASSERT_EQ(facts.at("serial_number"), kDigestForBundle);
    for (const auto& [key, value] : facts) {
        std::string lower = value;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find(kRawMachineId.substr(0, 8)), std::string::npos) << key;
    }
    // Another application on the same machine gets an unrelated identifier.
    EXPECT_EQ(root.collect("com.example.other").at("serial_number"), kDigestForOtherBundle);
}

struct MachineIdCase {
    const char* name;
    std::string contents;
    std::optional<std::string> expected;
};

class MachineIdContents : public ::testing::TestWithParam<MachineIdCase> {};

TEST_P(MachineIdContents, GiveTheDigestOrNoSerialNumber) {
    MachineRoot root;
    root.write("etc/machine-id", GetParam().contents);
    const Facts facts = root.collect();
    if (GetParam().expected) {
        EXPECT_EQ(facts.at("serial_number"), *GetParam().expected);
    } else {
        EXPECT_EQ(facts.count("serial_number"), 0u);
        EXPECT_EQ(facts.size(), 15u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MachineIdContents,
    ::testing::Values(MachineIdCase{"WithoutLineBreak", kRawMachineId, kDigestForBundle},
                      MachineIdCase{"UpperCaseHex", "5F1E8C2A9B7D4E3F8A6C1B0D2E4F6A8C\n", kDigestForBundle},
                      MachineIdCase{"SurroundedBySpace", "  " + kRawMachineId + " \r\n", kDigestForBundle},
                      MachineIdCase{"Empty", "", std::nullopt},
                      MachineIdCase{"EarlyBootPlaceholder", "uninitialized\n", std::nullopt},
                      MachineIdCase{"TooShort", kRawMachineId.substr(1) + "\n", std::nullopt},
                      MachineIdCase{"NotHex", "5f1e8c2a9b7d4e3f8a6c1b0d2e4f6a8z\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityHardwareInfo, FifosInPlaceOfTheFilesNeitherBlockNorCount) {
    MachineRoot root;
    root.makeFIFO("etc/os-release");
    root.makeFIFO("proc/cpuinfo");
    root.makeFIFO("etc/machine-id");
    root.makeFIFO("sys/class/dmi/id/product_name");
    root.probe.kernel = UtilityKernelFacts{"Linux", "host", "6.1.0", "#1", "aarch64"};
    const Facts facts = root.collect();
    EXPECT_EQ(facts.at("os_version"), "Linux 6.1.0");
    EXPECT_EQ(facts.at("system_cpu"), "aarch64");
    EXPECT_EQ(facts.at("system_model"), "");
    EXPECT_EQ(facts.count("serial_number"), 0u);
}

TEST(UtilityHardwareInfo, OperatingSystemNameFallsBackThroughItsSources) {
    MachineRoot root;
    root.write("usr/lib/os-release", "NAME='Fedora Linux'\nVERSION=\"39 (Workstation \\\"Edition\\\")\"\nID=fedora\n");
    Facts facts = root.collect();
    EXPECT_EQ(facts.at("os_version"), "Fedora Linux 39 (Workstation \"Edition\")");
    EXPECT_EQ(facts.at("system_editionid"), "fedora");

    root.write("etc/os-release", "PRETTY_NAME=\"Arch Linux\"\nID=arch\n"); // /etc wins over /usr/lib
    facts = root.collect();
    EXPECT_EQ(facts.at("os_version"), "Arch Linux");
    EXPECT_EQ(facts.at("system_editionid"), "arch");
}

TEST(UtilityHardwareInfo, ProcessorNameComesFromTheFirstBlockOfAnyLengthOfCpuinfo) {
    MachineRoot root;
    std::string cpuinfo;
    for (int i = 0; i < 512; ++i) cpuinfo += cpuBlock(i, "model name\t: AMD EPYC 9654 96-Core Processor");
    ASSERT_GT(cpuinfo.size(), 64u * 1024u);
    root.write("proc/cpuinfo", cpuinfo);
    EXPECT_EQ(root.collect().at("cpu_model"), "AMD EPYC 9654 96-Core Processor");

    root.write("proc/cpuinfo", "Processor\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\n");
    EXPECT_EQ(root.collect().at("system_cpu"), "ARMv7 Processor rev 4 (v7l)");

    root.write("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\n");
    root.probe.kernel = UtilityKernelFacts{"Linux", "pi", "6.6.20+rpt-rpi-v8", "#1", "aarch64"};
    const Facts facts = root.collect();
    EXPECT_EQ(facts.at("system_cpu"), "aarch64");
    EXPECT_EQ(facts.at("cpu_model"), "aarch64");
}

TEST(LinuxHardwareSystemProbe, AnswersFromTheRunningKernel) {
    LinuxHardwareSystemProbe probe;
    const std::optional<UtilityKernelFacts> kernel = probe.kernelFacts();
    ASSERT_TRUE(kernel.has_value());
    EXPECT_EQ(kernel->sysname, "Linux");
    EXPECT_TRUE(UtilityHardwareInfo::operatingSystemVersion(kernel->release).has_value()) << kernel->release;
    const std::optional<std::int64_t> processors = probe.logicalProcessorCount();
    ASSERT_TRUE(processors.has_value());
    EXPECT_GT(*processors, 0);
}

struct VersionCase {
    const char* name;
    std::string release;
    std::optional<std::string> expected;
};

class OperatingSystemVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OperatingSystemVersion, KeepsThePatchOnlyWhenItIsNotZero) {
    EXPECT_EQ(UtilityHardwareInfo::operatingSystemVersion(GetParam().release), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OperatingSystemVersion,
                         ::testing::Values(VersionCase{"ZeroPatchDropped", "15.0.0", "15.0"},
                                           VersionCase{"PatchKept", "13.6.1", "13.6.1"},
                                           VersionCase{"DistributionSuffix", "6.1.0-18-amd64", "6.1"},
                                           VersionCase{"PatchBeforeSuffix", "6.6.20+rpt-rpi-v8", "6.6.20"},
                                           VersionCase{"TwoNumbers", "5.15", "5.15"},
                                           VersionCase{"OneNumber", "6", "6.0"},
                                           VersionCase{"NoNumber", "unknown", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScreenCase {
    const char* name;
    std::optional<UtilityDisplayMetrics> metrics;
    std::string scale;
    std::string resolution;
};

class ScreenMetrics : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenMetrics, GiveScaleInPercentAndResolution) {
    const auto [scale, resolution] = UtilityHardwareInfo::screenMetrics(GetParam().metrics);
    EXPECT_EQ(scale, GetParam().scale);
    EXPECT_EQ(resolution, GetParam().resolution);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenMetrics,
    ::testing::Values(ScreenCase{"PixelsEqualMode", UtilityDisplayMetrics{1512, 982, 1512}, "100", "1512*982"},
                      ScreenCase{"DoubleDensity", UtilityDisplayMetrics{3024, 1964, 1512}, "200", "3024*1964"},
                      ScreenCase{"OneAndAHalf", UtilityDisplayMetrics{2880, 1620, 1920}, "150", "2880*1620"},
                      ScreenCase{"HalfRoundsUp", UtilityDisplayMetrics{1, 1, 8}, "13", "1*1"},
                      ScreenCase{"BelowHalfRoundsDown", UtilityDisplayMetrics{1366, 768, 1093}, "125", "1366*768"},
                      ScreenCase{"NoModeWidth", UtilityDisplayMetrics{1920, 1080, 0}, "100", "1920*1080"},
                      ScreenCase{"NegativeCountsAsZero", UtilityDisplayMetrics{-5, -7, 1440}, "0", "0*0"},
                      ScreenCase{"NoDisplay", std::nullopt, "100", "0*0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
