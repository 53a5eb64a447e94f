#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/un.h>
#include <unistd.h>

namespace LQBatchRename {

using BatchRenameCore::LogLevel;

namespace {

const BatchRenameCore::Logger& channelLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "LocalInstanceChannel");
    return logger;
}

std::string pathIn(const std::string& folder, std::string_view name) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += '/';
    path += name;
    return path;
}

struct sockaddr_un addressOf(const std::string& path) {
    struct sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path) {
        throw LocalInstanceChannelError(LocalInstanceChannelError::Case::socketPathTooLong);
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

[[noreturn]] void failCall(int error) {
    throw LocalInstanceChannelError(LocalInstanceChannelError::Case::callFailed, error);
}

// A descriptor closed through the calls that opened it, on every path.
class Descriptor {
public:
    Descriptor(LocalSocketCalling& calls, int fd) : m_calls(calls), m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) m_calls.close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    LocalSocketCalling& m_calls;
    int m_fd;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int remainingMilliseconds(LocalSocketCalling& calls, std::int64_t deadline) {
    return static_cast<int>(std::clamp<std::int64_t>(deadline - calls.monotonicMilliseconds(), 0, 60'000));
}

// Waits until `fd` shows `events` or the deadline passes; false on time-out or a failed poll.
bool waitFor(LocalSocketCalling& calls, int fd, short events, std::int64_t deadline) {
    for (;;) {
        const int wait = remainingMilliseconds(calls, deadline);
        struct pollfd entry {fd, events, 0};
        const int ready = calls.poll(&entry, 1, wait);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && wait == 0) return false;
    }
}

std::uint32_t readBigEndian(const unsigned char bytes[4]) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

} // namespace

namespace {

constexpr std::array kLocalInstanceChannelErrorNames{
    BatchRenameCore::CaseText{LocalInstanceChannelError::Case::socketPathTooLong, "socketPathTooLong"},
    BatchRenameCore::CaseText{LocalInstanceChannelError::Case::messageTooLarge, "messageTooLarge"},
    BatchRenameCore::CaseText{LocalInstanceChannelError::Case::refused, "refused"},
    BatchRenameCore::CaseText{LocalInstanceChannelError::Case::instanceUnreachable, "instanceUnreachable"},
    BatchRenameCore::CaseText{LocalInstanceChannelError::Case::callFailed, "callFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kLocalInstanceChannelErrorNames));

} // namespace

const char* LocalInstanceChannelError::what() const noexcept {
    return BatchRenameCore::caseText(kLocalInstanceChannelErrorNames, kind, "callFailed").data();
}

// What the instance holds: the lock, the listening socket and the wake-up line. Released in the
// reverse order on every path, failures of start-up included.
struct LocalInstanceChannel::Owned {
    LocalSocketCalling& calls;
    std::string socketPath;
    std::string lockPath;
    int lockFD = -1;
    int listenFD = -1;
    int wakeFDs[2] = {-1, -1};
    struct stat lockFile {};
    std::optional<struct stat> socketFile;

    Owned(LocalSocketCalling& c, std::string socket, std::string lock)
        : calls(c), socketPath(std::move(socket)), lockPath(std::move(lock)) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    ~Owned() {
        if (listenFD >= 0) calls.close(listenFD);
        struct stat now {};
        if (socketFile && calls.statPath(socketPath.c_str(), &now) == 0 && sameFile(now, *socketFile)) {
            calls.unlink(socketPath.c_str());
        }
        for (int fd : wakeFDs) {
            if (fd >= 0) calls.close(fd);
        }
        if (lockFD >= 0) {
            // Removed while still locked, and only while the name is still this lock's file: a
            // process that opened it meanwhile finds the name gone once it gets the lock, and retries.
            if (calls.statPath(lockPath.c_str(), &now) == 0 && sameFile(now, lockFile)) calls.unlink(lockPath.c_str());
            calls.close(lockFD);
        }
    }
};

Infrastructure::PrivateFolderCheck LocalInstanceChannel::locateRuntimeFolder(
    Infrastructure::AppGroupContainerLocating& containers, Infrastructure::FileSystemCalling& calls,
    std::string_view shortParent) {
    Infrastructure::PrivateFolderCheck check = containers.checkContainer(runtimeFolderName);
    if (!check.folder || pathIn(*check.folder, socketName).size() < sizeof(sockaddr_un::sun_path)) return check;
    std::string shortFolder(shortParent);
    while (shortFolder.size() > 1 && shortFolder.back() == '/') shortFolder.pop_back();
    if (shortFolder != "/") shortFolder += '/';
    shortFolder += std::string(runtimeFolderName) + "-" + std::to_string(::geteuid());
    channelLog().log(LogLevel::notice, "Local instance socket path too long in the runtime folder; using a short private folder");
    return Infrastructure::checkPrivateFolder(shortFolder, calls);
}

std::optional<std::string> LocalInstanceChannel::runtimeFolder(Infrastructure::AppGroupContainerLocating& containers,
                                                               Infrastructure::FileSystemCalling& calls) {
    return locateRuntimeFolder(containers, calls).folder;
}

LocalInstanceChannel::Delivery LocalInstanceChannel::deliver(const std::string& folder,
                                                             const LocalInstanceMessage& message,
                                                             LocalSocketCalling& calls, const Limits& limits) {
    const std::string body = message.encode();
    if (body.size() > maximumMessageBytes) throw LocalInstanceChannelError(LocalInstanceChannelError::Case::messageTooLarge);
    const struct sockaddr_un address = addressOf(pathIn(folder, socketName));

    Descriptor socket(calls, calls.openStreamSocket());
    if (socket.get() < 0) failCall(errno);
    const std::int64_t deadline = calls.monotonicMilliseconds() + limits.answerTimeout.count();
    for (;;) {
        if (calls.connect(socket.get(), address) == 0) break;
        const int error = errno;
        if (error == ENOENT || error == ECONNREFUSED) return Delivery::noInstance;
        if (error == EINTR) continue;
        // A full listen queue: the instance is busy, not gone.
        if (error == EAGAIN && calls.monotonicMilliseconds() < deadline) {
            calls.pause(static_cast<int>(limits.retryPause.count()));
            continue;
        }
        failCall(error);
    }

    std::string frame;
    frame.reserve(4 + body.size());
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame += body;
    for (std::size_t sent = 0; sent < frame.size();) {
        const ssize_t n = calls.send(socket.get(), frame.data() + sent, frame.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && waitFor(calls, socket.get(), POLLOUT, deadline)) continue;
        throw LocalInstanceChannelError(LocalInstanceChannelError::Case::refused, n < 0 ? errno : 0);
    }

    for (;;) {
        if (!waitFor(calls, socket.get(), POLLIN, deadline)) {
            throw LocalInstanceChannelError(LocalInstanceChannelError::Case::refused, ETIMEDOUT);
        }
        char answer = 0;
        const ssize_t n = calls.receive(socket.get(), &answer, 1);
        if (n == 1 && answer == acceptedAnswer) return Delivery::delivered;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        throw LocalInstanceChannelError(LocalInstanceChannelError::Case::refused, n < 0 ? errno : 0);
    }
}

std::unique_ptr<LocalInstanceChannel::Owned> LocalInstanceChannel::tryBecomeInstance(const std::string& folder,
                                                                                     LocalSocketCalling& calls) {
    auto owned = std::make_unique<Owned>(calls, pathIn(folder, socketName), pathIn(folder, lockName));
    const struct sockaddr_un address = addressOf(owned->socketPath);

    Descriptor lock(calls, calls.openLockFile(owned->lockPath.c_str()));
    if (lock.get() < 0) failCall(errno);
    if (calls.lockExclusive(lock.get()) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK || error == EINTR) return nullptr; // another process is, or is becoming, the instance
        failCall(error);
    }
    struct stat named {};
    if (calls.statDescriptor(lock.get(), &owned->lockFile) != 0) failCall(errno);
    if (calls.statPath(owned->lockPath.c_str(), &named) != 0) {
        if (errno == ENOENT) return nullptr; // the previous instance removed it as we locked it
        failCall(errno);
    }
    if (!sameFile(named, owned->lockFile)) return nullptr;
    owned->lockFD = lock.release();

    // Holding the lock, no instance listens: a socket still there was left by one that crashed.
    struct stat existing {};
    if (calls.statPath(owned->socketPath.c_str(), &existing) == 0) {
        if (calls.unlink(owned->socketPath.c_str()) != 0) failCall(errno);
        channelLog().log(LogLevel::notice, "Local instance replaced a stale socket");
    } else if (errno != ENOENT) {
        failCall(errno);
    }

    if (calls.makeSocketPair(owned->wakeFDs) != 0) failCall(errno);
    owned->listenFD = calls.openStreamSocket();
    if (owned->listenFD < 0) failCall(errno);
    if (calls.bind(owned->listenFD, address) != 0) failCall(errno);
    struct stat bound {};
    if (calls.statPath(owned->socketPath.c_str(), &bound) != 0) failCall(errno);
    owned->socketFile = bound;
    // The folder is the user's own already; the socket says so too, whatever the umask.
    if (calls.changeMode(owned->socketPath.c_str(), 0600) != 0) failCall(errno);
    if (calls.listen(owned->listenFD, 16) != 0) failCall(errno);
    return owned;
}

std::unique_ptr<LocalInstanceChannel> LocalInstanceChannel::startOrForward(const std::string& folder,
                                                                           const LocalInstanceMessage& message,
                                                                           Observer observer, LocalSocketCalling& calls,
                                                                           const Limits& limits) {
    const std::int64_t deadline = calls.monotonicMilliseconds() + limits.startTimeout.count();
    for (;;) {
        if (deliver(folder, message, calls, limits) == Delivery::delivered) return nullptr;
        if (std::unique_ptr<Owned> owned = tryBecomeInstance(folder, calls)) {
            return std::unique_ptr<LocalInstanceChannel>(
                new LocalInstanceChannel(std::move(owned), std::move(observer), calls, limits));
        }
        if (calls.monotonicMilliseconds() >= deadline) {
            throw LocalInstanceChannelError(LocalInstanceChannelError::Case::instanceUnreachable);
        }
        calls.pause(static_cast<int>(limits.retryPause.count()));
    }
}

std::unique_ptr<LocalInstanceChannel> LocalInstanceChannel::startAfterRelease(const std::string& folder,
                                                                              const LocalInstanceMessage& message,
                                                                              Observer observer, LocalSocketCalling& calls,
                                                                              const Limits& limits) {
    const std::int64_t deadline = calls.monotonicMilliseconds() + limits.releaseTimeout.count();
    for (;;) {
        if (std::unique_ptr<Owned> owned = tryBecomeInstance(folder, calls)) {
            return std::unique_ptr<LocalInstanceChannel>(
                new LocalInstanceChannel(std::move(owned), std::move(observer), calls, limits));
        }
        if (calls.monotonicMilliseconds() >= deadline) break;
        calls.pause(static_cast<int>(limits.retryPause.count()));
    }
    channelLog().log(LogLevel::notice, "Local instance not released in time after an update");
    return startOrForward(folder, message, std::move(observer), calls, limits);
}

LocalInstanceChannel::LocalInstanceChannel(std::unique_ptr<Owned> owned, Observer observer, LocalSocketCalling& calls,
                                           const Limits& limits)
    : m_owned(std::move(owned)), m_observer(std::move(observer)), m_calls(calls), m_limits(limits) {
    m_thread = std::thread([this] { serve(); });
}

LocalInstanceChannel::~LocalInstanceChannel() {
    m_stopping.store(true);
    const char wake = 1;
    m_calls.send(m_owned->wakeFDs[1], &wake, 1);
    if (m_thread.joinable()) m_thread.join();
}

namespace {

// One accepted connection while its message is read.
struct Connection {
    int fd = -1;
    std::int64_t deadline = 0;
    unsigned char header[4] = {};
    std::size_t headerBytes = 0;
    std::string body;
    std::size_t bodyBytes = 0;
};

void refuse(const char* reason) {
    channelLog().logWith(LogLevel::notice, [&] { return std::string("Local instance refused a connection reason=") + reason; });
}

} // namespace

void LocalInstanceChannel::serve() {
    LocalSocketCalling& calls = m_calls;
    const uid_t owner = calls.effectiveUserID();
    std::vector<Connection> connections;
    std::vector<struct pollfd> entries;

    const auto answer = [&](Connection& connection, char byte) {
        calls.send(connection.fd, &byte, 1);
        calls.close(connection.fd);
        connection.fd = -1;
    };
    const auto drop = [&](Connection& connection) {
        calls.close(connection.fd);
        connection.fd = -1;
    };
    // Reads what has arrived; answers and closes once the message is whole or wrong.
    const auto advance = [&](Connection& connection) {
        if (connection.headerBytes < sizeof connection.header) {
            const ssize_t n = calls.receive(connection.fd, connection.header + connection.headerBytes,
                                            sizeof connection.header - connection.headerBytes);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (n <= 0) return drop(connection);
            connection.headerBytes += static_cast<std::size_t>(n);
            if (connection.headerBytes < sizeof connection.header) return;
            const std::uint32_t length = readBigEndian(connection.header);
            if (length == 0 || length > maximumMessageBytes) {
                refuse("size");
                return answer(connection, refusedAnswer);
            }
            connection.body.resize(length);
            return;
        }
        const ssize_t n = calls.receive(connection.fd, connection.body.data() + connection.bodyBytes,
                                        connection.body.size() - connection.bodyBytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) return drop(connection);
        connection.bodyBytes += static_cast<std::size_t>(n);
        if (connection.bodyBytes < connection.body.size()) return;
        std::optional<LocalInstanceMessage> message;
        try {
            message = LocalInstanceMessage::decode(connection.body);
        } catch (const std::exception&) {
            refuse("malformed");
            return answer(connection, refusedAnswer);
        }
        try {
            if (m_observer) m_observer(*message);
        } catch (...) {
            refuse("observer");
            return answer(connection, refusedAnswer);
        }
        answer(connection, acceptedAnswer);
    };

    while (!m_stopping.load()) {
        std::int64_t now = calls.monotonicMilliseconds();
        std::int64_t wait = 1000; // the stop flag is looked at least this often
        for (const Connection& connection : connections) wait = std::min(wait, std::max<std::int64_t>(0, connection.deadline - now));
        entries.assign({{m_owned->wakeFDs[0], POLLIN, 0},
                        {m_owned->listenFD, static_cast<short>(connections.size() < m_limits.maximumConnections ? POLLIN : 0), 0}});
        for (const Connection& connection : connections) entries.push_back({connection.fd, POLLIN, 0});

        const int ready = calls.poll(entries.data(), entries.size(), static_cast<int>(wait));
        if (ready < 0) {
            if (errno == EINTR) continue;
            channelLog().logWith(LogLevel::error, [&] { return "Local instance stopped listening errno=" + std::to_string(errno); });
            break;
        }
        if (entries[0].revents != 0) break;

        now = calls.monotonicMilliseconds();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            if (entries[2 + i].revents != 0) advance(connection);
            if (connection.fd >= 0 && now >= connection.deadline) {
                refuse("timeout");
                drop(connection);
            }
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });

        if ((entries[1].revents & POLLIN) == 0) continue;
        while (connections.size() < m_limits.maximumConnections) {
            const int fd = calls.accept(m_owned->listenFD);
            if (fd < 0) {
                // Out of descriptors or the like: wait a little rather than spin on a ready socket.
                if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                    calls.pause(static_cast<int>(m_limits.retryPause.count()));
                }
                break;
            }
            struct ucred peer {};
            if (calls.peerCredentials(fd, &peer) != 0 || peer.uid != owner) {
                refuse("peer-user");
                calls.close(fd);
                continue;
            }
            Connection accepted;
            accepted.fd = fd;
            accepted.deadline = now + m_limits.readTimeout.count();
            connections.push_back(std::move(accepted));
        }
    }
    for (Connection& connection : connections) drop(connection);
}

} // namespace LQBatchRename
