#pragma once

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"
#include "Packages/Support/LQError.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

namespace LQBatchRename {

class LocalSocketCalling;

struct LocalInstanceChannelError : BatchRenameCore::LQError {
    enum class Case {
        socketPathTooLong,  // the runtime folder's path leaves no room for the socket's name
        messageTooLarge,    // more than maximumMessageBytes to send
        refused,            // the instance closed, answered no, or did not answer in time
        instanceUnreachable, // another process holds the instance lock but never listened
        callFailed,         // a system call failed; `code` is its errno
    };
    Case kind = Case::callFailed;
    int code = 0;

    explicit LocalInstanceChannelError(Case k, int c = 0) : kind(k), code(c) {}
    const char* what() const noexcept override;
    friend bool operator==(const LocalInstanceChannelError&, const LocalInstanceChannelError&) = default;
};

// How URLs reach the running application. A starting process first offers its message to the
// instance listening on "<folder>/instance.socket"; when none answers, the process that holds
// the flock of "<folder>/instance.lock" becomes the instance: it replaces a socket left by a
// crashed instance, listens on a thread of its own and hands every message to its observer.
//
// Wire: a 4-byte big-endian length, then that many bytes of LocalInstanceMessage JSON (at most
// maximumMessageBytes); the instance answers one byte, 'A' (handed on) or 'R' (refused). A peer
// of another user is closed before anything is read; a larger frame is refused without reading
// its body; a connection that does not complete its message within the read timeout is closed.
// At most `maximumConnections` are read at once; further ones wait in the listen queue.
class LocalInstanceChannel {
public:
    using Observer = std::function<void(const LocalInstanceMessage&)>;

    struct Limits {
        std::chrono::milliseconds readTimeout{5000};
        std::size_t maximumConnections = 8;
        // How long a sender waits for the instance's answer (longer than its read timeout).
        std::chrono::milliseconds answerTimeout{10000};
        // How long a starting process waits for another one that holds the lock to listen.
        std::chrono::milliseconds startTimeout{5000};
        std::chrono::milliseconds retryPause{25};
        // How long a start that follows an update waits for the instance it replaces to end (longer
        // than a quit waits for a running batch).
        std::chrono::milliseconds releaseTimeout{15000};
    };

    static constexpr std::string_view runtimeFolderName = "LQBatchRename";
    static constexpr std::string_view socketName = "instance.socket";
    static constexpr std::string_view lockName = "instance.lock";
    static constexpr std::size_t maximumMessageBytes = 1'048'576;
    static constexpr char acceptedAnswer = 'A';
    static constexpr char refusedAnswer = 'R';

    // Where short private folders are made when the runtime folder's path is too long.
    static constexpr std::string_view shortFolderParent = "/tmp";

    // The folder of the instance socket: the application's private runtime folder (created 0700
    // and owner-checked by the locator), else, when "<folder>/instance.socket" would not fit in a
    // socket address (a long home folder without XDG_RUNTIME_DIR), the private folder
    // "<shortParent>/LQBatchRename-<uid>" under the same rule. The peer check holds either way.
    static Infrastructure::PrivateFolderCheck locateRuntimeFolder(Infrastructure::AppGroupContainerLocating& containers,
                                                                  Infrastructure::FileSystemCalling& calls,
                                                                  std::string_view shortParent = shortFolderParent);
    static std::optional<std::string> runtimeFolder(Infrastructure::AppGroupContainerLocating& containers,
                                                    Infrastructure::FileSystemCalling& calls);

    enum class Delivery { delivered, noInstance };
    // Hands `message` to the instance listening in `folder`. noInstance when no socket is there or
    // nobody listens on it; throws LocalInstanceChannelError (refused, messageTooLarge, ...).
    static Delivery deliver(const std::string& folder, const LocalInstanceMessage& message, LocalSocketCalling& calls,
                            const Limits& limits);

    // Delivers `message` to a running instance (answers null: the caller exits), or becomes the
    // instance and answers it (the caller handles its own message itself). `observer` is called on
    // the channel's thread, one message at a time.
    static std::unique_ptr<LocalInstanceChannel> startOrForward(const std::string& folder,
                                                                const LocalInstanceMessage& message, Observer observer,
                                                                LocalSocketCalling& calls, const Limits& limits);

    // The start of a version an update installed while the replaced one quits: becomes the
    // instance as soon as the running instance has released the instance lock, looking again every
    // retryPause for up to releaseTimeout; past that it starts or forwards as startOrForward does.
    static std::unique_ptr<LocalInstanceChannel> startAfterRelease(const std::string& folder,
                                                                   const LocalInstanceMessage& message,
                                                                   Observer observer, LocalSocketCalling& calls,
                                                                   const Limits& limits);

    // Stops and joins the thread, closes every descriptor, removes the socket and the lock file
    // (each only while it is still the one this instance made).
    ~LocalInstanceChannel();
    LocalInstanceChannel(const LocalInstanceChannel&) = delete;
    LocalInstanceChannel& operator=(const LocalInstanceChannel&) = delete;

private:
    struct Owned;
    LocalInstanceChannel(std::unique_ptr<Owned> owned, Observer observer, LocalSocketCalling& calls,
                         const Limits& limits);
    static std::unique_ptr<Owned> tryBecomeInstance(const std::string& folder, LocalSocketCalling& calls);
    void serve();

    std::unique_ptr<Owned> m_owned;
    Observer m_observer;
    LocalSocketCalling& m_calls;
    Limits m_limits;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace LQBatchRename
