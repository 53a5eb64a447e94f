/*
 * Answers a web engine's requests with canned pages while the test looks on from another thread.
 * The constructor takes a port the kernel picks and starts a thread in serve(), which passes each
 * accepted connection to handle() and closes it afterwards. The test registers answers and reads
 * counts while that thread looks them up, so the maps are shared under one mutex. An answer has to
 * be registered before its request arrives, or the client gets a 404. The free functions at the
 * end supply a port without a listener and probe whether a port is open.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for web view tests: fixed answers by path, one request per
// connection, on a thread of its own that the destructor stops and joins. Every descriptor is
// closed on every path. Counts the requests per path so a test can see what the engine fetched.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace LQBatchRename::Testing {

class LoopbackPageServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string extraHeaders; // each line ending in "\r\n"
    };

    LoopbackPageServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0) throw std::runtime_error("socket");
        // The port stays 0 here, so bind() picks a free one. getsockname() then writes the chosen
        // port back into `address`, where m_port is read from.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
            // A constructor that throws gets no destructor call, so what was opened is closed by
            // hand. Descriptors not reached yet are still -1 and are skipped.
            closeAll();
            throw std::runtime_error("listen");
        }
        m_port = ntohs(address.sin_port);
        // Started last: serve() uses the listener and the pipe's read end at once, and the mutex
        // and maps, declared after m_thread, are constructed by the time this body runs.
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackPageServer() {
        // One byte makes the pipe's read end readable, which wakes the endless poll in serve().
        // The join precedes closeAll() so the thread does not poll closed descriptors. A silent
        // client being handled can hold this up for its two-second wait.
        const char byte = 0;
        (void)!::write(m_stop[1], &byte, 1);
        m_thread.join();
        closeAll();
    }
    LoopbackPageServer(const LoopbackPageServer&) = delete;
    LoopbackPageServer& operator=(const LoopbackPageServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Replaces an earlier answer for the same path. Give the path without a query, since handle()
    // cuts that off before the lookup.
    void answer(const std::string& path, Answer answer) {
        std::scoped_lock lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    void page(const std::string& path, std::string html) { answer(path, {200, std::move(html), {}}); }

    // Paths without an answer count too, and queries are merged: "/redirect?token=1" counts as
    // "/redirect".
    int requests(const std::string& path) const {
        std::scoped_lock lock(m_mutex);
        auto it = m_requests.find(path);
        return it == m_requests.end() ? 0 : it->second;
    }
    int totalRequests() const {
        std::scoped_lock lock(m_mutex);
        int total = 0;
        for (const auto& [path, count] : m_requests) total += count;
        return total;
    }
    // The request headers of the last request for `path`, as received.
    std::string lastHeaders(const std::string& path) const {
        std::scoped_lock lock(m_mutex);
        auto it = m_lastHeaders.find(path);
        return it == m_lastHeaders.end() ? std::string() : it->second;
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // The stop pipe is looked at before the listener, so a connection that is still
            // waiting does not delay the shutdown.
            if (fds[1].revents != 0) return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client) {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the headers; a request body is not waited for. The
        // size cap and the two-second poll keep one client from holding the thread for good.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd fd{client, POLLIN, 0};
            if (::poll(&fd, 1, 2000) <= 0) return;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /page?x HTTP/1.1" the spaces are at 3 and 11, so the path is the 7 characters
        // from 4, "/page?x", and then "/page" without its query.
        const auto firstSpace = request.find(' ');
        const auto secondSpace = request.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
        std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        path = path.substr(0, path.find('?'));
        Answer answer{404, "not here", {}};
        {
            // The answer is copied under the lock and sent after it is released, so a slow client
            // does not block the test's own calls.
            std::scoped_lock lock(m_mutex);
            ++m_requests[path];
            m_lastHeaders[path] = request;
            if (auto it = m_answers.find(path); it != m_answers.end()) answer = it->second;
        }
        const std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n" +
                                     "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" +
                                     "Connection: close\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                     "\r\n" + answer.extraHeaders + "\r\n" + answer.body;
        std::size_t sent = 0;
        while (sent < response.size()) {
            // MSG_NOSIGNAL turns a connection the engine has dropped into an error return instead
            // of a SIGPIPE that would end the test program. A partial send continues from `sent`.
            const ssize_t wrote = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    void closeAll() {
        for (int* fd : {&m_listener, &m_stop[0], &m_stop[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    std::map<std::string, std::string> m_lastHeaders;
};

// A loopback port with nothing listening on it (bound, read and closed again).
inline std::uint16_t closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket was bound but never listened, so a connection to this port is refused unless
    // something else takes it later.
    return ntohs(address.sin_port);
}

// Whether something on 127.0.0.1 accepts a connection on `port`.
inline bool acceptsConnections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace LQBatchRename::Testing
