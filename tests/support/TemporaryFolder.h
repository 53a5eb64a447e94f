#pragma once

// A fresh temporary folder for a test, removed with everything below it; on it the test can mount
// tmpfs, loop-mounted ext4, XFS and btrfs images, bind mounts (read-only too) and FUSE mounts
// through bindfs, and set the immutable attribute. Everything is undone in the destructor, failures
// included. Mounting needs root: see support/RequiredEnvironment.h for how a test states it.

#include "support/RequiredEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::TestSupport {

inline int runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets or clears the inode attribute `flag` (FS_IMMUTABLE_FL, FS_APPEND_FL); answers errno (0 on success).
inline int setInodeFlag(const std::string& path, int flag, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (result == 0) {
        flags = on ? (flags | flag) : (flags & ~flag);
        result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return result;
}

// Sets or clears the immutable attribute; answers errno (0 on success).
inline int setImmutable(const std::string& path, bool on) { return setInodeFlag(path, FS_IMMUTABLE_FL, on); }

// A fresh folder under /tmp (mode 0755 so an unprivileged child can reach it), removed with
// everything below it; mounts made through it are detached first, and no symbolic link or
// other file system is followed while removing.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/lq-fs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::system_category(), "mkdtemp");
        m_path = pattern;
        ::chmod(m_path.c_str(), 0755);
    }
    ~TemporaryFolder() {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) unmount(*it);
        for (const std::string& device : m_loopDevices) runQuietly("losetup -d '" + device + "'");
        for (const std::string& path : m_immutable) setImmutable(path, false);
        for (const std::string& path : m_appendOnly) setInodeFlag(path, FS_APPEND_FL, false);
        ::nftw(
            m_path.c_str(),
            [](const char* p, const struct stat*, int type, struct FTW*) {
                if (type == FTW_DP) ::rmdir(p);
                else ::unlink(p);
                return 0;
            },
            32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Writes `bytes` to the file `name` in the folder; answers its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = *this / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + file);
        out << bytes;
        return file;
    }

    // Each answers an empty string on success, else why the mount could not be made.
    // `options` as mount(8) takes them ("nr_inodes=8" makes one that runs out of inodes).
    std::string mountTmpfs(const std::string& at, const std::string& options = "size=16m,mode=0755") {
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return describe("tmpfs", errno);
        m_mounts.push_back(at);
        return {};
    }
    // Formats `image` as ext4 (size in MiB) when it does not exist yet, and mounts it at `at`.
    std::string mountExt4Image(const std::string& image, const std::string& at, int sizeMiB = 16) {
        if (!haveProgram("mkfs.ext4")) return "mkfs.ext4 is not installed";
        if (!exists(image)) {
            if (runQuietly("truncate -s " + std::to_string(sizeMiB) + "M '" + image + "'") != 0) return "truncate failed";
            if (runQuietly("mkfs.ext4 -q -F '" + image + "'") != 0) return "mkfs.ext4 failed";
        }
        if (runQuietly("mount -o loop '" + image + "' '" + at + "'") != 0) return "loop mount failed";
        m_mounts.push_back(at);
        return {};
    }
    // Formats `image` as XFS (which needs at least 300 MiB; the file stays sparse) or btrfs when it
    // does not exist yet, and mounts it at `at`.
    std::string mountXfsImage(const std::string& image, const std::string& at) {
        return mountImage(image, at, "mkfs.xfs", 300);
    }
    std::string mountBtrfsImage(const std::string& image, const std::string& at) {
        return mountImage(image, at, "mkfs.btrfs", 128);
    }
    std::string makeXfsImage(const std::string& image) { return makeImage(image, "mkfs.xfs", 300); }
    // Attaches `image` to a free loop device of its own, detached again on teardown (after every
    // mount is gone); answers the device's path, or nothing when no loop device could be had.
    std::optional<std::string> attachLoopDevice(const std::string& image) {
        FILE* pipe = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return std::nullopt;
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        if (::pclose(pipe) != 0 || !read) return std::nullopt;
        std::string device(line);
        while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
        if (device.empty()) return std::nullopt;
        m_loopDevices.push_back(device);
        return device;
    }
    std::string mountDevice(const std::string& device, const std::string& at, const char* type) {
        if (::mount(device.c_str(), at.c_str(), type, 0, nullptr) != 0) return describe(type, errno);
        m_mounts.push_back(at);
        return {};
    }
    std::string bindMount(const std::string& from, const std::string& at, bool readOnly) {
        if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return describe("bind", errno);
        m_mounts.push_back(at);
        if (readOnly && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return describe("read-only remount", errno);
        }
        return {};
    }
    std::string mountBindfs(const std::string& from, const std::string& at) {
        if (!haveProgram("bindfs")) return "bindfs is not installed";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not available";
        if (runQuietly("bindfs --no-allow-other '" + from + "' '" + at + "'") != 0) return "bindfs mount failed";
        m_mounts.push_back(at);
        return {};
    }
    // Unmounts `at` now (for remount tests); answers whether it was mounted through this folder.
    bool unmountNow(const std::string& at) {
        for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it) {
            if (*it == at) {
                unmount(at);
                m_mounts.erase(it);
                return true;
            }
        }
        return false;
    }
    // Sets the immutable attribute and clears it again on teardown; answers errno.
    int makeImmutable(const std::string& path) {
        const int error = setImmutable(path, true);
        if (error == 0) m_immutable.push_back(path);
        return error;
    }
    // Sets the append-only attribute and clears it again on teardown; answers errno.
    int makeAppendOnly(const std::string& path) {
        const int error = setInodeFlag(path, FS_APPEND_FL, true);
        if (error == 0) m_appendOnly.push_back(path);
        return error;
    }

private:
    static std::string makeImage(const std::string& image, const char* mkfs, int sizeMiB) {
        if (!haveProgram(mkfs)) return std::string(mkfs) + " is not installed";
        if (exists(image)) return {};
        if (runQuietly("truncate -s " + std::to_string(sizeMiB) + "M '" + image + "'") != 0) return "truncate failed";
        if (runQuietly(std::string(mkfs) + " -q '" + image + "'") != 0) return std::string(mkfs) + " failed";
        return {};
    }
    std::string mountImage(const std::string& image, const std::string& at, const char* mkfs, int sizeMiB) {
        if (std::string why = makeImage(image, mkfs, sizeMiB); !why.empty()) return why;
        if (runQuietly("mount -o loop '" + image + "' '" + at + "'") != 0) return "loop mount failed";
        m_mounts.push_back(at);
        return {};
    }
    static std::string describe(const char* what, int error) {
        return std::string(what) + " mount refused: " + std::system_category().message(error);
    }
    static void unmount(const std::string& at) {
        if (::umount2(at.c_str(), 0) != 0) ::umount2(at.c_str(), MNT_DETACH);
    }

    std::string m_path;
    std::vector<std::string> m_mounts;
    std::vector<std::string> m_loopDevices;
    std::vector<std::string> m_immutable;
    std::vector<std::string> m_appendOnly;
};

} // namespace LQBatchRename::TestSupport
