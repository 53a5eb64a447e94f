#pragma once

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace LQBatchRename::TestSupport {

// Holds a log folder's lock as another process's writer would, for its lifetime: the log sinks'
// writers wait for it, and their callers' lines pile up behind them.
class HeldFolderLock {
public:
    explicit HeldFolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(m_fd, LOCK_EX), 0);
    }
    ~HeldFolderLock() { ::close(m_fd); }
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;

private:
    int m_fd;
};

} // namespace LQBatchRename::TestSupport
