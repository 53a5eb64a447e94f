// The running instance's socket: the input is what a peer of the same user writes to
// instance.socket (a 4-byte big-endian length, then the message) before it shuts its side. One
// real channel listens in a scratch folder on its own thread for the whole run.
//
// Beyond "no crash": the instance hands on ('A') only a whole frame whose body decodes, and hands
// on exactly that message; a length of 0 or beyond the limit is refused ('R') without its body
// being waited for; anything else is never handed on.

#include "FuzzSupport.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace LQBatchRename;

namespace {

// The channel's own read time-out is short; a fuzzer run at the lowest priority on a busy machine can
// stall longer than that between the peer's write and the channel's read, which would read as a
// frame left unanswered. The whole input is always written before the read, so a long time-out
// changes no verdict.
LocalInstanceChannel::Limits generousLimits() {
    LocalInstanceChannel::Limits limits;
    limits.readTimeout = std::chrono::minutes(2);
    limits.answerTimeout = std::chrono::minutes(3);
    return limits;
}

struct Instance {
    LQFuzz::ScratchFolder folder;
    std::mutex mutex;
    std::vector<LocalInstanceMessage> received;
    std::unique_ptr<LocalInstanceChannel> channel;

    Instance() {
        channel = LocalInstanceChannel::startOrForward(
            folder.path().string(), LocalInstanceMessage::activate(),
            [this](const LocalInstanceMessage& message) {
                const std::lock_guard lock(mutex);
                received.push_back(message);
            },
            LinuxLocalSocketCalls::shared(), generousLimits());
        LQFuzz::require(channel != nullptr, "the scratch folder already had an instance");
    }
    std::vector<LocalInstanceMessage> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }
};

Instance& instance() {
    static Instance running;
    return running;
}

// Writes `bytes` to the instance, shuts the writing side and reads what it answers until it closes.
std::string exchange(const std::filesystem::path& socketPath, std::string_view bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) LQFuzz::fail("cannot make a socket");
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) LQFuzz::fail("cannot connect");
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the instance answered and closed early
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    for (;;) {
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Instance& running = instance();
    const std::string_view input = LQFuzz::bytesOf(data, size);
    const std::string answer =
        exchange(running.folder.path() / std::string(LocalInstanceChannel::socketName), input);
    const std::vector<LocalInstanceMessage> received = running.take();
    LQFuzz::require(answer.size() <= 1, "the instance answered more than one byte");

    std::optional<std::uint32_t> length;
    if (input.size() >= 4) {
        length = 0;
        for (int i = 0; i < 4; ++i) *length = (*length << 8) | static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
    }
    const bool oversized = length && (*length == 0 || *length > LocalInstanceChannel::maximumMessageBytes);
    const bool whole = length && !oversized && input.size() - 4 >= *length;
    std::optional<LocalInstanceMessage> expected;
    if (whole) {
        try {
            expected = LocalInstanceMessage::decode(input.substr(4, *length));
        } catch (const std::exception&) {
        }
    }

    if (expected) {
        LQFuzz::require(answer == std::string(1, LocalInstanceChannel::acceptedAnswer), "a valid message was not handed on");
        LQFuzz::require(received.size() == 1 && received.front() == *expected, "the instance handed on another message");
        return 0;
    }
    LQFuzz::require(received.empty(), "a frame that is not whole and valid reached the observer");
    LQFuzz::require(answer != std::string(1, LocalInstanceChannel::acceptedAnswer), "an invalid frame was accepted");
    if (oversized || whole)
        LQFuzz::require(answer == std::string(1, LocalInstanceChannel::refusedAnswer),
                        "a wrong length or an undecodable message was not refused");
    else
        LQFuzz::require(answer.empty(), "an incomplete frame was answered");
    return 0;
}
