/*
 * Runs a D-Bus session bus and a gnome-keyring-daemon of its own under one root folder, and runs
 * test scenarios against them in a forked child. The bus must be started first, because the
 * address it prints goes through clientEnvironment into the daemon's environment. A start that
 * fails leaves its reason in m_failure and answers false. Scenarios answer with text sent through
 * a pipe, and failures to run them come back as text in angle brackets.
 */
#include "PrivateSecretService.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LQBatchRename::KeychainTesting {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    // Copying is ruled out because two owners would close the same number twice, and the second
    // close could hit a descriptor opened in between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    // Can be called early and repeatedly: the number becomes -1, so the destructor then does
    // nothing. Early calls give up one end of a pipe so that its reader can see the end.
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Descriptor read;
    Descriptor write;
    bool open() {
        int fds[2];
        // O_CLOEXEC keeps both ends out of spawned programs; only the copies made by dup2 in
        // spawn, which lack the flag, survive there. A leaked write end would hold back the end of
        // file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.fd = fds[0];
        write.fd = fds[1];
        return true;
    }
};

// Reads from `fd` until end of file, `stopAt` is seen or the deadline passes.
std::string readUntil(int fd, Clock::time_point deadline, char stopAt = '\0') {
    std::string text;
    for (;;) {
        // Tested ahead of the clock, so a mark that has already arrived counts even at the
        // deadline. The default NUL switches the search off.
        if (stopAt != '\0' && text.find(stopAt) != std::string::npos) return text;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return text;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal may cut the wait short; going round again computes the time left anew, so the
        // deadline does not move.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return text;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file, an error and a timeout all return the text so far, so callers must judge
        // for themselves whether it is complete.
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool reaped(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A waitpid error other than EINTR, such as no such child, also counts as gone, since
        // there is nothing left to wait for.
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        ::usleep(10'000);
    }
}

void stop(pid_t& pid) {
    // Needed beyond saving work: kill with 0 or -1 would signal a whole process group or every
    // process it may reach. A stopped process is set to -1 below, so stopping twice is harmless.
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    // The SIGCONT sent first lets a keyring halted by pauseKeyring wake and act on SIGTERM. One
    // that has not gone after five seconds is killed.
    if (!reaped(pid, std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        reaped(pid, std::chrono::seconds(5));
    }
    pid = -1;
}

// Starts `argv` with the given environment; stdin from `input` (or /dev/null), stdout to `output`
// (or /dev/null), stderr to /dev/null. Answers the process id, or -1.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // posix_spawnp wants mutable char pointers, so they point into argv, taken by value, and into
    // the copy of the environment below; both live until the call returns.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envCopy = environment;
    std::vector<char*> env;
    for (auto& e : envCopy) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // Answers an error number directly instead of setting errno. The program is looked up through
    // this process's PATH, not the one in the environment passed on.
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The standard output of a short command, or nothing when it did not finish within `limit`.
std::optional<std::string> output(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    Pipe out;
    if (!out.open()) return std::nullopt;
    pid_t pid = spawn(argv, {"PATH=/usr/bin:/bin"}, -1, out.write.fd);
    // While this process kept its own write end open, the read below would not see end of file and
    // would wait out the whole limit.
    out.write.reset();
    if (pid < 0) return std::nullopt;
    std::string text = readUntil(out.read.fd, Clock::now() + limit);
    // Also reaps a command that has already ended, so no zombie is left behind by the repeated
    // queries of startKeyring.
    stop(pid);
    return text;
}

} // namespace

PrivateSecretService::PrivateSecretService(std::string root) : m_root(std::move(root)) {
    // mkdir makes one level only, so the root must exist beforehand. Mode 0700 keeps the folders
    // to this user.
    for (const char* folder : {"/home", "/run", "/data", "/config", "/cache"}) ::mkdir((m_root + folder).c_str(), 0700);
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring is a client of the bus, so it goes first.
    stop(m_keyring);
    stop(m_bus);
}

bool PrivateSecretService::startBus() {
    // A session bus that activates nothing: a missing service is missing, not started by the bus.
    const std::string config = m_root + "/bus.conf";
    {
        // The stream lives in a block of its own so that it is closed, and the text written out,
        // before the daemon reads the file.
        std::ofstream out(config, std::ios::trunc);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << m_root
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        if (!out) {
            m_failure = "cannot write the bus configuration";
            return false;
        }
    }
    Pipe address;
    if (!address.open()) {
        m_failure = "pipe2 failed";
        return false;
    }
    // With --nofork the spawned process stays the daemon itself, so m_bus is the right process to
    // stop later. The address is printed to standard output, which is the pipe.
    m_bus = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
                  {"PATH=/usr/bin:/bin"}, -1, address.write.fd);
    // If the daemon ends early, the read now meets end of file at once instead of waiting 20
    // seconds.
    address.write.reset();
    if (m_bus < 0) {
        m_failure = "dbus-daemon could not be started";
        return false;
    }
    const std::string text = readUntil(address.read.fd, Clock::now() + std::chrono::seconds(20), '\n');
    // Without the newline the address may be cut off, so such text is not used.
    if (text.find('\n') == std::string::npos) {
        m_failure = "dbus-daemon did not report an address";
        return false;
    }
    m_busAddress = text.substr(0, text.find('\n'));
    return true;
}

std::vector<std::pair<std::string, std::string>> PrivateSecretService::clientEnvironment() const {
    // The home and XDG folders lie under the root, which keeps keyring files apart from those of
    // the user running the tests.
    return {{"DBUS_SESSION_BUS_ADDRESS", m_busAddress}, {"HOME", m_root + "/home"},
            {"XDG_RUNTIME_DIR", m_root + "/run"},       {"XDG_DATA_HOME", m_root + "/data"},
            {"XDG_CONFIG_HOME", m_root + "/config"},    {"XDG_CACHE_HOME", m_root + "/cache"}};
}

bool PrivateSecretService::startKeyring(std::optional<std::string> password) {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : clientEnvironment()) environment.push_back(name + "=" + value);
    std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    Pipe input;
    if (password) {
        argv.push_back("--unlock");
        if (!input.open()) {
            m_failure = "pipe2 failed";
            return false;
        }
    }
    // Without a password the daemon gets /dev/null as its input and no --unlock.
    m_keyring = spawn(argv, environment, password ? input.read.fd : -1, -1);
    input.read.reset();
    if (m_keyring < 0) {
        m_failure = "gnome-keyring-daemon could not be started";
        return false;
    }
    if (password) {
        // The daemon reads the password up to the end of its input.
        const ssize_t written = ::write(input.write.fd, password->data(), password->size());
        // Closing the write end is what marks the end of the password; it must happen before the
        // wait for the bus name.
        input.write.reset();
        if (written != static_cast<ssize_t>(password->size())) {
            m_failure = "the password could not be handed over";
            return false;
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // Asks the bus itself whether the name is owned, so the query needs no reply from the
        // keyring. Started is not yet ready: the question is repeated about every 50 ms for up to
        // 20 seconds.
        const auto answer = output({"dbus-send", "--bus=" + m_busAddress, "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"},
                                   std::chrono::seconds(5));
        if (answer && answer->find("boolean true") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_failure = "the keyring did not take its name on the bus";
    return false;
}

void PrivateSecretService::stopKeyring() { stop(m_keyring); }

void PrivateSecretService::stopBus() { stop(m_bus); }

void PrivateSecretService::pauseKeyring() {
    // A stopped process keeps its connection and its name on the bus but answers nothing, which
    // gives clients a service that hangs instead of one that is missing.
    if (m_keyring > 0) ::kill(m_keyring, SIGSTOP);
}

void PrivateSecretService::resumeKeyring() {
    if (m_keyring > 0) ::kill(m_keyring, SIGCONT);
}

std::string runScenario(const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::function<std::string()>& scenario, std::chrono::seconds limit) {
    // Passes an empty between, so the overload below skips the whole pause exchange.
    return runScenario(
        environment, [&](const std::function<void()>&) { return scenario(); }, {}, limit);
}

std::string runScenario(const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::function<std::string(const std::function<void()>& pause)>& scenario,
                        const std::function<void()>& between, std::chrono::seconds limit) {
    Pipe result;
    Pipe paused;
    Pipe resume;
    if (!result.open() || !paused.open() || !resume.open()) return "<pipe2 failed>";
    // A child process keeps the changed environment and the state of the client libraries away
    // from the other tests.
    const pid_t child = ::fork();
    if (child < 0) return "<fork failed>";
    if (child == 0) {
        result.read.reset();
        paused.read.reset();
        // If the child kept this end, its read in pause could not see end of file once the parent
        // closes its own.
        resume.write.reset();
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        const auto pause = [&] {
            const char mark = 'p';
            // Tells the parent that the pause is reached, then blocks until a byte arrives or the
            // parent closes its end.
            if (::write(paused.write.fd, &mark, 1) != 1) return;
            char go = 0;
            while (::read(resume.read.fd, &go, 1) < 0 && errno == EINTR) {
            }
        };
        // Exceptions become text here, because one that escaped would run on into the test
        // runner's code inside the child.
        std::string text;
        try {
            text = scenario(pause);
        } catch (const std::exception& error) {
            text = std::string("<threw ") + error.what() + ">";
        } catch (...) {
            text = "<threw>";
        }
        const char* data = text.data();
        std::size_t left = text.size();
        // A pipe may take only part of a long text, so the rest is written until none is left.
        while (left > 0) {
            const ssize_t n = ::write(result.write.fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0); // no test teardown, no leak check of the libraries' process-wide state
    }
    // The parent drops the child's ends; otherwise its own copies would keep the reads below from
    // ending when the child exits.
    result.write.reset();
    paused.write.reset();
    resume.read.reset();
    const auto deadline = Clock::now() + limit;
    if (between) {
        // The child pauses once (or ends, closing its end, without pausing).
        if (readUntil(paused.read.fd, deadline, 'p').find('p') != std::string::npos) between();
        const char go = 'g';
        [[maybe_unused]] const ssize_t sent = ::write(resume.write.fd, &go, 1);
    }
    resume.write.reset();
    // The same deadline covers the pause, the work done in between and the answer, so the limit is
    // for the whole scenario.
    std::string text = readUntil(result.read.fd, deadline);
    const bool answered = Clock::now() < deadline;
    // A child past the deadline is killed first, since the waitpid below blocks until it has gone.
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) return "<no answer within the limit>";
    // A child that crashed may have sent part of its text, so only a normal exit with status 0
    // lets the text count as the answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the scenario process died>";
    return text;
}

} // namespace LQBatchRename::KeychainTesting
