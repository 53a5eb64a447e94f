/*
 * Runs a program once with one argument and turns its output and the way it ended into either a
 * version or a failure text. Both output streams are drained through pipes under one shared
 * deadline, then the process is reaped, and only then is the result judged: timeout first, then a
 * signal, then a nonzero status. Each return after a successful spawn comes after the waitpid
 * loop.
 */
#include "UtilityPackage/Updater/ProcessProgramVersionProbe.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Utility {
namespace {

constexpr std::size_t kMaximumOutput = 512;
constexpr std::size_t kMaximumErrorText = 1024;

// Leading line breaks are skipped, so "\n\nerror: x\nmore" gives "error: x". Without a '\n' the
// find returns npos and the whole text is kept.
std::string firstLine(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
    return std::string(text.substr(0, text.find('\n')));
}

} // namespace

UpdateProgramVersionAnswer probeProgramVersion(const std::filesystem::path& program, const std::string& argument,
                                               std::chrono::milliseconds bound) {
    UpdateProgramVersionAnswer answer;
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return {std::nullopt, std::string("pipe: ") + std::strerror(errno)};
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(output[0]);
        ::close(output[1]);
        return {std::nullopt, std::string("pipe: ") + std::strerror(error)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec but their dup2 copies are not, so the program keeps the
    // copies and loses the originals. The parent closes its own write ends after the spawn;
    // otherwise the reads below would never see end of file.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::string path = program.string();
    std::string word = argument;
    char* argv[] = {path.data(), word.data(), nullptr};
    pid_t child = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(output[0]);
        ::close(errors[0]);
        return {std::nullopt, "cannot run the program: " + std::string(std::strerror(spawned))};
    }

    std::string out;
    std::string err;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd fds[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int index = 0; index < 2; ++index) {
            // poll skips entries with a negative descriptor, so a finished stream is marked with
            // -1 and the loop ends once both are.
            if (fds[index].fd < 0 || fds[index].revents == 0) continue;
            char buffer[512];
            const ssize_t n = ::read(fds[index].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[index].fd);
                fds[index].fd = -1;
                continue;
            }
            std::string& text = index == 0 ? out : err;
            // Text past the cap is read but dropped, so a talkative program does not block on a
            // full pipe. With 500 bytes in out and 100 read, room is 12 and 88 bytes are lost.
            const std::size_t room = (index == 0 ? kMaximumOutput : kMaximumErrorText) - std::min(text.size(), index == 0 ? kMaximumOutput : kMaximumErrorText);
            text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // Tested before WIFSIGNALED, or the SIGKILL sent above would be reported as the program's own
    // end by a signal.
    if (timedOut) return {std::nullopt, "no answer within " + std::to_string(bound.count()) + " ms", true};
    if (WIFSIGNALED(status)) return {std::nullopt, "ended by signal " + std::to_string(WTERMSIG(status)) + ": " + firstLine(err)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {std::nullopt, "ended with status " + std::to_string(WEXITSTATUS(status)) + ": " + firstLine(err)};
    answer.version = out;
    return answer;
}

} // namespace Utility
