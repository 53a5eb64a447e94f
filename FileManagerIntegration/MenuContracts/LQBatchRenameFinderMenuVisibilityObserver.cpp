#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"

#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {

namespace {

// What the suite's folder is watched for. Changes of the file: written in place, renamed over
// (the store's atomic write), removed, moved away (set aside as corrupt). Changes of the folder
// itself: removed or moved away, after which the watch is set up again.
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t kFileChangeMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

// Creates each missing component of the absolute `folder` with mode 0700.
bool makeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string prefix = folder.substr(0, at);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int addWatch(int inotifyFD, const std::string& folder) {
    if (!makeFolders(folder)) return -1;
    return ::inotify_add_watch(inotifyFD, folder.c_str(), kWatchMask);
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

InotifyFinderMenuVisibilityObserver::InotifyFinderMenuVisibilityObserver(std::string suiteFilePath) {
    const std::size_t slash = suiteFilePath.rfind('/');
    assert(!suiteFilePath.empty() && suiteFilePath.front() == '/' && slash + 1 < suiteFilePath.size());
    m_folder = slash == 0 ? std::string("/") : suiteFilePath.substr(0, slash);
    m_fileName = suiteFilePath.substr(slash + 1);
}

std::unique_ptr<InotifyFinderMenuVisibilityObserver>
InotifyFinderMenuVisibilityObserver::forAppGroup(std::string_view appGroupIdentifier) {
    return std::make_unique<InotifyFinderMenuVisibilityObserver>(
        Infrastructure::UserDefaultsFileStore::suitePath(appGroupIdentifier));
}

InotifyFinderMenuVisibilityObserver::~InotifyFinderMenuVisibilityObserver() { stop(); }

bool InotifyFinderMenuVisibilityObserver::start(Observer observer) {
    std::scoped_lock lock(m_mutex);
    if (m_thread.joinable()) return false;
    int inotifyFD = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int watch = inotifyFD >= 0 ? addWatch(inotifyFD, m_folder) : -1;
    if (inotifyFD < 0 || wakeFD < 0 || watch < 0) {
        closeIfOpen(inotifyFD);
        closeIfOpen(wakeFD);
        return false;
    }
    try {
        m_thread = std::thread([this, inotifyFD, wakeFD, watch, observer = std::move(observer)] {
            run(inotifyFD, wakeFD, watch, observer);
        });
    } catch (const std::exception&) {
        closeIfOpen(inotifyFD);
        closeIfOpen(wakeFD);
        return false;
    }
    m_inotifyFD = inotifyFD;
    m_wakeFD = wakeFD;
    return true;
}

void InotifyFinderMenuVisibilityObserver::stop() {
    std::thread thread;
    int inotifyFD = -1;
    int wakeFD = -1;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_thread.joinable()) return;
        assert(m_thread.get_id() != std::this_thread::get_id());
        const std::uint64_t one = 1;
        while (::write(m_wakeFD, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread = std::move(m_thread);
        inotifyFD = std::exchange(m_inotifyFD, -1);
        wakeFD = std::exchange(m_wakeFD, -1);
    }
    thread.join();
    closeIfOpen(inotifyFD);
    closeIfOpen(wakeFD);
}

void InotifyFinderMenuVisibilityObserver::run(int inotifyFD, int wakeFD, int watch, const Observer& observer) const {
    const auto tell = [&] {
        try {
            observer();
        } catch (const std::exception&) {
            // The observer's own failure ends nothing here: the next change calls it again.
        }
    };
    // Room for many events at once; one event is at most sizeof(inotify_event) + NAME_MAX + 1.
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        struct pollfd waits[2] = {{wakeFD, POLLIN, 0}, {inotifyFD, POLLIN, 0}};
        // Without a watch (the folder could not be made again) only the wake-up is waited for.
        const nfds_t count = watch >= 0 ? 2 : 1;
        if (::poll(waits, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[0].revents != 0) return;
        if (count < 2 || (waits[1].revents & POLLIN) == 0) continue;

        bool changed = false;
        bool watchGone = false;
        for (;;) {
            const ssize_t length = ::read(inotifyFD, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) changed = true;
                if (event->wd != watch) continue;
                if ((event->mask & IN_MOVE_SELF) != 0) ::inotify_rm_watch(inotifyFD, watch);
                if ((event->mask & IN_IGNORED) != 0) watchGone = true;
                if (event->len > 0 && (event->mask & kFileChangeMask) != 0 &&
                    std::string_view(event->name) == m_fileName)
                    changed = true;
            }
        }
        if (watchGone) {
            // The folder went away with the flag in it: watch the folder that takes its place.
            watch = addWatch(inotifyFD, m_folder);
            changed = true;
        }
        if (changed) tell();
    }
}

} // namespace LQBatchRename
