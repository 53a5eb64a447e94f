#pragma once

// A Secret Service of the test's own: a private dbus-daemon (no service activation, so nothing
// else is started on it) and a gnome-keyring-daemon whose keyrings live in the test's folder,
// started unlocked with a test password or locked. Never the developer's bus or keyrings. Every
// process is stopped (SIGTERM, then SIGKILL) and reaped when the object goes, and every descriptor
// is closed on every path.
//
// Scenarios run in a forked child (runScenario) that points its environment at the private bus
// before it first touches the Secret Service libraries: those keep one bus connection per process.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace LQBatchRename::KeychainTesting {

class PrivateSecretService {
public:
    // `root` is an empty folder the test owns.
    explicit PrivateSecretService(std::string root);
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;
    ~PrivateSecretService();

    // Both answer false and set failure() when the process did not come up.
    bool startBus();
    // Ends the bus daemon (SIGTERM, then SIGKILL): every client loses its connection.
    void stopBus();
    // With a password the login keyring is created (first time) and unlocked with it; without,
    // an existing login keyring stays locked. Waits until the service owns its name on the bus.
    bool startKeyring(std::optional<std::string> password);
    void stopKeyring();
    // Stops the keyring process where it stands (its calls go unanswered) / lets it go on.
    void pauseKeyring();
    void resumeKeyring();

    const std::string& busAddress() const { return m_busAddress; }
    const std::string& failure() const { return m_failure; }
    // The variables a client of this service runs with.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

private:
    std::string m_root;
    std::string m_busAddress;
    std::string m_failure;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

// Runs `scenario` in a forked child whose environment gets `environment` (and no DISPLAY), and
// answers the text it returned; "<...>" texts report a child that failed to answer within `limit`
// (it is killed) or threw.
std::string runScenario(const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::function<std::string()>& scenario, std::chrono::seconds limit);

// The same with one pause: where the scenario calls `pause`, the child waits while the parent runs
// `between` (restarting the service, say), then goes on.
std::string runScenario(const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::function<std::string(const std::function<void()>& pause)>& scenario,
                        const std::function<void()>& between, std::chrono::seconds limit);

} // namespace LQBatchRename::KeychainTesting
