#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// How far the current (or last) direct installation has got. The default value is `available`:
// nothing running. Built through the named factories; the payload accessors answer the payload of
// their own case and a neutral value (0, absent, empty) for any other case.
//
// Equality is by case and payload: `downloading` compares its fraction as a double, `extracting`
// is equal when both fractions are absent or both present and equal (so `extracting()` differs
// from `extracting(0)`), `failed` compares its message.
class UtilityUpdateProcessState {
public:
    // The cases in declaration order.
    enum class Kind : std::uint8_t {
        downloading,    // the package is downloading; payload: fraction 0...1
        extracting,     // the package is unpacked and checked; payload: optional fraction
        failed,         // the installation failed; payload: the message shown to the user
        available,      // idle
        preparing,      // an installation was started and is being set up
        checking,       // the update engine reads the local feed
        readyToInstall, // unpacked, about to be installed
        installing,     // installing; the application will quit
        cancelling,     // a cancellation was requested and is taking effect
    };

    UtilityUpdateProcessState() = default;

    static UtilityUpdateProcessState downloading(double progress);
    static UtilityUpdateProcessState extracting(std::optional<double> progress = std::nullopt);
    static UtilityUpdateProcessState failed(std::string message);
    static UtilityUpdateProcessState available();
    static UtilityUpdateProcessState preparing();
    static UtilityUpdateProcessState checking();
    static UtilityUpdateProcessState readyToInstall();
    static UtilityUpdateProcessState installing();
    static UtilityUpdateProcessState cancelling();

    Kind kind() const { return m_kind; }
    // The download fraction of `downloading`; 0 for other cases.
    double downloadProgress() const { return m_downloadProgress; }
    // The unpacking fraction of `extracting`; absent for other cases.
    const std::optional<double>& extractProgress() const { return m_extractProgress; }
    // The message of `failed`; empty for other cases.
    const std::string& failureMessage() const { return m_message; }

    // False for `failed` and `available`, true for every other case.
    bool isInProgress() const;

    // The overall fraction a progress bar shows, 0...1:
    // downloading(p): 0.1 when p <= 0, else 0.1 + 0.7 * min(p, 1) (the bar runs 0.1 to 0.8);
    // extracting(p): 0.8 when p is absent or <= 0, else 0.8 + 0.18 * min(p, 1) (0.8 to 0.98);
    // failed and available 0; preparing 0.04; checking 0.08; readyToInstall and installing 1;
    // cancelling 0.08.
    double progress() const;

    // The case name and payload, for debug lines and test output ("downloading(0.5)").
    std::string debugDescription() const;

    friend bool operator==(const UtilityUpdateProcessState& a, const UtilityUpdateProcessState& b);

private:
    explicit UtilityUpdateProcessState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::available;
    double m_downloadProgress = 0;
    std::optional<double> m_extractProgress;
    std::string m_message;
};

} // namespace Utility
