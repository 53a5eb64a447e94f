#include "Infrastructure/Entrypoints/LocalSocketCalling.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>

namespace LQBatchRename {

LocalSocketCalling& LinuxLocalSocketCalls::shared() {
    static LinuxLocalSocketCalls calls;
    return calls;
}

int LinuxLocalSocketCalls::openStreamSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int LinuxLocalSocketCalls::connect(int fd, const struct sockaddr_un& address) {
    return ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
}

int LinuxLocalSocketCalls::bind(int fd, const struct sockaddr_un& address) {
    return ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
}

int LinuxLocalSocketCalls::listen(int fd, int backlog) { return ::listen(fd, backlog); }

int LinuxLocalSocketCalls::accept(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

int LinuxLocalSocketCalls::peerCredentials(int fd, struct ucred* out) {
    socklen_t size = sizeof *out;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, out, &size);
}

int LinuxLocalSocketCalls::poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) {
    return ::poll(fds, count, timeoutMilliseconds);
}

ssize_t LinuxLocalSocketCalls::receive(int fd, void* buffer, std::size_t size) { return ::recv(fd, buffer, size, 0); }

ssize_t LinuxLocalSocketCalls::send(int fd, const void* buffer, std::size_t size) {
    return ::send(fd, buffer, size, MSG_NOSIGNAL);
}

int LinuxLocalSocketCalls::close(int fd) { return ::close(fd); }

int LinuxLocalSocketCalls::openLockFile(const char* path) {
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int LinuxLocalSocketCalls::lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

int LinuxLocalSocketCalls::statPath(const char* path, struct stat* out) { return ::lstat(path, out); }

int LinuxLocalSocketCalls::statDescriptor(int fd, struct stat* out) { return ::fstat(fd, out); }

int LinuxLocalSocketCalls::unlink(const char* path) { return ::unlink(path); }

int LinuxLocalSocketCalls::changeMode(const char* path, mode_t mode) { return ::fchmodat(AT_FDCWD, path, mode, 0); }

int LinuxLocalSocketCalls::makeSocketPair(int fds[2]) {
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds);
}

uid_t LinuxLocalSocketCalls::effectiveUserID() { return ::geteuid(); }

std::int64_t LinuxLocalSocketCalls::monotonicMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void LinuxLocalSocketCalls::pause(int milliseconds) {
    struct timespec duration {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
    ::nanosleep(&duration, nullptr);
}

} // namespace LQBatchRename
