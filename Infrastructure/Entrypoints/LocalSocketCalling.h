#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace LQBatchRename {

// The system calls of the local instance channel (socket, lock file, poll, clock). Every call
// keeps the system's own contract: -1 (or a negative count) with errno set on failure. Tests wrap
// the Linux calls in a fake that fails a chosen call, to prove that every path closes what it
// opened and leaves no socket or lock behind.
class LocalSocketCalling {
public:
    virtual ~LocalSocketCalling() = default;

    // socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0).
    virtual int openStreamSocket() = 0;
    virtual int connect(int fd, const struct sockaddr_un& address) = 0;
    virtual int bind(int fd, const struct sockaddr_un& address) = 0;
    virtual int listen(int fd, int backlog) = 0;
    // accept4 with SOCK_CLOEXEC | SOCK_NONBLOCK; the peer's address is not asked for.
    virtual int accept(int fd) = 0;
    // getsockopt(SO_PEERCRED).
    virtual int peerCredentials(int fd, struct ucred* out) = 0;
    virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
    // recv(2) without flags; send(2) with MSG_NOSIGNAL (a vanished peer is an error, not a signal).
    virtual ssize_t receive(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t send(int fd, const void* buffer, std::size_t size) = 0;
    virtual int close(int fd) = 0;

    // open(O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600).
    virtual int openLockFile(const char* path) = 0;
    // flock(LOCK_EX | LOCK_NB): EWOULDBLOCK while another open file holds it.
    virtual int lockExclusive(int fd) = 0;
    // lstat(2) and fstat(2).
    virtual int statPath(const char* path, struct stat* out) = 0;
    virtual int statDescriptor(int fd, struct stat* out) = 0;
    virtual int unlink(const char* path) = 0;
    // fchmodat(AT_FDCWD, path, mode, 0).
    virtual int changeMode(const char* path, mode_t mode) = 0;
    // socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK): the listener's wake-up line.
    virtual int makeSocketPair(int fds[2]) = 0;

    virtual uid_t effectiveUserID() = 0;
    // CLOCK_MONOTONIC in milliseconds.
    virtual std::int64_t monotonicMilliseconds() = 0;
    // Sleeps; a signal may cut it short.
    virtual void pause(int milliseconds) = 0;
};

// The calls themselves.
class LinuxLocalSocketCalls final : public LocalSocketCalling {
public:
    // One shared instance; it holds no state.
    static LocalSocketCalling& shared();

    int openStreamSocket() override;
    int connect(int fd, const struct sockaddr_un& address) override;
    int bind(int fd, const struct sockaddr_un& address) override;
    int listen(int fd, int backlog) override;
    int accept(int fd) override;
    int peerCredentials(int fd, struct ucred* out) override;
    int poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) override;
    ssize_t receive(int fd, void* buffer, std::size_t size) override;
    ssize_t send(int fd, const void* buffer, std::size_t size) override;
    int close(int fd) override;
    int openLockFile(const char* path) override;
    int lockExclusive(int fd) override;
    int statPath(const char* path, struct stat* out) override;
    int statDescriptor(int fd, struct stat* out) override;
    int unlink(const char* path) override;
    int changeMode(const char* path, mode_t mode) override;
    int makeSocketPair(int fds[2]) override;
    uid_t effectiveUserID() override;
    std::int64_t monotonicMilliseconds() override;
    void pause(int milliseconds) override;
};

} // namespace LQBatchRename
