#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of the transport and of its callers. It reads
// each request (request line, header fields, a Content-Length body), records it, and hands it to
// the test's handler, which writes whatever answer it likes on the connection: a well-formed one,
// a huge one, a broken one, or none at all until the server stops. One thread per connection, so
// concurrent callers are served concurrently. Every connection is closed after one exchange.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace LQBatchRename::TestSupport {

struct LoopbackRequest {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first field named `name`, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [fieldName, value] : headers) {
            if (fieldName.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(fieldName[i])) == std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return value;
        }
        return std::nullopt;
    }
};

class LoopbackHTTPServer;

// The server side of one exchange, for the handler.
class LoopbackConnection {
public:
    LoopbackConnection(int fd, LoopbackHTTPServer& server) : m_fd(fd), m_server(server) {}

    // Writes all of `bytes`; false once the peer has gone (never raises SIGPIPE).
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
            m_bytesWritten += static_cast<std::size_t>(written);
        }
        return true;
    }

    // A complete answer with Content-Length and "Connection: close".
    bool respond(int status, std::string_view body = {},
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
        for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        return write(head) && write(body);
    }

    // Holds the connection open, answering nothing, until the server stops.
    void holdUntilStopped();

    std::size_t bytesWritten() const { return m_bytesWritten; }

private:
    int m_fd;
    LoopbackHTTPServer& m_server;
    std::size_t m_bytesWritten = 0;
};

class LoopbackHTTPServer {
public:
    using Handler = std::function<void(const LoopbackRequest&, LoopbackConnection&)>;

    explicit LoopbackHTTPServer(Handler handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0) throw std::runtime_error("socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_listener);
            throw std::runtime_error("bind/listen");
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHTTPServer() { stop(); }
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view pathAndQuery = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(pathAndQuery);
    }

    // Stops accepting, releases held connections and waits for every handler to finish.
    void stop() {
        {
            std::scoped_lock lock(m_mutex);
            if (m_stopped) return;
            m_stopped = true;
        }
        m_stopSignal.notify_all();
        if (m_acceptor.joinable()) m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::scoped_lock lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers) worker.join();
        ::close(m_listener);
    }

    std::vector<LoopbackRequest> requests() const {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    std::size_t connectionCount() const { return m_connections.load(); }

private:
    friend class LoopbackConnection;

    void waitForStop() {
        std::unique_lock lock(m_mutex);
        m_stopSignal.wait(lock, [this] { return m_stopped; });
    }

    bool stopped() const {
        std::scoped_lock lock(m_mutex);
        return m_stopped;
    }

    void acceptLoop() {
        while (!stopped()) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that connects and sends nothing cannot hold a worker (and stop()) for long.
            const timeval limit{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ++m_connections;
            std::scoped_lock lock(m_mutex);
            m_workers.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads one request; bounded (64 KiB of header fields, 16 MiB of body) so a broken client
    // cannot make the test server grow without end.
    std::optional<LoopbackRequest> readRequest(int fd) {
        std::string received;
        std::size_t headerEnd = std::string::npos;
        char buffer[16384];
        while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
            if (received.size() > 65536) return std::nullopt;
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) return std::nullopt;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        LoopbackRequest request;
        const std::string_view head(received.data(), headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string_view requestLine = head.substr(0, lineEnd);
        const std::size_t firstSpace = requestLine.find(' ');
        const std::size_t secondSpace = requestLine.rfind(' ');
        if (firstSpace == std::string_view::npos || secondSpace == firstSpace) return std::nullopt;
        request.method = std::string(requestLine.substr(0, firstSpace));
        request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
        while (lineEnd != std::string_view::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        const std::size_t length = std::strtoull(request.header("Content-Length").value_or("0").c_str(), nullptr, 10);
        if (length > 16u * 1024u * 1024u) return std::nullopt;
        request.body = received.substr(headerEnd + 4);
        while (request.body.size() < length) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) return std::nullopt;
            request.body.append(buffer, static_cast<std::size_t>(count));
        }
        request.body.resize(length);
        return request;
    }

    void serve(int fd) {
        std::optional<LoopbackRequest> request = readRequest(fd);
        if (!request) return;
        {
            std::scoped_lock lock(m_mutex);
            m_requests.push_back(*request);
        }
        LoopbackConnection connection(fd, *this);
        m_handler(*request, connection);
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stopped = false;
    std::vector<std::thread> m_workers;
    std::vector<LoopbackRequest> m_requests;
    std::atomic<std::size_t> m_connections{0};
};

inline void LoopbackConnection::holdUntilStopped() { m_server.waitForStop(); }

} // namespace LQBatchRename::TestSupport
