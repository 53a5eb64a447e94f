#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RecordingLogSink.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using TestSupport::TemporaryFolder;
using Channel = LocalInstanceChannel;

LocalSocketCalling& real() { return LinuxLocalSocketCalls::shared(); }

// The messages an instance handed on, waited for across threads.
class Received {
public:
    Channel::Observer observer() {
        return [this](const LocalInstanceMessage& message) {
            std::scoped_lock lock(m_mutex);
            m_messages.push_back(message);
            m_changed.notify_all();
        };
    }
    std::vector<LocalInstanceMessage> waitFor(std::size_t count, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
        return m_messages;
    }
    std::vector<LocalInstanceMessage> now() {
        std::scoped_lock lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LocalInstanceMessage> m_messages;
};

// The private runtime folder, as the container locator makes it: 0700, the user's own.
struct RuntimeFolder {
    TemporaryFolder temporary;
    std::string path = temporary / "run";
    RuntimeFolder() { ::mkdir(path.c_str(), 0700); }
    std::string socket() const { return path + "/instance.socket"; }
    std::string lock() const { return path + "/instance.lock"; }
};

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A child process that waits at a gate until the parent opens it, so that it is forked while the
// parent has no threads and acts once the parent is ready.
class Child {
public:
    explicit Child(const std::function<int()>& body) {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(gate[0]);
            int code = 99;
            try {
                code = body();
            } catch (...) {
                code = 98;
            }
            ::_exit(code);
        }
        ::close(gate[0]);
        m_gate = gate[1];
    }
    ~Child() {
        if (m_gate >= 0) ::close(m_gate);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A byte, not the end of the pipe: a child forked later holds a copy of this gate's end.
    void release() {
        if (::write(m_gate, "g", 1) != 1) ADD_FAILURE() << "gate";
        ::close(m_gate);
        m_gate = -1;
    }
    // The child's exit code; -1 when it died of a signal.
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        ::kill(m_pid, SIGKILL);
        wait();
    }

private:
    pid_t m_pid = -1;
    int m_gate = -1;
    bool m_reaped = false;
};

// What a delivery in a child answers as its exit code.
int deliveryCode(const std::string& folder, const LocalInstanceMessage& message, const Channel::Limits& limits = {}) {
    try {
        return Channel::deliver(folder, message, real(), limits) == Channel::Delivery::delivered ? 0 : 3;
    } catch (const LocalInstanceChannelError& error) {
        return error.kind == LocalInstanceChannelError::Case::refused ? 2 : 4;
    }
}

int connectRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lengthPrefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

// The instance's answer: its byte, "closed" when it closed without one, "none" when nothing came.
std::string answerOf(int fd, int milliseconds = 15000) {
    struct pollfd entry {fd, POLLIN, 0};
    if (::poll(&entry, 1, milliseconds) <= 0) return "none";
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 1 ? std::string(1, byte) : "closed";
}

TEST(LocalInstanceChannel, DeliversAURLFromAnotherProcessToTheInstance) {
    RuntimeFolder folder;
    const auto url = LocalInstanceMessage::openURL("lqbatchrename://finder/command?request_id=x&path=/tmp/a%20b");
    Child sender([&] {
        // A starting process with a URL: the running instance takes it, this one exits.
        return Channel::startOrForward(folder.path, url, nullptr, real(), {}) == nullptr ? 0 : 1;
    });

    Received received;
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), {});
    ASSERT_NE(instance, nullptr);
    struct stat socket {};
    ASSERT_EQ(::lstat(folder.socket().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 07777, 0600u);

    sender.release();
    EXPECT_EQ(sender.wait(), 0);
    EXPECT_EQ(received.waitFor(1), std::vector{url});
}

TEST(LocalInstanceChannel, OfTwoProcessesStartingTogetherOneForwardsToTheOther) {
    for (int round = 0; round < 3; ++round) {
        RuntimeFolder folder;
        // Each child reports "forwarded", or, as the instance, the URL it received.
        int reports[2][2];
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(::pipe2(reports[i], O_CLOEXEC), 0);
            const int out = reports[i][1];
            const std::string own = "lqbatchrename://child-" + std::to_string(i);
            children.push_back(std::make_unique<Child>([&folder, out, own] {
                Received received;
                auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::openURL(own),
                                                        received.observer(), real(), {});
                std::string report = "forwarded";
                if (instance) {
                    const auto messages = received.waitFor(1);
                    report = messages.empty() ? "instance got nothing" : "instance got " + messages.front().url;
                }
                return ::write(out, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
            }));
        }
        for (auto& child : children) child->release();
        std::multiset<std::string> outcomes;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(children[static_cast<std::size_t>(i)]->wait(), 0);
            ::close(reports[i][1]);
            char buffer[256];
            const ssize_t n = ::read(reports[i][0], buffer, sizeof buffer);
            ::close(reports[i][0]);
            std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "no report";
            outcomes.insert(text == "forwarded" ? text : text + (i == 0 ? " (child 0)" : " (child 1)"));
        }
        const std::multiset<std::string> child0Led{"forwarded", "instance got lqbatchrename://child-1 (child 0)"};
        const std::multiset<std::string> child1Led{"forwarded", "instance got lqbatchrename://child-0 (child 1)"};
        EXPECT_TRUE(outcomes == child0Led || outcomes == child1Led) << "round " << round << ": " << *outcomes.begin()
                                                                    << " / " << *outcomes.rbegin();
        EXPECT_FALSE(TestSupport::exists(folder.socket()));
        EXPECT_FALSE(TestSupport::exists(folder.lock()));
    }
}

TEST(LocalInstanceChannel, RefusesAPeerOfAnotherUserBeforeReadingAnything) {
    LQ_REQUIRE_ROOT("dropping a child to another uid needs root");
    RuntimeFolder folder;
    Child stranger([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0 || ::geteuid() != 65534) {
            return 250;
        }
        return deliveryCode(folder.path, LocalInstanceMessage::openURL("lqbatchrename://stranger"));
    });

    Fakes::ScopedRecordingLog log;
    Received received;
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), {});
    ASSERT_NE(instance, nullptr);
    // The test alone opens the way for the other user, so that only the peer check stands between.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder.socket().c_str(), 0666), 0);

    stranger.release();
    EXPECT_EQ(stranger.wait(), 2) << "0 delivered, 2 refused, 3 no instance reached, 4 a call failed";
    EXPECT_TRUE(log.anyMessageContains("reason=peer-user"));
    EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::openURL("lqbatchrename://own"), real(), {}),
              Channel::Delivery::delivered);
    EXPECT_EQ(received.waitFor(1), std::vector{LocalInstanceMessage::openURL("lqbatchrename://own")});
}

TEST(LocalInstanceChannel, TakesAMessageOfTheLargestSizeAndRefusesALargerOneUnread) {
    RuntimeFolder folder;
    Received received;
    Channel::Limits limits;
    limits.readTimeout = 60s; // a refusal that waited for the body would not come before the client gives up
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), limits);
    ASSERT_NE(instance, nullptr);

    const std::size_t framing = LocalInstanceMessage::openURL("u").encode().size() - 1;
    const auto largest = LocalInstanceMessage::openURL("lqbatchrename://" + std::string(Channel::maximumMessageBytes - framing - 16, 'x'));
    ASSERT_EQ(largest.encode().size(), Channel::maximumMessageBytes);
    const int whole = connectRaw(folder.socket());
    ASSERT_GE(whole, 0);
    ASSERT_TRUE(sendAll(whole, lengthPrefix(Channel::maximumMessageBytes) + largest.encode()));
    EXPECT_EQ(answerOf(whole), "A");
    ::close(whole);
    EXPECT_EQ(received.waitFor(1), std::vector{largest});

    const int larger = connectRaw(folder.socket());
    ASSERT_GE(larger, 0);
    ASSERT_TRUE(sendAll(larger, lengthPrefix(Channel::maximumMessageBytes + 1) + "{"));
    EXPECT_EQ(answerOf(larger, 10000), "R");
    ::close(larger);

    const int empty = connectRaw(folder.socket());
    ASSERT_TRUE(sendAll(empty, lengthPrefix(0)));
    EXPECT_EQ(answerOf(empty, 10000), "R");
    ::close(empty);

    const int malformed = connectRaw(folder.socket());
    ASSERT_TRUE(sendAll(malformed, lengthPrefix(5) + "{\"a\":"));
    EXPECT_EQ(answerOf(malformed, 10000), "R");
    ::close(malformed);

    try {
        Channel::deliver(folder.path, LocalInstanceMessage::openURL(std::string(Channel::maximumMessageBytes, 'x')), real(), {});
        ADD_FAILURE() << "an oversized message was sent";
    } catch (const LocalInstanceChannelError& error) {
        EXPECT_EQ(error.kind, LocalInstanceChannelError::Case::messageTooLarge);
    }
    EXPECT_EQ(received.now().size(), 1u);
}

TEST(LocalInstanceChannel, ClosesASilentPeerAfterItsTimeoutWhileServingOthers) {
    RuntimeFolder folder;
    Fakes::ScopedRecordingLog log;
    Received received;
    Channel::Limits limits;
    limits.readTimeout = 3s;
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), limits);
    ASSERT_NE(instance, nullptr);

    const int silent = connectRaw(folder.socket());
    ASSERT_GE(silent, 0);
    const int stalled = connectRaw(folder.socket());
    ASSERT_TRUE(sendAll(stalled, lengthPrefix(100) + "{\"schema"));

    const auto url = LocalInstanceMessage::openURL("lqbatchrename://served");
    EXPECT_EQ(Channel::deliver(folder.path, url, real(), limits), Channel::Delivery::delivered);
    EXPECT_EQ(received.waitFor(1), std::vector{url});
    EXPECT_EQ(answerOf(silent, 0), "none") << "the silent peer was still connected when the other was served";

    EXPECT_EQ(answerOf(silent), "closed");
    EXPECT_EQ(answerOf(stalled), "closed");
    ::close(silent);
    ::close(stalled);
    EXPECT_TRUE(log.anyMessageContains("reason=timeout"));
    EXPECT_EQ(received.now().size(), 1u);
}

TEST(LocalInstanceChannel, AFullInstanceServesTheWaitingPeerOnceASilentOneTimesOut) {
    RuntimeFolder folder;
    Received received;
    Channel::Limits limits;
    limits.readTimeout = 1s;
    limits.maximumConnections = 1;
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), limits);
    ASSERT_NE(instance, nullptr);
    const int silent = connectRaw(folder.socket());
    ASSERT_GE(silent, 0);

    const auto url = LocalInstanceMessage::openURL("lqbatchrename://queued");
    EXPECT_EQ(Channel::deliver(folder.path, url, real(), {}), Channel::Delivery::delivered);
    EXPECT_EQ(received.waitFor(1), std::vector{url});
    EXPECT_EQ(answerOf(silent), "closed");
    ::close(silent);
}

TEST(LocalInstanceChannel, ReplacesTheSocketOfAnInstanceThatCrashed) {
    RuntimeFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    Child crashed([&] {
        auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), nullptr, real(), {});
        if (::write(ready[1], "r", 1) != 1 || !instance) return 1;
        for (;;) ::pause();
    });
    ::close(ready[1]);
    crashed.release();
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    crashed.kill();
    ASSERT_TRUE(TestSupport::exists(folder.socket()));
    EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}), Channel::Delivery::noInstance);

    Fakes::ScopedRecordingLog log;
    Received received;
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), {});
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(log.anyMessageContains("replaced a stale socket"));
    EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}), Channel::Delivery::delivered);
    EXPECT_EQ(received.waitFor(1), std::vector{LocalInstanceMessage::activate()});
}

TEST(LocalInstanceChannel, LeavesNothingBehindWhenTheInstanceEnds) {
    RuntimeFolder folder;
    const std::size_t before = openDescriptors();
    auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), nullptr, real(), {});
    ASSERT_NE(instance, nullptr);
    const int pending = connectRaw(folder.socket());
    ASSERT_GE(pending, 0);
    instance.reset();

    EXPECT_EQ(answerOf(pending), "closed");
    ::close(pending);
    EXPECT_FALSE(TestSupport::exists(folder.socket()));
    EXPECT_FALSE(TestSupport::exists(folder.lock()));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}), Channel::Delivery::noInstance);
}

TEST(LocalInstanceChannel, ListensInTheApplicationsPrivateRuntimeFolder) {
    TemporaryFolder runtime;
    ::chmod(runtime.path().c_str(), 0700);
    Infrastructure::XDGAppGroupContainers containers(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_RUNTIME_DIR") return runtime.path();
            return std::nullopt;
        },
        Infrastructure::LinuxFileSystemCalls::shared());
    const std::optional<std::string> folder = Channel::runtimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_TRUE(folder.has_value());
    auto instance = Channel::startOrForward(*folder, LocalInstanceMessage::activate(), nullptr, real(), {});
    ASSERT_NE(instance, nullptr);

    struct stat created {};
    ASSERT_EQ(::lstat((runtime / "LQBatchRename").c_str(), &created), 0);
    EXPECT_TRUE(S_ISDIR(created.st_mode));
    EXPECT_EQ(created.st_mode & 07777, 0700u);
    EXPECT_TRUE(TestSupport::exists(runtime / "LQBatchRename/instance.socket"));
}

// Without XDG_RUNTIME_DIR the state folder under a long home leaves no room for the socket's
// name: the socket goes to a short private folder of its own, and the instance still answers only
// its own user.
TEST(LocalInstanceChannel, ALongHomeWithoutARuntimeFolderListensInAShortPrivateFolder) {
    TemporaryFolder root;
    const std::string home = root / std::string(90, 'h');
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    TemporaryFolder shortParent;
    Infrastructure::XDGAppGroupContainers containers(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home;
            return std::nullopt;
        },
        Infrastructure::LinuxFileSystemCalls::shared());
    const auto located = Channel::locateRuntimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared(), shortParent.path());
    const std::string expected = shortParent / ("LQBatchRename-" + std::to_string(::geteuid()));
    ASSERT_EQ(located.folder, expected);
    struct stat made {};
    ASSERT_EQ(::lstat(expected.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);

    Received received;
    auto instance = Channel::startOrForward(*located.folder, LocalInstanceMessage::activate(), received.observer(), real(), {});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Channel::deliver(*located.folder, LocalInstanceMessage::openURL("lqbatchrename://a"), real(), {}),
              Channel::Delivery::delivered);

    // The same folder of another owner is refused, not used.
    instance.reset();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
        const auto refused = Channel::locateRuntimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared(), shortParent.path());
        EXPECT_EQ(refused.folder, std::nullopt);
        EXPECT_EQ(refused.refusal, Infrastructure::PrivateFolderRefusal::otherOwner);
    }
}

TEST(LocalInstanceChannel, RefusesARuntimeFolderWhosePathLeavesNoRoomForTheSocket) {
    try {
        Channel::startOrForward("/" + std::string(120, 'd'), LocalInstanceMessage::activate(), nullptr, real(), {});
        FAIL() << "started";
    } catch (const LocalInstanceChannelError& error) {
        EXPECT_EQ(error.kind, LocalInstanceChannelError::Case::socketPathTooLong);
    }
}

// Fails the N-th call that sets the channel up or takes it down, with EIO.
class FailingSocketCalls final : public LocalSocketCalling {
public:
    explicit FailingSocketCalls(int failAt) : m_failAt(failAt) {}
    bool failed() const { return m_failed.load(); }

    int openStreamSocket() override { return fail() ? -1 : real().openStreamSocket(); }
    int connect(int fd, const struct sockaddr_un& a) override { return fail() ? -1 : real().connect(fd, a); }
    int bind(int fd, const struct sockaddr_un& a) override { return fail() ? -1 : real().bind(fd, a); }
    int listen(int fd, int backlog) override { return fail() ? -1 : real().listen(fd, backlog); }
    int accept(int fd) override { return real().accept(fd); }
    int peerCredentials(int fd, struct ucred* out) override { return real().peerCredentials(fd, out); }
    int poll(struct pollfd* fds, nfds_t count, int timeout) override { return real().poll(fds, count, timeout); }
    ssize_t receive(int fd, void* b, std::size_t n) override { return real().receive(fd, b, n); }
    ssize_t send(int fd, const void* b, std::size_t n) override { return real().send(fd, b, n); }
    int close(int fd) override { return real().close(fd); }
    int openLockFile(const char* path) override { return fail() ? -1 : real().openLockFile(path); }
    int lockExclusive(int fd) override { return fail() ? -1 : real().lockExclusive(fd); }
    int statPath(const char* path, struct stat* out) override { return fail() ? -1 : real().statPath(path, out); }
    int statDescriptor(int fd, struct stat* out) override { return fail() ? -1 : real().statDescriptor(fd, out); }
    int unlink(const char* path) override { return fail() ? -1 : real().unlink(path); }
    int changeMode(const char* path, mode_t mode) override { return fail() ? -1 : real().changeMode(path, mode); }
    int makeSocketPair(int fds[2]) override { return fail() ? -1 : real().makeSocketPair(fds); }
    uid_t effectiveUserID() override { return real().effectiveUserID(); }
    std::int64_t monotonicMilliseconds() override { return real().monotonicMilliseconds(); }
    void pause(int milliseconds) override { real().pause(milliseconds); }

private:
    bool fail() {
        if (m_calls.fetch_add(1) != m_failAt) return false;
        m_failed.store(true);
        errno = EIO;
        return true;
    }
    const int m_failAt;
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_failed{false};
};

TEST(LocalInstanceChannel, AFailedCallAtAnyStepClosesEverythingAndAFreshStartStillWorks) {
    RuntimeFolder folder;
    const std::size_t before = openDescriptors();
    for (int n = 0;; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        FailingSocketCalls calls(n);
        try {
            auto instance = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), nullptr, calls, {});
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}),
                      Channel::Delivery::delivered);
        } catch (const LocalInstanceChannelError& error) {
            EXPECT_EQ(error.kind, LocalInstanceChannelError::Case::callFailed);
            EXPECT_EQ(error.code, EIO);
        }
        EXPECT_EQ(openDescriptors(), before);
        {
            Received received;
            auto fresh = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), received.observer(), real(), {});
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}),
                      Channel::Delivery::delivered);
        }
        EXPECT_FALSE(TestSupport::exists(folder.socket()));
        EXPECT_FALSE(TestSupport::exists(folder.lock()));
        if (!calls.failed()) break;
        ASSERT_LT(n, 100);
    }
}

} // namespace
} // namespace LQBatchRename

namespace LQBatchRename {
namespace {

// The real calls on a clock of their own that moves only when the channel pauses; each pause first
// runs `onPause` (what the replaced instance does meanwhile).
class PausingSocketCalls final : public LocalSocketCalling {
public:
    std::function<void()> onPause;
    int pauses = 0;

    int openStreamSocket() override { return real().openStreamSocket(); }
    int connect(int fd, const struct sockaddr_un& a) override { return real().connect(fd, a); }
    int bind(int fd, const struct sockaddr_un& a) override { return real().bind(fd, a); }
    int listen(int fd, int backlog) override { return real().listen(fd, backlog); }
    int accept(int fd) override { return real().accept(fd); }
    int peerCredentials(int fd, struct ucred* out) override { return real().peerCredentials(fd, out); }
    int poll(struct pollfd* fds, nfds_t count, int timeout) override { return real().poll(fds, count, timeout); }
    ssize_t receive(int fd, void* b, std::size_t n) override { return real().receive(fd, b, n); }
    ssize_t send(int fd, const void* b, std::size_t n) override { return real().send(fd, b, n); }
    int close(int fd) override { return real().close(fd); }
    int openLockFile(const char* path) override { return real().openLockFile(path); }
    int lockExclusive(int fd) override { return real().lockExclusive(fd); }
    int statPath(const char* path, struct stat* out) override { return real().statPath(path, out); }
    int statDescriptor(int fd, struct stat* out) override { return real().statDescriptor(fd, out); }
    int unlink(const char* path) override { return real().unlink(path); }
    int changeMode(const char* path, mode_t mode) override { return real().changeMode(path, mode); }
    int makeSocketPair(int fds[2]) override { return real().makeSocketPair(fds); }
    uid_t effectiveUserID() override { return real().effectiveUserID(); }
    std::int64_t monotonicMilliseconds() override { return m_now; }
    void pause(int milliseconds) override {
        ++pauses;
        if (onPause) onPause();
        m_now += milliseconds;
    }

private:
    std::int64_t m_now = 1'000'000;
};

// A version an update started while the replaced one still runs never hands its start to the one
// that is quitting: it becomes the instance once the lock is free; only an instance that stays past
// the bounded wait gets the message, as any second start's.
TEST(LocalInstanceChannel, AStartAfterAnUpdateWaitsForTheReplacedInstanceToReleaseIt) {
    struct Case {
        const char* name;
        int releaseAtPause; // 0: never
        bool becomesInstance;
    };
    for (const Case& c : {Case{"released at once", 1, true}, Case{"released after some time", 40, true},
                          Case{"never released", 0, false}}) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        Received toReplaced;
        auto replaced = Channel::startOrForward(folder.path, LocalInstanceMessage::activate(), toReplaced.observer(), real(), {});
        ASSERT_NE(replaced, nullptr);

        PausingSocketCalls calls;
        calls.onPause = [&] {
            if (calls.pauses == c.releaseAtPause) replaced.reset();
        };
        Channel::Limits limits;
        limits.releaseTimeout = 2s;
        Received toStarted;
        auto started = Channel::startAfterRelease(folder.path, LocalInstanceMessage::activate(), toStarted.observer(),
                                                  calls, limits);
        EXPECT_EQ(started != nullptr, c.becomesInstance);
        if (c.becomesInstance) {
            EXPECT_EQ(toReplaced.now(), std::vector<LocalInstanceMessage>{});
            EXPECT_EQ(Channel::deliver(folder.path, LocalInstanceMessage::activate(), real(), {}), Channel::Delivery::delivered)
                << "the started version listens";
        } else {
            EXPECT_EQ(toReplaced.waitFor(1), std::vector{LocalInstanceMessage::activate()});
            EXPECT_GE(calls.pauses, 2000 / 25);
        }
    }
}

} // namespace
} // namespace LQBatchRename
