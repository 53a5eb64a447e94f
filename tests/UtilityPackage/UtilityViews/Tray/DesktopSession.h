#pragma once

// A desktop session for tests that need a real display and session bus: an Xvfb server on a free
// display (it picks the number itself, -displayfd) and a private dbus-daemon session bus, each
// stopped (SIGTERM, then SIGKILL) when the object goes, and a way to run a program inside the
// session and collect its output. Every descriptor is closed on every path.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LQBatchRename::TrayHostTesting {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
    static Pipe make() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
    }
};

// Reads until `done(text)` holds, the other end closes or `timeout` passes; what was read.
template <class Done>
std::string readUntil(int fd, std::chrono::milliseconds timeout, Done done) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// A started program, stopped and reaped when the object goes.
class Process {
public:
    Process() = default;
    explicit Process(pid_t pid) : m_pid(pid) {}
    Process(Process&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    Process& operator=(Process&& other) noexcept {
        if (this != &other) {
            stop();
            m_pid = std::exchange(other.m_pid, -1);
        }
        return *this;
    }
    ~Process() { stop(); }

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Waits up to `timeout` for the program to end; its exit status (128 + signal when killed),
    // or none when it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        if (m_pid <= 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return 128 + WTERMSIG(status);
            }
            if (done < 0 && errno != EINTR) {
                m_pid = -1;
                return -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            ::usleep(10'000);
        }
    }

    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        if (wait(std::chrono::seconds(5))) return;
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(5));
    }

private:
    pid_t m_pid = -1;
};

// Starts `argv` with `environment` (null: this process's), its standard output and error sent to
// `output` (-1: /dev/null), and `handOver` given to it as descriptor `handOverAs`.
inline Process spawn(const std::vector<std::string>& argv, char* const* environment, int output, int handOver = -1,
                     int handOverAs = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (handOver >= 0) posix_spawn_file_actions_adddup2(&actions, handOver, handOverAs);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment ? environment : environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? Process(pid) : Process();
}

// The descriptor number a handed-over pipe end gets in the started program: 3, or 4 when the end
// already is 3 (a descriptor duplicated onto itself would stay close-on-exec).
inline int handOverNumber(const Descriptor& end) { return end.get() == 3 ? 4 : 3; }

struct DesktopSession {
    Process xvfb;
    Process bus;
    std::string display;    // ":N"
    std::string busAddress; // the session bus's address
    std::string failure;    // why the session could not start

    // Xvfb on a display it chooses, then the session bus.
    static DesktopSession start() {
        DesktopSession session;
        {
            Pipe ready = Pipe::make();
            const int as = handOverNumber(ready.write);
            session.xvfb = spawn({"Xvfb", "-displayfd", std::to_string(as), "-nolisten", "tcp", "-noreset", "-screen",
                                  "0", "1280x800x24"},
                                 nullptr, -1, ready.write.get(), as);
            ready.write.reset();
            const std::string number =
                readUntil(ready.read.get(), std::chrono::seconds(20), [](const std::string& t) { return t.find('\n') != std::string::npos; });
            if (!session.xvfb.running() || number.find('\n') == std::string::npos) {
                session.failure = "Xvfb did not report a display";
                return session;
            }
            session.display = ":" + number.substr(0, number.find('\n'));
        }
        {
            Pipe ready = Pipe::make();
            const int as = handOverNumber(ready.write);
            session.bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(as)},
                                nullptr, -1, ready.write.get(), as);
            ready.write.reset();
            const std::string address =
                readUntil(ready.read.get(), std::chrono::seconds(20), [](const std::string& t) { return t.find('\n') != std::string::npos; });
            if (!session.bus.running() || address.find('\n') == std::string::npos) {
                session.failure = "dbus-daemon did not report an address";
                return session;
            }
            session.busAddress = address.substr(0, address.find('\n'));
        }
        return session;
    }
};

// This process's environment with `set` applied (an empty value removes the variable).
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& set) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (set.count(name) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : set) {
        if (!value.empty()) result.push_back(name + "=" + value);
    }
    return result;
}

struct ChildRun {
    std::optional<int> exitStatus; // none: it did not end in time and was killed
    std::string output;
};

// Runs `argv` with `environment` and waits up to `timeout` for it, collecting its output.
inline ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout) {
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    Pipe output = Pipe::make();
    Process child = spawn(argv, env.data(), output.write.get());
    output.write.reset();
    ChildRun run;
    if (!child.running()) {
        run.output = "could not start " + argv[0];
        return run;
    }
    const auto started = std::chrono::steady_clock::now();
    run.output = readUntil(output.read.get(), timeout, [](const std::string&) { return false; });
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    run.exitStatus = child.wait(std::max(std::chrono::milliseconds(1000), timeout - spent));
    return run;
}

} // namespace LQBatchRename::TrayHostTesting
