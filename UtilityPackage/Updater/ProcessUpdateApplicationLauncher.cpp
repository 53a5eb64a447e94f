/*
 * Forks twice, reaps the middle process at once and learns from a pipe whether the program
 * started. A failed second fork or exec writes its errno value into the pipe; a successful exec
 * closes the last write end, so the parent reads end of file instead.
 */
#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Utility {

void ProcessUpdateApplicationLauncher::launch(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments) {
    using Case = UpdatePackageInstallError::Case;
    // Everything the children need is made before fork: after it only async-signal-safe calls run.
    const std::string program = executable.string();
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only after words has its final size; a later push_back could move the
    // strings and leave argv dangling.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw UpdatePackageInstallError(Case::launchFailed, std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw UpdatePackageInstallError(Case::launchFailed, std::strerror(error));
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            int error = grandchild < 0 ? errno : 0;
            // This process leaves through _exit, so the parent's exit handlers and copied stdio
            // buffers are not run or flushed a second time.
            if (error != 0) (void)!::write(report[1], &error, sizeof error);
            ::_exit(0);
        }
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // After a successful exec read returns 0 and error stays 0; only a complete int counts as a
    // failure report.
    if (got == static_cast<ssize_t>(sizeof error) && error != 0)
        throw UpdatePackageInstallError(Case::launchFailed, program + ": " + std::strerror(error));
}

} // namespace Utility
