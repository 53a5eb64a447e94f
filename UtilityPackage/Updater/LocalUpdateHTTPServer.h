#pragma once

#include "Packages/Support/LQError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace BatchRenameCore {
class RandomNumberSource;
}

namespace Utility {

// Why the loopback update server could not start or register a file. what() is the case name;
// errorDescription() the English sentence.
struct LocalUpdateHTTPServerError : BatchRenameCore::LQError {
    enum class Case {
        fileUnavailable,     // path: "The local update resource is unavailable at <path>."
        failedToStart,       // message: "The local update HTTP server failed to start: <message>"
        alreadyStarted,      // "The local update HTTP server is already started."
        notStarted,          // "The local update HTTP server has not started."
        invalidFileURL,      // "The local update HTTP server can serve only local files."
        invalidListenerPort, // "The local update HTTP server did not bind a valid port."
        invalidResponseURL,  // "The local update HTTP server could not create a response URL."
    };

    Case kind = Case::notStarted;
    std::string path;    // fileUnavailable only: the standardised path
    std::string message; // failedToStart only: the system's reason

    static LocalUpdateHTTPServerError fileUnavailable(std::string path);
    static LocalUpdateHTTPServerError failedToStart(std::string message);
    static LocalUpdateHTTPServerError alreadyStarted();
    static LocalUpdateHTTPServerError notStarted();
    static LocalUpdateHTTPServerError invalidFileURL();
    static LocalUpdateHTTPServerError invalidListenerPort();
    static LocalUpdateHTTPServerError invalidResponseURL();

    const char* what() const noexcept override;
    std::string errorDescription() const;

    friend bool operator==(const LocalUpdateHTTPServerError&, const LocalUpdateHTTPServerError&) = default;
};

// A minimal HTTP/1.1 server on 127.0.0.1, on a port the system picks, that hands the downloaded
// update package and its feed to the update engine. It serves only the files registered with it,
// each under "/<access token>/<number>[.<extension>]"; the token is 32 random lower-case
// hexadecimal digits made once per server and kept across stop and start. It answers GET and HEAD
// only (the method in any letter case), one request per connection, and closes every connection
// after its answer ("Connection: close"). Header lines, Range included, have no effect; a query
// ("?...") after the path is ignored.
//
// Answers: "200 OK" (GET streams the file, HEAD the header alone, both with the length recorded at
// registration); "400 Bad Request" (head not UTF-8, no request line, a request line that is not
// three pieces, the client closed before the blank line); "404 Not Found" (an unknown path, or a
// file that cannot be opened for GET); "405 Method Not Allowed"; "431 Request Header Fields Too
// Large" (more than 65,536 bytes before the blank line). A client that has not sent its whole head
// within `Limits::requestReadTime`, or that takes no bytes of its answer for
// `Limits::responseStallTime`, is dropped.
//
// Everything network-side runs on one thread of the server's own, started by start() and joined by
// stop() and the destructor; descriptors are closed on every path. Memory per connection is bounded
// (a head of at most 65,536 bytes, one file chunk of 65,536 bytes); at most
// `Limits::maximumConnections` connections are served at once, later ones wait in the backlog.
// All members are safe to call from any thread, except that start() and stop() of one server are
// not called concurrently with each other.
class LocalUpdateHTTPServer {
public:
    enum class ContentType {
        appcast,       // "application/rss+xml"
        updatePackage, // "application/octet-stream"
    };

    struct Limits {
        std::chrono::milliseconds requestReadTime{10'000};
        std::chrono::milliseconds responseStallTime{30'000};
        std::size_t maximumConnections = 32;
    };

    // The token comes from `random` (the kernel's source by default).
    LocalUpdateHTTPServer();
    explicit LocalUpdateHTTPServer(Limits limits);
    LocalUpdateHTTPServer(Limits limits, BatchRenameCore::RandomNumberSource& random);
    ~LocalUpdateHTTPServer(); // stops
    LocalUpdateHTTPServer(const LocalUpdateHTTPServer&) = delete;
    LocalUpdateHTTPServer& operator=(const LocalUpdateHTTPServer&) = delete;

    // Binds 127.0.0.1 on a port the system chooses, listens and starts the serving thread; returns
    // once requests are accepted. Throws alreadyStarted while started, failedToStart with the
    // system's reason when the socket cannot be made, bound or listened on, invalidListenerPort
    // when no port was bound; after a failure the server is stopped and can be started again.
    void start();
    // Stops serving: closes the listening socket and every connection (a download in progress is
    // cut), joins the thread and forgets the port and every registered file. Idempotent. The token
    // and the numbering of resources survive; a later start() listens on a new port, and URLs given
    // out before no longer work.
    void stop();

    // Registers the regular file at the file URL text `fileURL` (as the storage paths give them)
    // and returns its address "http://127.0.0.1:<port>/<token>/<n>[.<ext>]": n counts registrations
    // over the server's life from 1; ext is the file's extension lower-cased when it is all letters
    // and digits. Each call adds a new resource, also for a file registered before. The length
    // served is the file's size now. Throws invalidFileURL (not a file URL of an absolute path),
    // fileUnavailable with the standardised path (missing, not a regular file, or its size cannot
    // be read), notStarted (no port bound; nothing is numbered).
    std::string registerFile(const std::string& fileURL, ContentType contentType);

    // The bound port while started.
    std::optional<std::uint16_t> port() const;
    const std::string& accessToken() const { return m_accessToken; }

private:
    struct Resource {
        std::string filePath; // standardised
        ContentType contentType;
        std::int64_t contentLength;
    };
    struct Listener;

    // The registered resource named `requestPath`, looked up by the serving thread of `generation`.
    std::optional<Resource> resource(const std::string& requestPath, std::uint64_t generation) const;
    void serve(Listener& listener);

    const Limits m_limits;
    const std::string m_accessToken;

    // Guards everything below. Never held while the thread is joined or a socket is used.
    mutable std::mutex m_mutex;
    std::unique_ptr<Listener> m_listener;
    std::optional<std::uint16_t> m_boundPort;
    std::map<std::string, Resource> m_resources; // by request path
    std::int64_t m_nextResourceID = 0;
    std::uint64_t m_generation = 0; // one per start(); a stopping thread serves nothing new
};

} // namespace Utility
