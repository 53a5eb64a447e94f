// The loopback update server's request handling, over a real connection: the input is sent as the
// request (in pieces whose size the first byte chooses, so that a head split anywhere is met), the
// write side is closed, and the answer must be one of the server's own.

#include "FuzzSupport.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

using namespace Utility;

namespace {

// The same token every run, so the seeds can name the registered files.
class FixedRandom final : public BatchRenameCore::RandomNumberSource {
public:
    std::uint64_t nextUInt64() override { return 0x0123456789abcdefULL; }
};

// The files the server serves. The server itself is never destroyed (its threads run until the
// process ends), but the folder is removed when the process exits.
LQFuzz::ScratchFolder& servedFolder() {
    static LQFuzz::ScratchFolder folder;
    return folder;
}

struct Server {
    LQFuzz::ScratchFolder& folder = servedFolder();
    FixedRandom random;
    LocalUpdateHTTPServer server{LocalUpdateHTTPServer::Limits{std::chrono::milliseconds(2'000),
                                                               std::chrono::milliseconds(2'000), 32},
                                 random};
    std::uint16_t port = 0;

    Server() {
        server.start();
        port = *server.port();
        server.registerFile("file://" + folder.write("feed.xml", "<rss/>").string(),
                            LocalUpdateHTTPServer::ContentType::appcast);
        server.registerFile("file://" + folder.write("package.zip", std::string(100'000, 'p')).string(),
                            LocalUpdateHTTPServer::ContentType::updatePackage);
    }
};

bool sendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server* const server = new Server; // lives as long as the process
    if (size == 0) return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const char* request = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) LQFuzz::fail("socket");
    // The server closes first, so each connection leaves it a TIME_WAIT entry for a minute; a new
    // loopback source address for every connection keeps a long run from using up the port pairs.
    static std::uint32_t connection = 0;
    ++connection;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000000u | (1u + connection % 0xfffffeu));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) LQFuzz::fail("bind");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Interrupted (libFuzzer's timer signal), the connection goes on by itself: wait for it.
        int error = errno;
        if (error == EINTR) {
            pollfd ready{fd, POLLOUT, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
        if (error != 0) {
            std::fprintf(stderr, "connect: %s\n", std::strerror(error));
            LQFuzz::fail("connect");
        }
    }

    // The server may answer (and stop reading) before the whole input is sent.
    for (std::size_t at = 0; at < length; at += piece)
        if (!sendAll(fd, request + at, std::min(piece, length - at))) break;
    ::shutdown(fd, SHUT_WR);

    std::string answer;
    std::array<char, 65'536> buffer{};
    for (;;) {
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        if (answer.size() < 256) answer.append(buffer.data(), static_cast<std::size_t>(std::min<ssize_t>(count, 256)));
    }
    ::close(fd);

    bool known = false;
    for (const char* status : {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 400 Bad Request\r\n", "HTTP/1.1 404 Not Found\r\n",
                               "HTTP/1.1 405 Method Not Allowed\r\n", "HTTP/1.1 431 Request Header Fields Too Large\r\n"})
        known = known || answer.rfind(status, 0) == 0;
    LQFuzz::require(known, "the server gave no answer of its own");
    return 0;
}
