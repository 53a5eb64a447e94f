#pragma once

// A Secret Service that never finishes an unlock: it opens plain sessions, answers searches with one
// locked item of the vault's service and account, refuses to create items in its locked
// collection, and answers an unlock with a prompt whose Prompt call it accepts but whose
// Completed signal never comes (a dismissal is never answered either). It runs in a process of its
// own on a bus the test owns; the process is killed and reaped when the object goes.

#include <string>

#include <sys/types.h>

namespace LQBatchRename::KeychainTesting {

class StalledSecretService {
public:
    StalledSecretService() = default;
    StalledSecretService(const StalledSecretService&) = delete;
    StalledSecretService& operator=(const StalledSecretService&) = delete;
    ~StalledSecretService();

    // Starts the service on `busAddress` and waits until it owns its name; false with failure() set
    // otherwise.
    bool start(const std::string& busAddress);
    // Waits (at most 60 s, a limit on a broken run, not a measured time) until a client has called
    // Prompt on the unlock prompt.
    bool waitForPrompt();
    // The unlock requests seen since the last look: waits (at most 60 s) until `atLeast` have come,
    // then counts those already delivered beyond them.
    int unlocksSeen(int atLeast);

    const std::string& failure() const { return m_failure; }

private:
    pid_t m_process = -1;
    int m_events = -1;
    std::string m_failure;
};

} // namespace LQBatchRename::KeychainTesting
