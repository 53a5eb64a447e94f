#pragma once

// Shared by the signing and request-builder tests: a random source that answers scripted draws,
// and the keys and identity the tests sign with.

#include "UtilityPackage/Utility/API/SigningRandomSource.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Utility::TestSupport {

// Answers the scripted draws in order; a draw past the end fails the test loudly.
class ScriptedSigningRandomSource final : public SigningRandomSource {
public:
    explicit ScriptedSigningRandomSource(std::deque<std::uint64_t> draws = {}) : m_draws(std::move(draws)) {}

    void script(std::deque<std::uint64_t> draws) {
        std::scoped_lock lock(m_mutex);
        for (const auto draw : draws) m_draws.push_back(draw);
    }

    std::uint64_t nextUInt64() override {
        std::scoped_lock lock(m_mutex);
        if (m_draws.empty()) throw std::logic_error("no scripted random draw left");
        const std::uint64_t draw = m_draws.front();
        m_draws.pop_front();
        ++m_drawn;
        return draw;
    }

    std::size_t drawn() const {
        std::scoped_lock lock(m_mutex);
        return m_drawn;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::uint64_t> m_draws;
    std::size_t m_drawn = 0;
};

// Keys of the configured form: 20 and 28 ASCII letters and digits.
inline SigningKeys testSigningKeys() { return {"T3stWcKey0123456789A", "T3stWssKey0123456789ABCDEFGH"}; }

inline AppIdentity testAppIdentity() {
    AppIdentity identity;
    identity.displayName = "LQBatchRename";
    identity.bundleIdentifier = "com.qm.lqbatchrename";
    identity.marketingVersion = "2.4.1";
    identity.companyName = "Maker";
    identity.copyright = "Copyright Maker";
    identity.homepageURL = "https://www.example.com/";
    identity.channel = "301";
    identity.gID = "131";
    identity.webViewDev = "swiftMac";
    return identity;
}

} // namespace Utility::TestSupport
