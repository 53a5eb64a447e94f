#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Utility {

// What the behaviour-log uploader reads of the shell's runtime state at the moment it sends.
struct ClientActionLogRuntimeFacts {
    std::string userId;
    std::string sessionId;
    std::string versionInfo;
    std::map<std::string, std::string> systemInfo;
    // The packed "LoadUrl" settings of the product launch information; absent while the runtime
    // state holds no launch information.
    std::optional<std::map<std::string, std::string, std::less<>>> loadUrlItems;

    friend bool operator==(const ClientActionLogRuntimeFacts&, const ClientActionLogRuntimeFacts&) = default;
};

// Port: reads the current facts. Called on the main thread only, where the runtime state lives.
class ClientActionLogRuntimeReading {
public:
    virtual ~ClientActionLogRuntimeReading() = default;
    virtual ClientActionLogRuntimeFacts currentFacts() const = 0;
};

class UtilityRuntimeStateReadable;

// The facts as the shell's runtime state holds them.
class RuntimeStateClientActionLogFacts final : public ClientActionLogRuntimeReading {
public:
    explicit RuntimeStateClientActionLogFacts(const UtilityRuntimeStateReadable& state) : m_state(state) {}
    ClientActionLogRuntimeFacts currentFacts() const override;

private:
    const UtilityRuntimeStateReadable& m_state;
};

} // namespace Utility
