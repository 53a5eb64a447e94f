/*
 * Serves registered local files over HTTP on the loopback address, with one answer per connection.
 * start() binds a port the kernel picks and launches a thread; registerFile() then needs that
 * running server and gives a file an address from the port, a random token and a running number.
 * The thread runs one poll loop that takes connections from reading the head through sending to
 * draining. Port, file table and generation are shared under one mutex, and the generation keeps
 * an earlier start's thread from serving files registered later. stop() wakes and joins the thread
 * and forgets the files.
 */
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"

#include "Packages/Support/CaseText.h"

#include "Packages/Support/SecureRandom.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Utility {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16'384;
// Checked after a chunk is appended, so a head can reach 65,536 + 16,384 = 81,920 bytes in memory
// before it is refused.
constexpr std::size_t kMaximumHeadBytes = 65'536;
// The most a connection holds of its file at one time; the body is streamed in pieces of this
// size.
constexpr std::size_t kFileChunk = 65'536;
// After its answer a connection's write side is shut and whatever the client still sends is read
// and dropped for a short while, so that closing with unread data does not reset the connection
// before the client has read the answer.
constexpr std::size_t kMaximumDrainBytes = 1 << 20;
constexpr std::chrono::milliseconds kMaximumDrainTime{2'000};
// Pause after an accept failure (descriptors exhausted), so a pending connection is not retried in a
// busy loop.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

constexpr std::string_view kOK = "200 OK";
constexpr std::string_view kBadRequest = "400 Bad Request";
constexpr std::string_view kNotFound = "404 Not Found";
constexpr std::string_view kMethodNotAllowed = "405 Method Not Allowed";
constexpr std::string_view kHeadTooLarge = "431 Request Header Fields Too Large";

LocalUpdateHTTPServerError localUpdateHTTPServerMake(LocalUpdateHTTPServerError::Case kind) {
    LocalUpdateHTTPServerError error;
    error.kind = kind;
    return error;
}

// A random version-4 UUID's canonical text without its hyphens, lower-cased.
std::string makeAccessToken(BatchRenameCore::RandomNumberSource& random) {
    // Two 64-bit random values fill the 16 bytes, low byte first, and give 32 hexadecimal digits.
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t value = random.nextUInt64();
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[half * 8 + i] = static_cast<std::uint8_t>(value & 0xff);
            value >>= 8;
        }
    }
    // The high four bits become the version, 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become binary 10, the UUID variant: 0xFF turns into 0xBF. With the version
    // bits fixed too, 122 random bits remain.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const auto byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0f];
    }
    return token;
}

std::string systemReason(const char* call, int error) {
    return std::string(call) + ": " + std::generic_category().message(error);
}

// Plain ranges keep the answer independent of the locale and well defined for negative char
// values, unlike std::isalnum.
bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string localUpdateHTTPServerAsciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string asciiUppercased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The file's extension, lower-cased, when it is all letters and digits (ASCII); otherwise none, so
// nothing but "[0-9a-z]" ever reaches a resource name.
std::optional<std::string> safePathExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // A name ending in a bare dot yields "." and counts as having no extension. For "a.tar.gz" the
    // extension is "gz".
    if (extension.size() < 2) return std::nullopt;
    extension.erase(0, 1);
    if (!std::all_of(extension.begin(), extension.end(), isASCIIAlphanumeric)) return std::nullopt;
    return localUpdateHTTPServerAsciiLowercased(std::move(extension));
}

std::string_view contentTypeText(LocalUpdateHTTPServer::ContentType type) {
    switch (type) {
    case LocalUpdateHTTPServer::ContentType::appcast: return "application/rss+xml";
    case LocalUpdateHTTPServer::ContentType::updatePackage: return "application/octet-stream";
    }
    return "application/octet-stream";
}

// Ends with the blank line that separates head and body, so a body can follow directly.
// "Connection: close" matches the serving loop, which shuts the connection after one answer.
std::string responseHeader(std::string_view status, std::string_view contentType, std::int64_t contentLength) {
    std::string header = "HTTP/1.1 ";
    header += status;
    header += "\r\nContent-Type: ";
    header += contentType;
    header += "\r\nContent-Length: ";
    header += std::to_string(contentLength);
    header += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return header;
}

std::string errorResponse(std::string_view status) {
    // The body is built first because its byte count goes into the header.
    const std::string body = std::string(status) + "\n";
    return responseHeader(status, "text/plain; charset=utf-8", static_cast<std::int64_t>(body.size())) + body;
}

// Collects the differences of the whole text instead of returning at the first one, so the time
// taken does not tell how many leading characters matched. Unequal lengths return at once.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Setting the variable to -1 makes a second call harmless; without it the number could by then
// belong to another open file and be closed by mistake.
void closeDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

// The parts of one start: the listening socket, the descriptor that wakes the thread to stop, and
// the thread. Closed after the thread has been joined.
struct LocalUpdateHTTPServer::Listener {
    int listenFD = -1;
    int wakeFD = -1;
    // The value of the server's m_generation at this start; the thread passes it with its lookups.
    std::uint64_t generation = 0;
    // Atomic because the serving thread sets it without holding the mutex under which start()
    // reads it.
    std::atomic<bool> failed{false}; // the thread ended on its own
    std::thread thread;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        // The join comes before the closing, or the thread could poll a descriptor number that has
        // been closed and reused. It waits until the thread ends, so a running thread must have
        // been woken through wakeFD first.
        if (thread.joinable()) thread.join();
        closeDescriptor(listenFD);
        closeDescriptor(wakeFD);
    }
};

// --- errors ------------------------------------------------------------------------------------

LocalUpdateHTTPServerError LocalUpdateHTTPServerError::fileUnavailable(std::string path) {
    auto error = localUpdateHTTPServerMake(Case::fileUnavailable);
    error.path = std::move(path);
    return error;
}

LocalUpdateHTTPServerError LocalUpdateHTTPServerError::failedToStart(std::string message) {
    auto error = localUpdateHTTPServerMake(Case::failedToStart);
    error.message = std::move(message);
    return error;
}

LocalUpdateHTTPServerError LocalUpdateHTTPServerError::alreadyStarted() { return localUpdateHTTPServerMake(Case::alreadyStarted); }
LocalUpdateHTTPServerError LocalUpdateHTTPServerError::notStarted() { return localUpdateHTTPServerMake(Case::notStarted); }
LocalUpdateHTTPServerError LocalUpdateHTTPServerError::invalidFileURL() { return localUpdateHTTPServerMake(Case::invalidFileURL); }
LocalUpdateHTTPServerError LocalUpdateHTTPServerError::invalidListenerPort() { return localUpdateHTTPServerMake(Case::invalidListenerPort); }
LocalUpdateHTTPServerError LocalUpdateHTTPServerError::invalidResponseURL() { return localUpdateHTTPServerMake(Case::invalidResponseURL); }

namespace {

constexpr std::array kLocalUpdateHTTPServerErrorNames{
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::fileUnavailable, "fileUnavailable"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::failedToStart, "failedToStart"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::alreadyStarted, "alreadyStarted"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::notStarted, "notStarted"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::invalidFileURL, "invalidFileURL"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::invalidListenerPort, "invalidListenerPort"},
    BatchRenameCore::CaseText{LocalUpdateHTTPServerError::Case::invalidResponseURL, "invalidResponseURL"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kLocalUpdateHTTPServerErrorNames));

} // namespace

// Gives just the name of the case; the path or the message appears only in errorDescription().
const char* LocalUpdateHTTPServerError::what() const noexcept {
    return BatchRenameCore::caseText(kLocalUpdateHTTPServerErrorNames, kind, "notStarted").data();
}

std::string LocalUpdateHTTPServerError::errorDescription() const {
    switch (kind) {
    case Case::fileUnavailable: return "The local update resource is unavailable at " + path + ".";
    case Case::failedToStart: return "The local update HTTP server failed to start: " + message;
    case Case::alreadyStarted: return "The local update HTTP server is already started.";
    case Case::notStarted: return "The local update HTTP server has not started.";
    case Case::invalidFileURL: return "The local update HTTP server can serve only local files.";
    case Case::invalidListenerPort: return "The local update HTTP server did not bind a valid port.";
    case Case::invalidResponseURL: return "The local update HTTP server could not create a response URL.";
    }
    return {};
}

// --- life cycle --------------------------------------------------------------------------------

LocalUpdateHTTPServer::LocalUpdateHTTPServer() : LocalUpdateHTTPServer(Limits{}) {}

// Uses the process-wide secure random source, since the token is what makes a resource address
// hard to guess.
LocalUpdateHTTPServer::LocalUpdateHTTPServer(Limits limits)
    : LocalUpdateHTTPServer(limits, BatchRenameCore::SecureRandomNumberSource::shared()) {}

// The token is made once here and not replaced by start() or stop(), which is why resource() may
// read it without the mutex.
LocalUpdateHTTPServer::LocalUpdateHTTPServer(Limits limits, BatchRenameCore::RandomNumberSource& random)
    : m_limits(limits), m_accessToken(makeAccessToken(random)) {}

// Joining the thread here matters because it uses this object's mutex, table and limits until it
// ends.
LocalUpdateHTTPServer::~LocalUpdateHTTPServer() { stop(); }

// The sockets are prepared outside the mutex, and m_listener is checked again before the new one
// is stored. Until then the local listener owns the descriptors, so a throw at any step closes
// them and leaves the server not started.
void LocalUpdateHTTPServer::start() {
    bool failedBefore = false;
    {
        std::scoped_lock lock(m_mutex);
        if (m_listener && !m_listener->failed) throw LocalUpdateHTTPServerError::alreadyStarted();
        failedBefore = m_listener != nullptr;
    }
    // A listener whose thread ended by itself is cleared away first. stop() locks the mutex
    // itself, so the lock above must be released by now.
    if (failedBefore) stop();

    auto listener = std::make_unique<Listener>();
    // Non-blocking, because the serving loop accepts until nothing is pending; a blocking accept
    // would then hold up the other connections.
    listener->listenFD = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener->listenFD < 0) throw LocalUpdateHTTPServerError::failedToStart(systemReason("socket", errno));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to the loopback address keeps the port unreachable from other machines; port 0 lets
    // the kernel choose a free one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener->listenFD, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw LocalUpdateHTTPServerError::failedToStart(systemReason("bind", errno));
    if (::listen(listener->listenFD, SOMAXCONN) != 0)
        throw LocalUpdateHTTPServerError::failedToStart(systemReason("listen", errno));

    // The kernel's choice is known after the bind and is read back here, in network byte order.
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(listener->listenFD, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0 ||
        bound.sin_family != AF_INET || ntohs(bound.sin_port) == 0)
        throw LocalUpdateHTTPServerError::invalidListenerPort();
    const std::uint16_t port = ntohs(bound.sin_port);

    // The counter starts at 0, so the descriptor is not readable until stop() writes to it.
    listener->wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (listener->wakeFD < 0) throw LocalUpdateHTTPServerError::failedToStart(systemReason("eventfd", errno));

    {
        std::scoped_lock lock(m_mutex);
        // Another thread may have finished its own start() since the first check; this listener is
        // then discarded.
        if (m_listener) throw LocalUpdateHTTPServerError::alreadyStarted();
        // Advanced before the thread exists, so the thread reads a settled value. A failed thread
        // creation uses up a number, which does no harm because generations are just compared for
        // equality.
        listener->generation = ++m_generation;
        // The thread gets the plain pointer because the unique_ptr is moved below; the object
        // itself stays where it is.
        Listener* raw = listener.get();
        try {
            listener->thread = std::thread([this, raw] { serve(*raw); });
        } catch (const std::system_error& error) {
            throw LocalUpdateHTTPServerError::failedToStart(error.what());
        }
        m_listener = std::move(listener);
        m_boundPort = port;
    }
    UtilityDebugLogger::package("LocalUpdateHTTPServer", "listening on 127.0.0.1:" + std::to_string(port));
}

// Does nothing more when no listener is present, so it can be called repeatedly and before a
// start. Answers still being sent are cut off.
void LocalUpdateHTTPServer::stop() {
    std::unique_ptr<Listener> listener;
    {
        std::scoped_lock lock(m_mutex);
        // The listener is taken out under the lock but joined after its release. The serving
        // thread locks the same mutex in resource(), so joining while holding it would deadlock.
        listener = std::move(m_listener);
        m_boundPort.reset();
        m_resources.clear();
    }
    if (!listener) return;
    const std::uint64_t one = 1;
    // An interrupted write is repeated, because without the wake-up the join below could wait
    // forever.
    while (::write(listener->wakeFD, &one, sizeof one) < 0 && errno == EINTR) {
    }
    listener.reset(); // joins the thread, which closes its connections, then closes the sockets
    UtilityDebugLogger::package("LocalUpdateHTTPServer", "stopped");
}

// Empty before a start, after stop(), and after the serving loop has given up on a poll error.
std::optional<std::uint16_t> LocalUpdateHTTPServer::port() const {
    std::scoped_lock lock(m_mutex);
    return m_boundPort;
}

// --- registration ------------------------------------------------------------------------------

std::string LocalUpdateHTTPServer::registerFile(const std::string& fileURL, ContentType contentType) {
    const auto decoded = StorageFileURL::path(fileURL);
    if (!decoded) throw LocalUpdateHTTPServerError::invalidFileURL();
    const std::filesystem::path path = std::filesystem::path(*decoded).lexically_normal();
    if (!path.is_absolute()) throw LocalUpdateHTTPServerError::invalidFileURL();

    // The disk is asked before the mutex is taken, so a slow file system does not hold up lookups.
    // stat follows links, so a link to a regular file is accepted.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw LocalUpdateHTTPServerError::fileUnavailable(path.string());

    std::string requestPath;
    std::uint16_t port = 0;
    {
        std::scoped_lock lock(m_mutex);
        // Checked under the same lock that stores the entry, so a stop() in between cannot leave
        // an address without a server.
        if (!m_boundPort) throw LocalUpdateHTTPServerError::notStarted();
        port = *m_boundPort;
        // The number keeps counting across restarts, so a name is not reused. Registering the same
        // file twice gives two addresses. A third registration of "Tool.ZIP" is named "3.zip".
        std::string name = std::to_string(++m_nextResourceID);
        if (const auto extension = safePathExtension(path)) name += "." + *extension;
        requestPath = "/" + m_accessToken + "/" + name;
        // The size taken now becomes the announced Content-Length, so the file should stay
        // unchanged while registered: a longer one is sent only up to this size, a shorter one
        // ends early.
        m_resources[requestPath] = Resource{path.string(), contentType, static_cast<std::int64_t>(status.st_size)};
    }
    return "http://127.0.0.1:" + std::to_string(port) + requestPath;
}

std::optional<LocalUpdateHTTPServer::Resource> LocalUpdateHTTPServer::resource(const std::string& requestPath,
                                                                               std::uint64_t generation) const {
    // "/" token "/" name: the token is compared in constant time before the table is consulted.
    const std::size_t tokenLength = m_accessToken.size();
    // The length test must come first, as it makes the two index accesses valid. With a
    // 32-character token a path needs at least 34 characters, and the second slash sits at index
    // 33.
    if (requestPath.size() < tokenLength + 2 || requestPath[0] != '/' || requestPath[tokenLength + 1] != '/')
        return std::nullopt;
    if (!constantTimeEqual(std::string_view(requestPath).substr(1, tokenLength), m_accessToken)) return std::nullopt;
    std::scoped_lock lock(m_mutex);
    // stop() releases the mutex before joining, so a new start() can run while the old thread
    // still answers; that thread then finds nothing.
    if (generation != m_generation) return std::nullopt;
    const auto found = m_resources.find(requestPath);
    if (found == m_resources.end()) return std::nullopt;
    // Returned as a copy, so the caller can use it after the mutex is released, even if the table
    // is cleared.
    return found->second;
}

// --- serving -----------------------------------------------------------------------------------

namespace {

// Owns its socket and, while sending, its file, and closes both on destruction. Copying is off so
// that two objects cannot close the same descriptor.
struct Connection {
    enum class Phase { readingHead, sending, draining };

    int socketFD = -1;
    Phase phase = Phase::readingHead;
    // Its meaning follows the phase: the end of the time for reading the head, for send progress,
    // or for draining. The serving loop drops the connection once it has passed.
    SteadyClock::time_point deadline;
    std::string head;     // the request head read so far
    std::string pending;  // bytes of the answer not yet sent
    std::size_t sent = 0; // of `pending`
    int fileFD = -1;      // the body still to stream (GET)
    std::int64_t bodyRemaining = 0;
    std::size_t drained = 0;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        closeDescriptor(fileFD);
        closeDescriptor(socketFD);
    }
};

// What the head asks for: an answer to send, and the file to stream after it.
struct Answer {
    std::string header;
    // Not closed by this struct: startSending hands it to the connection, which owns it from then
    // on.
    int fileFD = -1;
    std::int64_t bodyLength = 0;
};

} // namespace

// Runs on the listener's thread until stop() wakes it or poll fails. The sockets are non-blocking,
// so one slow client does not stop the others; waiting happens in poll alone.
void LocalUpdateHTTPServer::serve(Listener& listener) {
    // A list keeps the addresses of its elements when others are added or removed, which the
    // pointers in `polled` depend on.
    std::list<Connection> connections;
    auto acceptPausedUntil = SteadyClock::time_point::min();

    const auto startSending = [this](Connection& connection, Answer answer) {
        connection.phase = Connection::Phase::sending;
        connection.pending = std::move(answer.header);
        connection.sent = 0;
        connection.fileFD = answer.fileFD;
        connection.bodyRemaining = answer.bodyLength;
        connection.head.clear();
        connection.head.shrink_to_fit();
        connection.deadline = SteadyClock::now() + m_limits.responseStallTime;
    };

    // Builds the answer from the request line; the remaining header lines are checked for valid
    // UTF-8 but otherwise ignored.
    const auto answerHead = [this, &listener](std::string_view head) -> Answer {
        if (!BatchRenameCore::UnicodeText::isValidUTF8(head)) return {errorResponse(kBadRequest)};
        const std::string_view requestLine = head.substr(0, head.find("\r\n"));
        std::vector<std::string> pieces;
        std::size_t position = 0;
        // Empty pieces are skipped, so repeated spaces count as one separator: "GET  /x HTTP/1.1"
        // still gives three pieces.
        while (position < requestLine.size()) {
            const auto space = requestLine.find(' ', position);
            const auto end = space == std::string_view::npos ? requestLine.size() : space;
            if (end > position) pieces.emplace_back(requestLine.substr(position, end - position));
            position = end + 1;
        }
        if (pieces.size() != 3) return {errorResponse(kBadRequest)};
        const std::string method = asciiUppercased(pieces[0]);
        if (method != "GET" && method != "HEAD") return {errorResponse(kMethodNotAllowed)};
        // The query is cut off before the lookup: "/a/1.zip?x=1" is looked up as "/a/1.zip".
        std::string path = pieces[1].substr(0, pieces[1].find('?'));
        // A target that starts with "?" leaves nothing before it; it is kept whole and then
        // matches no resource.
        if (path.empty()) path = pieces[1];
        const auto found = resource(path, listener.generation);
        if (!found) return {errorResponse(kNotFound)};
        const std::string header = responseHeader(kOK, contentTypeText(found->contentType), found->contentLength);
        // HEAD is answered from the registered facts without opening the file.
        if (method == "HEAD") return {header};
        // Non-blocking, so that a FIFO put in the file's place cannot stall the thread; only a
        // regular file is served.
        const int fd = ::open(found->filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return {errorResponse(kNotFound)};
        // Examines the opened descriptor and not the path, so the check applies to the very file
        // that will be sent.
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            return {errorResponse(kNotFound)};
        }
        // The body length is the registered one, to agree with the Content-Length already put in
        // the header.
        return {header, fd, found->contentLength};
    };

    // Ends the answer: the write side is shut, and what the client still sends is dropped until it
    // closes or the drain time is over.
    const auto finishAnswer = [this](Connection& connection) {
        closeDescriptor(connection.fileFD);
        ::shutdown(connection.socketFD, SHUT_WR);
        connection.phase = Connection::Phase::draining;
        connection.pending.clear();
        connection.pending.shrink_to_fit();
        // Set once and not renewed by drain, so a client that keeps sending cannot hold the
        // connection beyond this time.
        connection.deadline = SteadyClock::now() + std::min(m_limits.requestReadTime, kMaximumDrainTime);
    };

    // Reads what the client sent; false when the connection is to be dropped.
    const auto readHead = [&](Connection& connection) -> bool {
        char buffer[kReadChunk];
        const ssize_t count = ::recv(connection.socketFD, buffer, sizeof buffer, 0);
        // Nothing to read yet. The deadline is not moved, so a client sending byte by byte must
        // still finish its head within requestReadTime.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        const bool finished = count <= 0;
        // The blank line may be split between two reads, so the search starts three bytes back:
        // "\r\n\r" from earlier and "\n" now are found together, without scanning the whole head
        // again.
        const std::size_t searchFrom = connection.head.size() >= 3 ? connection.head.size() - 3 : 0;
        if (count > 0) connection.head.append(buffer, static_cast<std::size_t>(count));
        // Tested before the search, so a head that passes the limit is refused even if its end has
        // arrived.
        if (connection.head.size() > kMaximumHeadBytes) {
            startSending(connection, {errorResponse(kHeadTooLarge)});
            return true;
        }
        const auto end = connection.head.find("\r\n\r\n", searchFrom);
        if (end != std::string::npos) {
            // Drops the blank line and what follows it, such as a request body.
            connection.head.resize(end);
            // answerHead finishes with its view of the head before startSending clears that
            // string.
            startSending(connection, answerHead(connection.head));
            return true;
        }
        // The client closed its side, or the read failed, before the head was complete.
        if (finished) startSending(connection, {errorResponse(kBadRequest)});
        return true;
    };

    // Sends what is pending, refilling from the file one chunk at a time; false to drop.
    const auto sendSome = [&](Connection& connection) -> bool {
        // Continues until the answer is finished or the socket takes no more; poll then calls it
        // again, and `sent` marks where to resume.
        while (true) {
            if (connection.sent == connection.pending.size()) {
                connection.pending.clear();
                connection.sent = 0;
                // Error and HEAD answers have no file, so they end as soon as the header is out.
                if (connection.fileFD < 0 || connection.bodyRemaining <= 0) {
                    finishAnswer(connection);
                    return true;
                }
                // A body of 150,000 bytes is read as 65,536, 65,536 and 18,928.
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::int64_t>(connection.bodyRemaining, kFileChunk));
                connection.pending.resize(want);
                ssize_t count;
                do {
                    count = ::read(connection.fileFD, connection.pending.data(), want);
                } while (count < 0 && errno == EINTR);
                // The header has promised a length by now, so an error answer is no longer
                // possible and the connection is dropped.
                if (count < 0) return false;
                connection.pending.resize(static_cast<std::size_t>(count));
                if (count == 0) {
                    // The file is shorter than announced; the client sees the body end early.
                    finishAnswer(connection);
                    return true;
                }
                // Counts bytes read from the file, not bytes sent; the unsent part is tracked by
                // `pending` and `sent`.
                connection.bodyRemaining -= count;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise
            // SIGPIPE could end the process.
            const ssize_t count = ::send(connection.socketFD, connection.pending.data() + connection.sent,
                                         connection.pending.size() - connection.sent, MSG_NOSIGNAL);
            if (count < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                return false;
            }
            connection.sent += static_cast<std::size_t>(count);
            // Progress renews the deadline, so a large file may take long as long as the client
            // keeps reading.
            connection.deadline = SteadyClock::now() + m_limits.responseStallTime;
        }
    };

    const auto drain = [](Connection& connection) -> bool {
        char buffer[kReadChunk];
        const ssize_t count = ::recv(connection.socketFD, buffer, sizeof buffer, 0);
        if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // The client has closed its side, so nothing unread remains and the connection can be
        // closed.
        if (count == 0) return false;
        connection.drained += static_cast<std::size_t>(count);
        return connection.drained <= kMaximumDrainBytes;
    };

    std::vector<pollfd> descriptors;
    std::vector<Connection*> polled;
    while (true) {
        const auto now = SteadyClock::now();
        // Expired connections go first, so that they take no poll slot and free their place for
        // new ones.
        for (auto it = connections.begin(); it != connections.end();) {
            it = now >= it->deadline ? connections.erase(it) : std::next(it);
        }

        descriptors.clear();
        polled.clear();
        // Slot 0 is the wake descriptor, slot 1 the listening socket, and connection i of `polled`
        // has slot i + 2. The handling below relies on this order.
        descriptors.push_back({listener.wakeFD, POLLIN, 0});
        const bool paused = now < acceptPausedUntil;
        const bool accepting = connections.size() < m_limits.maximumConnections && !paused;
        // While full or paused the socket keeps its slot but asks for no events; pending clients
        // wait in the kernel's queue.
        descriptors.push_back({listener.listenFD, static_cast<short>(accepting ? POLLIN : 0), 0});
        auto nextDeadline = paused ? acceptPausedUntil : SteadyClock::time_point::max();
        for (auto& connection : connections) {
            const short events = connection.phase == Connection::Phase::sending ? POLLOUT : POLLIN;
            descriptors.push_back({connection.socketFD, events, 0});
            polled.push_back(&connection);
            nextDeadline = std::min(nextDeadline, connection.deadline);
        }
        // With no connection and no pause there is no deadline, and -1 waits until a descriptor is
        // ready.
        int timeout = -1;
        if (nextDeadline != SteadyClock::time_point::max()) {
            // Rounded up, so that 0.4 ms waits 1 ms; rounding down to 0 would spin until the
            // deadline is reached.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now).count();
            // The cap keeps the value within int; a longer wait just goes round the loop again.
            timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // The server cannot wait any more: it forgets its port and files, so registrations
            // fail with notStarted, and the next start() begins afresh.
            {
                std::scoped_lock lock(m_mutex);
                // A newer start() may already own the port and the table, and they must then stay
                // untouched.
                if (m_generation == listener.generation) {
                    m_boundPort.reset();
                    m_resources.clear();
                }
            }
            listener.failed = true;
            UtilityDebugLogger::package("LocalUpdateHTTPServer", "stopped serving: " + systemReason("poll", errno));
            break;
        }
        // Looked at before the connections, so that stopping does not wait for answers in
        // progress.
        if (descriptors[0].revents != 0) break; // stop() asked

        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = descriptors[i + 2].revents;
            if (revents == 0) continue;
            Connection& connection = *polled[i];
            bool keep = true;
            if (revents & POLLNVAL) {
                keep = false;
            } else if (connection.phase == Connection::Phase::readingHead) {
                keep = readHead(connection);
                // A socket is usually writable right after the request, so sending starts at once
                // instead of waiting for another poll.
                if (keep && connection.phase == Connection::Phase::sending) keep = sendSome(connection);
            } else if (connection.phase == Connection::Phase::sending) {
                keep = sendSome(connection); // a broken connection fails its send
            } else {
                keep = drain(connection);
            }
            if (!keep) {
                // The pointer in `polled` is stale after this, but its index has been passed and
                // the list is rebuilt next round.
                connections.remove_if([&connection](const Connection& c) { return &c == &connection; });
            }
        }

        // Accepting comes after the connections are handled, since a new one has no slot in this
        // round's results.
        if (accepting && (descriptors[1].revents & POLLIN)) {
            // The limit is tested again for each accept, because several clients may be pending at
            // once.
            while (connections.size() < m_limits.maximumConnections) {
                const int fd = ::accept4(listener.listenFD, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    // An interrupted call or a client that gave up says nothing about the next
                    // pending one, so the loop goes on.
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        acceptPausedUntil = SteadyClock::now() + kAcceptRetryPause;
                    break;
                }
                auto& connection = connections.emplace_back();
                connection.socketFD = fd;
                connection.deadline = SteadyClock::now() + m_limits.requestReadTime;
            }
        }
    }
    // Leaving closes every connection and every open file.
}

} // namespace Utility
