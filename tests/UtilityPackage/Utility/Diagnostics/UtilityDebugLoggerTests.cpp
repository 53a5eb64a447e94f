#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace Utility {
namespace {

// Saves an environment variable and puts it back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(UtilityDebugLogger, WritesNothingAnywhere) {
    const LQBatchRename::TestSupport::TemporaryFolder home;
    const ScopedEnvironment homeVariable("HOME", home.path());
    const ScopedEnvironment state("XDG_STATE_HOME", home.path() + "/state");
    const ScopedEnvironment cache("XDG_CACHE_HOME", home.path() + "/cache");
    const std::string secret = "sign=0123456789ABCDEF0123456789ABCDEF&key=T3stWcKey0123456789A";

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    UtilityDebugLogger::host("request", secret);
    UtilityDebugLogger::package("response", secret);
    UtilityDebugLogger::host("", "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "a debug line left a file behind";
}

} // namespace
} // namespace Utility
