/*
 * Checks how environment variables are read and how the home directory is chosen. A scoped object
 * saves HOME, replaces it and restores it when it goes. HOME belongs to the whole process, so
 * these tests must not run side by side in one process.
 */
#include "Packages/Support/ProcessEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace LQBatchRename::Infrastructure {
namespace {

// Sets (or unsets) HOME for one test and puts it back afterwards.
class ScopedHomeVariable {
public:
    // m_saved is initialised before the body runs, so it holds the old HOME. An empty optional
    // means it was unset, and the destructor unsets it again.
    explicit ScopedHomeVariable(const std::optional<std::string>& value) : m_saved(processEnvironment("HOME")) {
        set(value);
    }
    ~ScopedHomeVariable() { set(m_saved); }
    ScopedHomeVariable(const ScopedHomeVariable&) = delete;
    ScopedHomeVariable& operator=(const ScopedHomeVariable&) = delete;

private:
    static void set(const std::optional<std::string>& value) {
        if (value) ::setenv("HOME", value->c_str(), 1);
        else ::unsetenv("HOME");
    }
    std::optional<std::string> m_saved;
};

TEST(ProcessEnvironment, ReadsASetVariableAndNothingForAnUnsetOne) {
    const ScopedHomeVariable home(std::string("/home/someone"));
    EXPECT_EQ(processEnvironment("HOME"), "/home/someone");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(processEnvironment("HOME"), "") << "set but empty is not the same as unset";
    ::unsetenv("HOME");
    EXPECT_EQ(processEnvironment("HOME"), std::nullopt);
}

TEST(ProcessHomeDirectory, TakesAnAbsoluteHomeAndOtherwiseTheAccountsHome) {
    std::string accountHome;
    {
        const ScopedHomeVariable home(std::nullopt);
        accountHome = processHomeDirectory();
    }
    // An assertion, because front() on an empty string in the next check would be undefined.
    ASSERT_FALSE(accountHome.empty()) << "the account running the tests has a home in the password database";
    EXPECT_EQ(accountHome.front(), '/');

    // Empty, relative and unset values must all give the account's home found above.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(""), std::optional<std::string>("relative/home"), std::optional<std::string>()}) {
        const ScopedHomeVariable home(value);
        EXPECT_EQ(processHomeDirectory(), accountHome) << "HOME=" << value.value_or("(unset)");
    }
    const ScopedHomeVariable home(std::string("/srv/elsewhere"));
    EXPECT_EQ(processHomeDirectory(), "/srv/elsewhere");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
