/*
 * Move-only holder of a descriptor, where -1 stands for holding none; a move leaves the source at
 * -1, so just one object closes the number.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace LQBatchRename::Infrastructure {

// Owns one open file descriptor and closes it once.
class UniqueFileDescriptor {
public:
    UniqueFileDescriptor() = default;
    explicit UniqueFileDescriptor(int fd) : m_fd(fd) {}
    ~UniqueFileDescriptor() { reset(); }
    UniqueFileDescriptor(const UniqueFileDescriptor&) = delete;
    UniqueFileDescriptor& operator=(const UniqueFileDescriptor&) = delete;
    UniqueFileDescriptor(UniqueFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFileDescriptor& operator=(UniqueFileDescriptor&& other) noexcept {
        // Without this test a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        // Marks it as closed, so a second reset() or the destructor does nothing.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace LQBatchRename::Infrastructure
