#include "UtilityPackage/Utility/Core/UtilityHardwareInfo.h"

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UUID.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Utility {

std::optional<UtilityKernelFacts> LinuxHardwareSystemProbe::kernelFacts() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return UtilityKernelFacts{names.sysname, names.nodename, names.release, names.version, names.machine};
}

std::optional<std::int64_t> LinuxHardwareSystemProbe::logicalProcessorCount() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0) return std::nullopt;
    return static_cast<std::int64_t>(count);
}

namespace UtilityHardwareInfo {
namespace {

using LQBatchRename::Infrastructure::BoundedFileRead;
using LQBatchRename::Infrastructure::FileSystemCalling;
using LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks;

constexpr std::size_t kSmallFileLimit = 64 * 1024;
// /proc/cpuinfo grows with the number of processors; the first processor's block is all we read.
constexpr std::size_t kProcessorInfoPrefix = 64 * 1024;

std::string pathUnder(const std::string& root, std::string_view relative) {
    std::string path = root.empty() ? std::string("/") : root;
    if (path.back() != '/') path.push_back('/');
    path.append(relative);
    return path;
}

std::optional<std::string> readSmallFile(const UtilityHardwareInfoSources& sources, std::string_view relative) {
    BoundedFileRead read = LQBatchRename::Infrastructure::readSmallRegularFile(
        sources.files, AT_FDCWD, pathUnder(sources.rootDirectory, relative), kSmallFileLimit);
    if (!read.isComplete()) return std::nullopt;
    return std::move(read.bytes);
}

// At most `limit` bytes from the start of a regular file, opened so that nothing can block it. Files
// of /proc report a size of 0, so the size is not checked; the read simply stops at the limit.
std::optional<std::string> readFilePrefix(FileSystemCalling& calls, const std::string& path, std::size_t limit) {
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    struct stat facts {};
    if (calls.statAt(fd, "", &facts, AT_EMPTY_PATH) != 0 || !S_ISREG(facts.st_mode)) {
        calls.close(fd);
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 8192> buffer{};
    while (bytes.size() < limit) {
        const std::size_t want = std::min(buffer.size(), limit - bytes.size());
        const ssize_t got = calls.read(fd, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            calls.close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    calls.close(fd);
    return bytes;
}

std::string trimmed(std::string_view text) { return std::string(trimmedWhiteSpaceAndLineBreaks(text)); }

// The lines of a text, without their line feeds (and a carriage return before one).
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// One variable of an os-release file: KEY=value, the value optionally in single or double quotes;
// inside double quotes a backslash keeps the next character.
std::optional<std::string> osReleaseValue(std::string_view file, std::string_view key) {
    for (std::string_view line : linesOf(file)) {
        line = trimmedWhiteSpaceAndLineBreaks(line);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.substr(0, equals) != key) continue;
        std::string_view raw = line.substr(equals + 1);
        std::string value;
        if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
            const char quote = raw.front();
            raw = raw.substr(1, raw.size() - 2);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                value.push_back(raw[i]);
            }
        } else {
            value = std::string(raw);
        }
        value = trimmed(value);
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// The processor's name from the first processor's block of /proc/cpuinfo: "model name" (x86),
// else "Processor" (older ARM kernels), "cpu model" (MIPS) or "cpu" (POWER).
std::optional<std::string> processorName(std::string_view cpuinfo) {
    static constexpr std::array<std::string_view, 4> keys{"model name", "Processor", "cpu model", "cpu"};
    for (std::string_view wanted : keys) {
        for (std::string_view line : linesOf(cpuinfo)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            if (trimmedWhiteSpaceAndLineBreaks(line.substr(0, colon)) != wanted) continue;
            std::string value = trimmed(line.substr(colon + 1));
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> dmiText(const UtilityHardwareInfoSources& sources, std::string_view name) {
    std::optional<std::string> bytes = readSmallFile(sources, std::string("sys/class/dmi/id/") + std::string(name));
    if (!bytes) return std::nullopt;
    std::string value = trimmed(bytes->substr(0, bytes->find('\0')));
    if (value.empty()) return std::nullopt;
    return value;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

std::optional<std::string> operatingSystemVersion(std::string_view release) {
    std::array<std::string, 3> parts;
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < parts.size()) {
        std::size_t start = i;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') ++i;
        if (i == start) break;
        std::string_view digits = release.substr(start, i - start);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        parts[count++] = std::string(digits);
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
    if (count == 0) return std::nullopt;
    const std::string minor = count >= 2 ? parts[1] : "0";
    std::string version = parts[0] + "." + minor;
    if (count == 3 && parts[2] != "0") version += "." + parts[2];
    return version;
}

std::pair<std::string, std::string> screenMetrics(const std::optional<UtilityDisplayMetrics>& metrics) {
    if (!metrics) return {"100", "0*0"};
    const std::int64_t width = std::max<std::int64_t>(metrics->pixelWidth, 0);
    const std::int64_t height = std::max<std::int64_t>(metrics->pixelHeight, 0);
    std::string resolution = std::to_string(width) + "*" + std::to_string(height);
    if (metrics->modeWidth <= 0) return {"100", std::move(resolution)};
    // width / mode * 100, rounded half away from zero, in integers (both are non-negative).
    const std::int64_t mode = metrics->modeWidth;
    const std::int64_t scale = (200 * width + mode) / (2 * mode);
    return {std::to_string(scale), std::move(resolution)};
}

std::optional<std::string> applicationMachineIdentifier(std::string_view machineIdText,
                                                        std::string_view bundleIdentifier) {
    const std::string_view text = trimmedWhiteSpaceAndLineBreaks(machineIdText);
    if (text.size() != 32) return std::nullopt;
    std::string normalised;
    for (char c : text) {
        if (!isHexDigit(c)) return std::nullopt;
        normalised.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), bundleIdentifier.data(), static_cast<int>(bundleIdentifier.size()),
             reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size(), digest.data(),
             &length) == nullptr ||
        length < 16) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return BatchRenameCore::UUID(bytes).uuidString();
}

Facts collect(const UtilityHardwareInfoSources& sources, std::string_view bundleIdentifier) {
    const std::optional<UtilityKernelFacts> kernel = sources.system.kernelFacts();
    std::optional<std::string> osRelease = readSmallFile(sources, "etc/os-release");
    if (!osRelease) osRelease = readSmallFile(sources, "usr/lib/os-release");
    const std::string osReleaseText = osRelease.value_or(std::string());

    const std::optional<std::string> kernelVersion =
        kernel ? operatingSystemVersion(kernel->release) : std::optional<std::string>();
    std::string osVersion;
    if (auto pretty = osReleaseValue(osReleaseText, "PRETTY_NAME")) {
        osVersion = *pretty;
    } else if (auto name = osReleaseValue(osReleaseText, "NAME")) {
        osVersion = *name;
        if (auto version = osReleaseValue(osReleaseText, "VERSION")) osVersion += " " + *version;
    } else if (kernel) {
        osVersion = trimmed(kernel->sysname + " " + kernel->release);
    }
    const std::string build = kernel ? trimmed(kernel->release) : std::string();
    const std::string model = dmiText(sources, "product_name").value_or(std::string());

    std::string processor;
    if (auto cpuinfo = readFilePrefix(sources.files, pathUnder(sources.rootDirectory, "proc/cpuinfo"),
                                      kProcessorInfoPrefix)) {
        processor = processorName(*cpuinfo).value_or(std::string());
    }
    if (processor.empty() && kernel) processor = trimmed(kernel->machine);

    const std::optional<std::int64_t> processors = sources.system.logicalProcessorCount();
    const auto [scale, resolution] = screenMetrics(sources.display.mainDisplayMetrics());

    Facts facts;
    facts["system_ver"] = kernelVersion ? "Linux_" + *kernelVersion : std::string("Linux");
    facts["os_version"] = osVersion;
    facts["system_bits"] = "x64";
    facts["system_manufacturer"] = dmiText(sources, "sys_vendor").value_or(std::string());
    facts["machine_name"] = kernel ? trimmed(kernel->nodename) : std::string();
    facts["system_model"] = model;
    facts["model_name"] = model;
    facts["model_identifier"] = model;
    facts["system_cpu"] = processor;
    facts["cpu_model"] = processor;
    facts["cpu_count"] = processors ? std::to_string(*processors) : std::string();
    facts["system_buildnumber"] = build;
    facts["system_editionid"] = osReleaseValue(osReleaseText, "ID").value_or("linux");
    facts["system_monitor_scale"] = scale;
    facts["system_monitor_resolution"] = resolution;

    if (auto machineId = readSmallFile(sources, "etc/machine-id")) {
        if (auto identifier = applicationMachineIdentifier(*machineId, bundleIdentifier)) {
            facts["serial_number"] = *identifier;
        }
    }
    return facts;
}

} // namespace UtilityHardwareInfo

} // namespace Utility
