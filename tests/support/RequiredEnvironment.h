#pragma once

// What a test needs from the machine it runs on: root (mounts, loop devices, dropping to another
// user), outside programs, the system Python and its modules. A test states each need with one of
// the LQ_REQUIRE macros below. Where the need is not met the test does not run and says why:
//   - on the full run (CI set, as on the CI machine, or LQ_FULL_TEST_RUN=1) it FAILS, because
//     everything there is root and installed by ./test.sh, so a missing piece is a broken machine;
//   - elsewhere (a developer without root, say) it is skipped with the reason, and TestMain lists
//     every skipped test at the end and exits with kSkippedExitCode, which CTest shows as skipped.
// The macros return from the calling function, like GTEST_SKIP: use them in a test body or SetUp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace LQBatchRename::TestSupport {

// The exit code of a test program whose tests all passed but some did not run (CTest's
// SKIP_RETURN_CODE, set in tests/CMakeLists.txt).
inline constexpr int kSkippedExitCode = 77;

// Whether every test must run: the CI machine sets CI (to anything but "" "0" "false"), and
// LQ_FULL_TEST_RUN=1 asks for the same on any machine.
inline bool fullRunRequired() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr) return false;
        const std::string_view text(value);
        return !text.empty() && text != "0" && text != "false" && text != "FALSE" && text != "no";
    };
    return set("CI") || set("LQ_FULL_TEST_RUN");
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

inline bool haveProgram(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Debian's interpreter, where the python3-* packages install (LQ_SYSTEM_PYTHON, found by CMake in
// /usr/bin only); empty when there is none.
inline std::string systemPython() {
#ifdef LQ_SYSTEM_PYTHON
    const std::string python = LQ_SYSTEM_PYTHON;
    if (!python.empty() && ::access(python.c_str(), X_OK) == 0) return python;
#endif
    return {};
}

// Whether the system Python imports `module` ("" asks only for the interpreter).
inline bool systemPythonHas(const std::string& module) {
    const std::string python = systemPython();
    if (python.empty()) return false;
    if (module.empty()) return true;
    return std::system((python + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

} // namespace LQBatchRename::TestSupport

// The test cannot run here, for `reason` (anything a gtest message takes): a failure on the full
// run, a visible skip elsewhere.
#define LQ_CANNOT_RUN(reason)                                                                                    \
    do {                                                                                                        \
        if (::LQBatchRename::TestSupport::fullRunRequired())                                                        \
            GTEST_FAIL() << "cannot run on the full run (CI): " << reason;                                      \
        GTEST_SKIP() << "[not run] " << reason;                                                                 \
    } while (false)

#define LQ_REQUIRE(condition, reason)                                                                           \
    do {                                                                                                        \
        if (!(condition)) LQ_CANNOT_RUN(reason);                                                                \
    } while (false)

// Needs root; `reason` says what for ("mounting tmpfs needs root").
#define LQ_REQUIRE_ROOT(reason) LQ_REQUIRE(::LQBatchRename::TestSupport::runningAsRoot(), "privileged: " << reason)

// A program on PATH, e.g. LQ_REQUIRE_TOOL("sha256sum").
#define LQ_REQUIRE_TOOL(program) LQ_REQUIRE(::LQBatchRename::TestSupport::haveProgram(program), program << " is not installed")

// The system Python with `module` ("" for the interpreter alone).
#define LQ_REQUIRE_SYSTEM_PYTHON(module)                                                                        \
    LQ_REQUIRE(::LQBatchRename::TestSupport::systemPythonHas(module),                                               \
               "the system Python (" << ::LQBatchRename::TestSupport::systemPython() << ") "                        \
                                     << (std::string(module).empty() ? std::string("is missing")                  \
                                                                     : "cannot import " + std::string(module)))

// A set-up step that answers an empty string on success, else why it failed (the mounts of
// TemporaryFolder): LQ_REQUIRE_DONE(folder.mountTmpfs(at)).
#define LQ_REQUIRE_DONE(step)                                                                                   \
    do {                                                                                                        \
        if (const std::string lqWhyNot_ = (step); !lqWhyNot_.empty()) LQ_CANNOT_RUN(lqWhyNot_);                 \
    } while (false)
