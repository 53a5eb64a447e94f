#pragma once

// Real file systems for tests: a fresh temporary folder, tmpfs, loop-mounted ext4, XFS and btrfs
// images (also on loop devices of their own), bind mounts (read-only too), FUSE mounts through
// bindfs, the immutable attribute, and running a piece of code as an unprivileged user. Everything is undone in the destructors, failures
// included. Mounting needs root; callers skip with a printed reason where the machine cannot.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {

inline bool runningAsRoot() { return ::geteuid() == 0; }

inline bool haveProgram(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline int runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline void writeFile(const std::string& path, const std::string& content = "content") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted, without "." and ".."; empty when the folder cannot be read.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the file system that holds `path` to the last byte with a new file at `path`; false when
// the file cannot be created. Writes shrink to one byte before it gives up, so no block is left.
inline bool fillFileSystemWith(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(65536, 'x');
    std::size_t chunk = block.size();
    while (chunk > 0) {
        if (::write(fd, block.data(), chunk) < 0) chunk /= 2;
    }
    ::close(fd);
    return true;
}

inline void makeFolder(const std::string& path, mode_t mode = 0755) {
    if (::mkdir(path.c_str(), mode) != 0) throw std::system_error(errno, std::system_category(), "mkdir " + path);
    ::chmod(path.c_str(), mode);
}

// Sets or clears the immutable attribute; answers errno (0 on success).
inline int setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (result == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return result;
}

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
};

// Runs `body` in a forked child that has dropped to uid/gid 65534 and answers its exit code
// (body's answer), or -1 when the child could not drop its privileges or died.
inline int runAsUnprivilegedUser(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
        int code = 251;
        try {
            code = body();
        } catch (...) {
            code = 252;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace LQBatchRename::Infrastructure::Testing
