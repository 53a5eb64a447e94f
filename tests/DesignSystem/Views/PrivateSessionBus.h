/*
 * Spawns the daemon in the constructor and blocks there until it has printed its address, has
 * failed or has run out of time. The caller then looks at the address and, if that is empty, at
 * the failure text, since nothing is thrown. The object has to outlive the connections made to its
 * address, because its destructor ends the daemon.
 */
#pragma once

// A private dbus-daemon session bus for one test, started with --print-address on a pipe and
// stopped (SIGTERM, then SIGKILL) and reaped when the object goes. Never the developer's bus.
// Every descriptor is closed on every path.

#include <chrono>
#include <string>
#include <utility>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LQBatchRename::DesignTesting {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int fds[2];
        // Close-on-exec keeps both original ends out of the daemon; only the copy made by dup2
        // below survives there.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            m_failure = "pipe2 failed";
            return;
        }
        // The write end becomes descriptor 3 (or 4 when it already is 3: dup2 onto itself would keep
        // close-on-exec) in the daemon.
        const int as = fds[1] == 3 ? 4 : 3;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], as);
        std::string printAddress = "--print-address=" + std::to_string(as);
        // The argument list takes pointers to writable characters, hence the arrays instead of
        // string literals.
        char program[] = "dbus-daemon";
        char session[] = "--session";
        // Without forking, m_pid is the daemon itself, so the destructor's signals and waitpid
        // reach the right process.
        char nofork[] = "--nofork";
        char nopidfile[] = "--nopidfile";
        char* argv[] = {program, session, nofork, nopidfile, printAddress.data(), nullptr};
        const int failed = ::posix_spawnp(&m_pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0) {
            m_pid = -1;
            ::close(fds[0]);
            m_failure = "dbus-daemon could not be started";
            return;
        }
        std::string text;
        // One deadline covers the whole wait. The time left is worked out anew on each pass, so
        // interrupted calls and partial reads do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[512];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero is end of file. The parent has closed its own write end, so a daemon that exits
            // early ends the wait here and not at the deadline.
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (text.find('\n') == std::string::npos) {
            m_failure = "dbus-daemon did not report an address";
            // m_pid stays set on this path, so the destructor still stops the silent daemon.
            return;
        }
        m_address = text.substr(0, text.find('\n'));
    }

    // A copy would signal and reap the same process a second time.
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    ~PrivateSessionBus() {
        // This guard matters: kill() with -1 would signal every process the user may signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        if (reaped(std::chrono::seconds(5))) return;
        ::kill(m_pid, SIGKILL);
        reaped(std::chrono::seconds(5));
    }

    // The bus's address, empty when it did not start (failure() says why).
    const std::string& address() const { return m_address; }
    const std::string& failure() const { return m_failure; }

private:
    // Checks every 10 ms without blocking. An error other than EINTR, such as no such child, also
    // counts as done, since there is nothing left to wait for.
    bool reaped(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            ::usleep(10'000);
        }
    }

    pid_t m_pid = -1;
    std::string m_address;
    std::string m_failure;
};

} // namespace LQBatchRename::DesignTesting
