#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

// What the kernel says about itself and this computer (uname(2)).
struct UtilityKernelFacts {
    std::string sysname;  // "Linux"
    std::string nodename; // the host name
    std::string release;  // "6.1.0-18-amd64"
    std::string version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    std::string machine;  // "x86_64"
    friend bool operator==(const UtilityKernelFacts&, const UtilityKernelFacts&) = default;
};

// Port: the machine's own answers that are not files. Never throws.
class UtilityHardwareSystemProbing {
public:
    virtual ~UtilityHardwareSystemProbing() = default;
    virtual std::optional<UtilityKernelFacts> kernelFacts() = 0;
    // The number of logical processors online; absent when the system cannot say.
    virtual std::optional<std::int64_t> logicalProcessorCount() = 0;
};

// uname(2) and sysconf(_SC_NPROCESSORS_ONLN).
class LinuxHardwareSystemProbe final : public UtilityHardwareSystemProbing {
public:
    std::optional<UtilityKernelFacts> kernelFacts() override;
    std::optional<std::int64_t> logicalProcessorCount() override;
};

// The main display as the window system reports it: its size in device pixels and the width of its
// current mode in logical (device-independent) pixels.
struct UtilityDisplayMetrics {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t modeWidth = 0;
    friend bool operator==(const UtilityDisplayMetrics&, const UtilityDisplayMetrics&) = default;
};

// Port: the main display, filled by the user interface. Absent when there is no display to ask.
class UtilityDisplayMetricsProviding {
public:
    virtual ~UtilityDisplayMetricsProviding() = default;
    virtual std::optional<UtilityDisplayMetrics> mainDisplayMetrics() const = 0;
};

// Stands in until a window system answers: there is no display.
class NoDisplayMetrics final : public UtilityDisplayMetricsProviding {
public:
    std::optional<UtilityDisplayMetrics> mainDisplayMetrics() const override { return std::nullopt; }
};

// Where the machine facts come from. Files are read under `rootDirectory` ("/" on a running system;
// tests give a folder that mirrors etc/, proc/ and sys/).
struct UtilityHardwareInfoSources {
    LQBatchRename::Infrastructure::FileSystemCalling& files;
    UtilityHardwareSystemProbing& system;
    const UtilityDisplayMetricsProviding& display;
    std::string rootDirectory = "/";
};

// The facts about this computer that the shell reports to the client service, as one map of text
// to text. Stateless: each call reads the machine afresh; every file read is bounded and cannot
// block on a FIFO. Nothing fails: a fact that cannot be read takes its fallback.
namespace UtilityHardwareInfo {

using Facts = std::map<std::string, std::string>;

// Always the 15 keys "system_ver", "os_version", "system_bits", "system_manufacturer",
// "machine_name", "system_model", "model_name", "model_identifier", "system_cpu", "cpu_model",
// "cpu_count", "system_buildnumber", "system_editionid", "system_monitor_scale",
// "system_monitor_resolution"; and "serial_number" when the machine has an identifier: never the
// identifier itself but its application-specific digest keyed with `bundleIdentifier`.
Facts collect(const UtilityHardwareInfoSources& sources, std::string_view bundleIdentifier);

// "major.minor", or "major.minor.patch" when the patch number is not 0, from the leading numbers of
// a version text ("6.1.0-18-amd64" gives "6.1"); absent when it does not start with a number.
std::optional<std::string> operatingSystemVersion(std::string_view release);

// The scale in percent and the resolution "W*H" of a display; "100" and "0*0" without one.
std::pair<std::string, std::string> screenMetrics(const std::optional<UtilityDisplayMetrics>& metrics);

// The machine identifier as this application reports it: HMAC-SHA-256 of the identifier text keyed
// with the bundle identifier, its first 16 bytes written as an upper-case 8-4-4-4-12 identifier.
// Absent unless `machineIdText`, trimmed, is 32 hexadecimal digits.
std::optional<std::string> applicationMachineIdentifier(std::string_view machineIdText,
                                                        std::string_view bundleIdentifier);

} // namespace UtilityHardwareInfo

} // namespace Utility
