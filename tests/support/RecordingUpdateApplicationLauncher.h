/*
 * One mutex guards both the stored error and the recorded calls, so launch() sees either no error
 * or a complete one, and launches() hands back a copy.
 */
#pragma once

#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <mutex>
#include <optional>
#include <vector>

namespace LQBatchRename::TestSupport {

// Records each launch instead of starting a program; can be told to refuse.
class RecordingUpdateApplicationLauncher final : public Utility::UpdateApplicationLaunching {
public:
    struct Launch {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    void launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments) override {
        std::scoped_lock lock(m_mutex);
        // Throws before the push, so a refused launch leaves no record. The error stays stored, so
        // every later launch is refused too; launches recorded earlier remain.
        if (m_failure) throw *m_failure;
        m_launches.push_back({executable, arguments});
    }

    void failWith(Utility::UpdatePackageInstallError error) {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(error);
    }

    std::vector<Launch> launches() const {
        std::scoped_lock lock(m_mutex);
        return m_launches;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<Utility::UpdatePackageInstallError> m_failure;
    std::vector<Launch> m_launches;
};

} // namespace LQBatchRename::TestSupport
