/*
 * Drives a real LocalUpdateHTTPServer over loopback TCP and checks its answers byte for byte,
 * together with its registration rules, time limits and shutdown. The fixture LoopbackServer
 * starts the server and then registers a package and a feed, so these two hold the resource
 * numbers 1 and 2 that later expectations build on. Requests go out through RawClient, which
 * controls exactly what is sent and when, or through the curl program. The expected text comes
 * from okHeader and errorAnswer, so a change to the server's header fields has to be mirrored
 * there. Server and clients share one process, which is why the descriptor count in the stop test
 * covers both ends.
 */
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"

#include "Packages/Support/SecureRandom.h"
#include "support/FileContents.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LQBatchRename::TestSupport::readFile;
using LQBatchRename::TestSupport::TemporaryFolder;
using LQBatchRename::TestSupport::writeFile;
using Utility::LocalUpdateHTTPServer;
using Utility::LocalUpdateHTTPServerError;
using LocalUpdateHTTPServerContentType = LocalUpdateHTTPServer::ContentType;

// --- clients ----------------------------------------------------------------------------------

// A connected TCP socket to the server, closed with the object; every read and write gives up
// after 10 s, so a server that hangs fails the test instead of blocking it.
class RawClient {
public:
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
        const timeval timeout{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // Has to come before connect: TCP settles its window scaling during the handshake, so a
        // smaller buffer set later would not limit the window in the same way.
        if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Returns once the system has completed the handshake, which can be before the server
        // accepts the connection. A client beyond the server's connection limit therefore still
        // connects and merely waits for its answer.
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "connect");
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // False when the server stopped taking the bytes (it may have answered and closed already).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test process. A send may take only part of the bytes,
            // hence the loop.
            const ssize_t count = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }
    // Closes only the sending half: the server sees the end of the stream, while its answer can
    // still be read here.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // Up to `limit` bytes, fewer only at the end of the stream.
    std::string receive(std::size_t limit = SIZE_MAX) {
        std::string out;
        char buffer[16384];
        while (out.size() < limit) {
            // Never asks for more than is left of the limit, so bytes beyond it stay in the socket
            // for the next call. That lets a test read just the header first and the body later.
            const ssize_t count = ::recv(m_fd, buffer, std::min(sizeof buffer, limit - out.size()), 0);
            if (count <= 0) {
                m_ended = true;
                // A count of 0 is an orderly close and a reset is a plain error; only the 10 s
                // receive timeout shows up as EAGAIN or EWOULDBLOCK. Callers need the difference,
                // because both a close without an answer and a timeout return an empty string.
                // errno is looked at only after a failed call.
                m_timedOut = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
            out.append(buffer, static_cast<std::size_t>(count));
        }
        return out;
    }
    // Whether the server has neither answered nor closed: nothing is waiting to be read.
    bool stillWaiting() {
        char byte;
        // MSG_DONTWAIT returns at once and MSG_PEEK leaves the byte in place, so the check does
        // not disturb a later receive. A closed connection gives 0 and so counts as no longer
        // waiting.
        const ssize_t count = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    bool timedOut() const { return m_timedOut; }

private:
    int m_fd = -1;
    bool m_ended = false;
    bool m_timedOut = false;
};

// Sends `request` and reads the whole answer, up to the server's close.
std::string roundTrip(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    // The result is ignored on purpose of the check below: a server may answer and close before it
    // has taken all the bytes, and the answer is what counts. The sending side stays open, so the
    // stream ends only if the server itself closes; a connection kept alive would show up as a
    // timeout.
    client.send(request);
    std::string answer = client.receive();
    EXPECT_FALSE(client.timedOut()) << "the server neither answered nor closed";
    return answer;
}

struct CurlResult {
    // Stays -1 when the shell did not exit normally, for instance because a signal ended it.
    int exitCode = -1;
    std::string status; // the HTTP status code curl saw
    std::string headers;
    std::string body;
};

// Runs curl through the shell and collects status, headers and body from files in `temp`.
// `options` goes into the command unquoted, so it may hold several arguments but must bring its
// own quotes; `url` is put in single quotes and must not contain one.
CurlResult curl(const TemporaryFolder& temp, const std::string& options, const std::string& url) {
    const std::string command = "curl -sS --max-time 20 -o '" + (temp / "curl.body") + "' -D '" +
                                (temp / "curl.headers") + "' -w '%{http_code}' " + options + " '" + url + "' > '" +
                                (temp / "curl.status") + "' 2>/dev/null";
    CurlResult result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.status = readFile(temp / "curl.status").value_or("");
    result.headers = readFile(temp / "curl.headers").value_or("");
    // The body file is removed after reading, so a later call that writes no body finds nothing
    // instead of the previous answer.
    result.body = readFile(temp / "curl.body").value_or("");
    ::unlink((temp / "curl.body").c_str());
    return result;
}

// --- expected answers -------------------------------------------------------------------------

std::string okHeader(const std::string& type, std::int64_t length) {
    // Tests compare whole answers with this text, so the order and spelling of the fields matter
    // and an additional field would fail them. `length` is the announced length, which for HEAD or
    // a shrunken file differs from the bytes that follow.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

std::string errorAnswer(const std::string& status) {
    // The body is the status with a line feed, which the length includes: "404 Not Found" has 13
    // characters, so Content-Length is 14.
    const std::string body = status + "\n";
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    // The standard fixes the sequence of mt19937, so the same seed yields the same bytes in every
    // run and a failure can be repeated.
    std::mt19937 engine(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(engine() & 0xff);
    return bytes;
}

// The request path of a URL "http://127.0.0.1:<port>/<path>".
std::string pathOf(const std::string& url) { return url.substr(url.find('/', std::strlen("http://"))); }

// The result also counts the entries "." and ".." and the descriptor opendir itself uses. These
// are the same in each call, so only the comparison of two results means anything.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (::readdir(directory) != nullptr) ++count;
        ::closedir(directory);
    }
    return count;
}

// Does no percent-encoding: a caller whose file name needs it passes the name already encoded, as
// with "b.gz%20" for the file "b.gz ".
std::string fileURL(const std::string& path) { return "file://" + path; }

// A started server with a 150,000-byte package "pkg.DMG" and a feed registered, in that order.
class LoopbackServer : public ::testing::Test {
protected:
    // The limits are, in order, the time a client has to send its head, the time a download may
    // stall because the client does not read, and the number of connections served at once.
    explicit LoopbackServer(LocalUpdateHTTPServer::Limits limits = {2s, 2s, 8}) : server(limits) {}

    void SetUp() override {
        package = randomBytes(150'000, 7);
        writeFile(temp / "pkg.DMG", package);
        writeFile(temp / "appcast.xml", "<rss/>");
        // Registration is refused before start, and port() has a value only while the server is
        // started, so start has to come first.
        server.start();
        port = *server.port();
        packageURL = server.registerFile(fileURL(temp / "pkg.DMG"), LocalUpdateHTTPServerContentType::updatePackage);
        feedURL = server.registerFile(fileURL(temp / "appcast.xml"), LocalUpdateHTTPServerContentType::appcast);
    }

    std::string get(const std::string& path, const std::string& method = "GET") {
        return roundTrip(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // Members are destroyed in reverse order, so the server is stopped and joined before the
    // folder it serves from goes away.
    TemporaryFolder temp;
    LocalUpdateHTTPServer server;
    std::uint16_t port = 0;
    std::string package;
    std::string packageURL;
    std::string feedURL;
};

// --- registration and life cycle --------------------------------------------------------------

TEST_F(LoopbackServer, NamesResourcesByCountAndSafeExtensionUnderTheToken) {
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/" + server.accessToken() + "/";
    // The file is named "pkg.DMG", so this also checks that the extension is put in lower case.
    EXPECT_EQ(packageURL, prefix + "1.dmg");
    EXPECT_EQ(feedURL, prefix + "2.xml");
    writeFile(temp / "plain", "x");
    writeFile(temp / "a.tar-gz", "x");
    writeFile(temp / "b.gz ", "x");
    // An extension is left out unless it is plain: "plain" has none, "tar-gz" contains a hyphen,
    // and "gz%20" decodes to "gz" with a trailing space. Each still uses up a number.
    EXPECT_EQ(server.registerFile(fileURL(temp / "plain"), LocalUpdateHTTPServerContentType::updatePackage), prefix + "3");
    EXPECT_EQ(server.registerFile(fileURL(temp / "a.tar-gz"), LocalUpdateHTTPServerContentType::updatePackage), prefix + "4");
    EXPECT_EQ(server.registerFile(fileURL(temp / "b.gz%20"), LocalUpdateHTTPServerContentType::updatePackage), prefix + "5");
    // The same file again is a new resource.
    EXPECT_EQ(server.registerFile(fileURL(temp / "pkg.DMG"), LocalUpdateHTTPServerContentType::updatePackage), prefix + "6.dmg");

    // After stop and start the numbering goes on, the token stays, and the old paths are gone.
    server.stop();
    // A second stop in a row must do nothing.
    server.stop();
    server.start();
    // Read again because the restarted server may have bound another port.
    const auto newPort = *server.port();
    const auto url = server.registerFile(fileURL(temp / "pkg.DMG"), LocalUpdateHTTPServerContentType::updatePackage);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(newPort) + "/" + server.accessToken() + "/7.dmg");
    // The token is unchanged, so the 404 comes from the dropped registration and not from a token
    // that no longer matches.
    EXPECT_EQ(roundTrip(newPort, "GET " + pathOf(packageURL) + " HTTP/1.1\r\n\r\n"), errorAnswer("404 Not Found"));
    EXPECT_EQ(roundTrip(newPort, "GET " + pathOf(url) + " HTTP/1.1\r\n\r\n"),
              okHeader("application/octet-stream", 150'000) + package);
}

TEST(LoopbackServerToken, IsARandomVersionFourUUIDInLowerCaseHexWithoutHyphens) {
    const LocalUpdateHTTPServer first;
    const LocalUpdateHTTPServer second;
    for (const auto* server : {&first, &second}) {
        const auto& token = server->accessToken();
        // A UUID without hyphens has 32 digits, here 12 + 1 + 3 + 1 + 15. The 13th is the version,
        // 4, and the 17th carries the variant, which limits it to 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << token;
    }
    EXPECT_NE(first.accessToken(), second.accessToken());
}

TEST(LoopbackServerLifeCycle, StartsOnceStopsTwiceAndRegistersOnlyWhileStarted) {
    TemporaryFolder temp;
    writeFile(temp / "pkg.zip", "x");
    LocalUpdateHTTPServer server;
    // Caught by hand instead of with EXPECT_THROW, so that the error's value can be compared and
    // not just its type.
    try {
        server.registerFile(fileURL(temp / "pkg.zip"), LocalUpdateHTTPServerContentType::updatePackage);
        FAIL() << "registered before start";
    } catch (const LocalUpdateHTTPServerError& error) {
        EXPECT_EQ(error, LocalUpdateHTTPServerError::notStarted());
    }
    // Stopping a server that was never started must do nothing and must not prevent the start that
    // follows.
    server.stop();
    server.start();
    try {
        server.start();
        FAIL() << "started twice";
    } catch (const LocalUpdateHTTPServerError& error) {
        EXPECT_EQ(error, LocalUpdateHTTPServerError::alreadyStarted());
    }
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(server.port().has_value());
    EXPECT_NE(*server.port(), 0);
    // The refused registration numbered nothing.
    EXPECT_EQ(pathOf(server.registerFile(fileURL(temp / "pkg.zip"), LocalUpdateHTTPServerContentType::updatePackage)),
              "/" + server.accessToken() + "/1.zip");
    server.stop();
    EXPECT_FALSE(server.port().has_value());
    server.stop();
    EXPECT_THROW(server.registerFile(fileURL(temp / "pkg.zip"), LocalUpdateHTTPServerContentType::updatePackage),
                 LocalUpdateHTTPServerError);
}

TEST_F(LoopbackServer, RefusesWhatIsNotAnExistingLocalFile) {
    ::mkdir((temp / "folder").c_str(), 0755);
    // The second case names a file that exists, so it is refused for its form alone. The last one
    // expects the error to carry the path with its dot segment resolved, without "folder/..".
    const std::pair<std::string, LocalUpdateHTTPServerError> cases[] = {
        {"https://example.test/pkg.zip", LocalUpdateHTTPServerError::invalidFileURL()},
        {temp / "pkg.DMG", LocalUpdateHTTPServerError::invalidFileURL()}, // a path, not a URL
        {"file:relative/pkg.zip", LocalUpdateHTTPServerError::invalidFileURL()},
        {fileURL(temp / "missing.zip"), LocalUpdateHTTPServerError::fileUnavailable(temp / "missing.zip")},
        {fileURL(temp / "folder"), LocalUpdateHTTPServerError::fileUnavailable(temp / "folder")},
        {fileURL(temp / "folder/../missing.zip"), LocalUpdateHTTPServerError::fileUnavailable(temp / "missing.zip")},
    };
    for (const auto& [url, expected] : cases) {
        try {
            server.registerFile(url, LocalUpdateHTTPServerContentType::updatePackage);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "registered " << url;
        } catch (const LocalUpdateHTTPServerError& error) {
            EXPECT_EQ(error, expected) << url << ": " << error.errorDescription();
        }
    }
}

TEST(LoopbackServerErrorText, IsTheEnglishSentenceOfEachCase) {
    using E = LocalUpdateHTTPServerError;
    const std::pair<E, std::string> cases[] = {
        {E::fileUnavailable("/tmp/p.zip"), "The local update resource is unavailable at /tmp/p.zip."},
        {E::failedToStart("bind: Address in use"), "The local update HTTP server failed to start: bind: Address in use"},
        {E::alreadyStarted(), "The local update HTTP server is already started."},
        {E::notStarted(), "The local update HTTP server has not started."},
        {E::invalidFileURL(), "The local update HTTP server can serve only local files."},
        {E::invalidListenerPort(), "The local update HTTP server did not bind a valid port."},
        {E::invalidResponseURL(), "The local update HTTP server could not create a response URL."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text) << error.what();
}

// --- answers ----------------------------------------------------------------------------------

TEST_F(LoopbackServer, GetStreamsTheWholeFileAndHeadOnlyItsHeader) {
    EXPECT_EQ(get(pathOf(packageURL)), okHeader("application/octet-stream", 150'000) + package);
    EXPECT_EQ(get(pathOf(feedURL)), okHeader("application/rss+xml", 6) + "<rss/>");
    // HEAD announces the full 150,000 bytes, and since the answer is read up to the close, a
    // single body byte after the header would fail the comparison.
    EXPECT_EQ(get(pathOf(packageURL), "HEAD"), okHeader("application/octet-stream", 150'000));
}

struct RequestCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters
    // and digits.
    const char* name;
    // "{package}" is the package's request path, "{token}" the access token.
    std::string request;
    std::string expectedStatus; // "200 OK" means the package itself
};

class LoopbackServerRequests : public LoopbackServer, public ::testing::WithParamInterface<RequestCase> {};

// The table is built before a server exists, so its requests carry markers that are filled in
// here, once the token and the package's path are known.
TEST_P(LoopbackServerRequests, AnswersOnTheWire) {
    std::string request = GetParam().request;
    const auto replace = [&request](const std::string& marker, const std::string& value) {
        // Searches from the start again after each replacement, so it ends only because no value
        // contains its own marker.
        for (auto at = request.find(marker); at != std::string::npos; at = request.find(marker))
            request.replace(at, marker.size(), value);
    };
    replace("{package}", pathOf(packageURL));
    replace("{token}", server.accessToken());
    std::string upper = server.accessToken();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    replace("{TOKEN}", upper);

    const std::string expected = GetParam().expectedStatus == "200 OK"
                                     ? okHeader("application/octet-stream", 150'000) + package
                                     : errorAnswer(GetParam().expectedStatus);
    // The failure message shows only the first 200 characters of the request.
    EXPECT_EQ(roundTrip(port, request), expected) << request.substr(0, 200);
}

// Several rows pin down the order of the checks and the matching of paths. PUT to an unknown path
// gives 405, so the method is judged before the path. Apart from a cut-off query, the path is
// compared literally: "%31" would decode to "1" and "x/../1.dmg" would resolve to "1.dmg", both
// registered names, yet both must give 404.
INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackServerRequests,
    ::testing::Values(
        RequestCase{"Registered", "GET {package} HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK"},
        RequestCase{"MethodInLowerCase", "get {package} HTTP/1.1\r\n\r\n", "200 OK"},
        RequestCase{"QueryIgnored", "GET {package}?v=2&x HTTP/1.1\r\n\r\n", "200 OK"},
        RequestCase{"ExtraSpacesBetweenPieces", "GET   {package}  HTTP/1.0\r\n\r\n", "200 OK"},
        RequestCase{"RangeHeaderIgnored", "GET {package} HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n", "200 OK"},
        RequestCase{"OtherToken", "GET /0123456789abcdef0123456789abcdef/1.dmg HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"TokenInUpperCase", "GET /{TOKEN}/1.dmg HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"UnknownName", "GET /{token}/9.dmg HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"PercentEncodedName", "GET /{token}/%31.dmg HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"DotSegments", "GET /{token}/../../../etc/passwd HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"DotSegmentBackIntoTheToken", "GET /{token}/x/../1.dmg HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"AbsoluteFormTarget", "GET http://127.0.0.1{package} HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"Root", "GET / HTTP/1.1\r\n\r\n", "404 Not Found"},
        RequestCase{"PostEvenToARegisteredPath", "POST {package} HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
        RequestCase{"PutToAnUnknownPath", "PUT /nowhere HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
        RequestCase{"Options", "OPTIONS * HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
        RequestCase{"TwoPieces", "GET {package}\r\n\r\n", "400 Bad Request"},
        RequestCase{"FourPieces", "GET {package} HTTP/1.1 extra\r\n\r\n", "400 Bad Request"},
        RequestCase{"EmptyHead", "\r\n\r\n", "400 Bad Request"},
        RequestCase{"NotUTF8", "GET /\xff\xfe HTTP/1.1\r\n\r\n", "400 Bad Request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopbackServer, AnswersOneRequestPerConnection) {
    // Two requests in one write: the second is never read, the connection closes after the first.
    EXPECT_EQ(roundTrip(port, "HEAD " + pathOf(feedURL) + " HTTP/1.1\r\n\r\nGET " + pathOf(packageURL) +
                                 " HTTP/1.1\r\n\r\n"),
              okHeader("application/rss+xml", 6));
}

TEST_F(LoopbackServer, HeadsOfUpToTheLimitAreReadAndLargerOnesRefused) {
    const std::string line = "GET " + pathOf(feedURL) + " HTTP/1.1\r\n";
    // Builds a request of exactly `total` bytes. The request line is 54 bytes, "X-Pad: " 7 and the
    // closing line ends 4, so a total of 65,536 leaves 65,471 bytes of padding.
    const auto requestOfSize = [&line](std::size_t total) {
        // request line, one padding header, blank line
        return line + "X-Pad: " + std::string(total - line.size() - std::strlen("X-Pad: ") - 4, 'p') + "\r\n\r\n";
    };
    // The limit includes the blank line: 65,536 bytes still pass, and one more is refused.
    EXPECT_EQ(roundTrip(port, requestOfSize(65'536)), okHeader("application/rss+xml", 6) + "<rss/>");
    EXPECT_EQ(roundTrip(port, requestOfSize(65'537)), errorAnswer("431 Request Header Fields Too Large"));

    // A client that keeps sending without ever ending its head gets the answer all the same.
    RawClient flood(port);
    // The server may stop reading partway, so the result of send is not checked. The answer must
    // still arrive whole, although closing a socket with unread input can make TCP reset the
    // connection and lose data already sent.
    flood.send(line + std::string(300'000, 'h'));
    flood.finishSending();
    EXPECT_EQ(flood.receive(), errorAnswer("431 Request Header Fields Too Large"));
}

TEST_F(LoopbackServer, AClientThatClosesBeforeTheBlankLineGetsBadRequest) {
    // The heads are one cut off after a header line, one with bare line feeds, which do not count
    // as a blank line, and one that is empty.
    for (const std::string& head : {"GET " + pathOf(packageURL) + " HTTP/1.1\r\nHost: x\r\n",
                                   "GET " + pathOf(packageURL) + " HTTP/1.1\n\n", std::string()}) {
        RawClient client(port);
        client.send(head);
        // Without the half-close the server would go on waiting for the rest of the head and
        // finally drop the client without an answer.
        client.finishSending();
        EXPECT_EQ(client.receive(), errorAnswer("400 Bad Request")) << head;
    }
}

TEST_F(LoopbackServer, ServesTheLengthRecordedAtRegistration) {
    // Removed: GET finds nothing to open, HEAD still answers from the record.
    ASSERT_EQ(::unlink((temp / "appcast.xml").c_str()), 0);
    // The file is opened when it is requested and not kept open since registration; otherwise the
    // removed file could still be read.
    EXPECT_EQ(get(pathOf(feedURL)), errorAnswer("404 Not Found"));
    EXPECT_EQ(get(pathOf(feedURL), "HEAD"), okHeader("application/rss+xml", 6));

    // Grown: only the announced bytes go out.
    writeFile(temp / "pkg.DMG", package + "trailing bytes");
    EXPECT_EQ(get(pathOf(packageURL)), okHeader("application/octet-stream", 150'000) + package);
    // Shrunk: the body ends early and the connection closes.
    writeFile(temp / "pkg.DMG", package.substr(0, 1000));
    EXPECT_EQ(get(pathOf(packageURL)), okHeader("application/octet-stream", 150'000) + package.substr(0, 1000));
}

TEST_F(LoopbackServer, AFifoPutInTheFilesPlaceIsNotServedAndDoesNotStall) {
    ASSERT_EQ(::unlink((temp / "pkg.DMG").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The feed request afterwards shows that the server is still answering.
    ASSERT_EQ(::mkfifo((temp / "pkg.DMG").c_str(), 0600), 0);
    EXPECT_EQ(get(pathOf(packageURL)), errorAnswer("404 Not Found"));
    EXPECT_EQ(get(pathOf(feedURL)), okHeader("application/rss+xml", 6) + "<rss/>");
}

// --- real HTTP client -------------------------------------------------------------------------

TEST_F(LoopbackServer, CurlDownloadsChecksHeadAndSeesTheRefusals) {
    LQ_REQUIRE_TOOL("curl");
    auto result = curl(temp, "", packageURL);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, "200");
    // Compared inside EXPECT_TRUE so that a mismatch reports the size instead of printing 150,000
    // random bytes.
    EXPECT_TRUE(result.body == package) << "body of " << result.body.size() << " bytes";
    EXPECT_EQ(result.headers, okHeader("application/octet-stream", 150'000));

    result = curl(temp, "-I", feedURL);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, "200");
    EXPECT_EQ(result.headers, okHeader("application/rss+xml", 6));

    // Keeps the registered name "/1.dmg" and changes only the token. 32 times "a" cannot be the
    // real one, whose 13th digit is 4.
    const std::string otherToken = "http://127.0.0.1:" + std::to_string(port) + "/" +
                                   std::string(32, 'a') + packageURL.substr(packageURL.rfind('/'));
    result = curl(temp, "", otherToken);
    EXPECT_EQ(result.status, "404");
    EXPECT_EQ(result.body, "404 Not Found\n");

    result = curl(temp, "-X POST -d x=1", packageURL);
    EXPECT_EQ(result.status, "405");
    result = curl(temp, "-X DELETE", packageURL);
    EXPECT_EQ(result.status, "405");

    // 70,000 bytes in one header exceed the 65,536 allowed for the whole head.
    result = curl(temp, "-H 'X-Big: " + std::string(70'000, 'b') + "'", packageURL);
    EXPECT_EQ(result.status, "431");
    EXPECT_EQ(result.body, "431 Request Header Fields Too Large\n");

    result = curl(temp, "", packageURL + "?attempt=2");
    EXPECT_EQ(result.status, "200");
    EXPECT_TRUE(result.body == package);
}

// --- slow and stalled clients -----------------------------------------------------------------

class SlowClients : public LoopbackServer {
protected:
    // 1.5 s for the head, 300 ms for a stalled download and three connections: short enough for
    // quick tests, and far below the client's own 10 s timeout.
    SlowClients() : LoopbackServer({1500ms, 300ms, 3}) {}
};

TEST_F(SlowClients, ASilentClientIsDroppedAfterTheReadLimitWithoutHoldingUpOthers) {
    // Two waiting clients leave one of the three connections free for the feed request.
    RawClient silent(port);
    RawClient trickling(port);
    trickling.send("GET ");
    // Others are served while both wait.
    EXPECT_EQ(get(pathOf(feedURL)), okHeader("application/rss+xml", 6) + "<rss/>");
    // This check and the next one have to run within 1.5 s of connecting, before the read limit
    // drops the clients.
    EXPECT_TRUE(silent.stillWaiting());
    trickling.send("/");
    EXPECT_TRUE(trickling.stillWaiting());
    // Then both are closed without an answer.
    EXPECT_EQ(silent.receive(), "");
    // Needed beside the empty answer, since receive also returns nothing when the client itself
    // gives up.
    EXPECT_FALSE(silent.timedOut());
    EXPECT_EQ(trickling.receive(), "");
    EXPECT_FALSE(trickling.timedOut());
}

TEST_F(SlowClients, ConnectionsBeyondTheLimitWaitUntilOthersEnd) {
    // Three silent clients take up every connection. The fourth request is answered after about
    // 1.5 s, when the read limit frees a place.
    RawClient first(port);
    RawClient second(port);
    RawClient third(port);
    // A fourth is accepted by the system but served only once a silent one has been dropped.
    EXPECT_EQ(get(pathOf(feedURL)), okHeader("application/rss+xml", 6) + "<rss/>");
    EXPECT_EQ(first.receive(), "");
    EXPECT_EQ(third.receive(), "");
}

TEST_F(SlowClients, AClientThatStopsReadingIsDropped) {
    const int fd = ::open((temp / "large.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 64 << 20 is 67,108,864 bytes, set as the file's length without writing any data.
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0); // sparse: far more than the socket buffers hold
    ::close(fd);
    const auto url = server.registerFile(fileURL(temp / "large.zip"), LocalUpdateHTTPServerContentType::updatePackage);

    // The small receive buffer fills quickly, so the server soon cannot send any more and its
    // stall limit starts to count.
    RawClient client(port, 4096);
    client.send("GET " + pathOf(url) + " HTTP/1.1\r\n\r\n");
    // Reads exactly the header's length and leaves the body unread in the socket.
    const auto header = client.receive(okHeader("application/octet-stream", 64 << 20).size());
    EXPECT_EQ(header, okHeader("application/octet-stream", 64 << 20));
    std::this_thread::sleep_for(1s); // longer than the stall limit
    // Collects what was already in the buffers when the server gave up. Fewer than 64 MiB followed
    // by an end without timeout shows that the server cut the download.
    const auto rest = client.receive();
    EXPECT_FALSE(client.timedOut());
    EXPECT_LT(rest.size(), std::size_t{64} << 20);
}

// --- stopping ---------------------------------------------------------------------------------

TEST(LoopbackServerStop, CutsDownloadsAndClosesEveryDescriptor) {
    TemporaryFolder temp;
    const int fd = ::open((temp / "large.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
    // Taken after the file is closed and before server and clients exist, so the count at the end
    // must come out the same.
    const std::size_t before = openDescriptorCount();
    {
        // Both time limits are longer than the clients' 10 s timeout, so a connection that ends in
        // time was ended by stop and not by a limit.
        LocalUpdateHTTPServer server({30s, 30s, 8});
        server.start();
        const auto url = server.registerFile(fileURL(temp / "large.zip"), LocalUpdateHTTPServerContentType::updatePackage);
        const auto port = *server.port();
        RawClient downloading(port, 4096);
        downloading.send("GET " + pathOf(url) + " HTTP/1.1\r\n\r\n");
        // Waits until the download is really under way before stop is called.
        EXPECT_FALSE(downloading.receive(1000).empty());
        RawClient silent(port);
        RawClient halfway(port);
        halfway.send("GET /x HTTP/1.1\r\n");
        // Connections are accepted in the order they arrived, so this answer also means that the
        // three clients before it have been taken over by the server.
        EXPECT_EQ(roundTrip(port, "BREW / HTTP/1.1\r\n\r\n"), errorAnswer("405 Method Not Allowed"));

        server.stop(); // joins the serving thread
        const auto rest = downloading.receive();
        EXPECT_FALSE(downloading.timedOut());
        EXPECT_LT(rest.size(), std::size_t{64} << 20);
        EXPECT_EQ(silent.receive(), "");
        EXPECT_FALSE(silent.timedOut());
        EXPECT_EQ(halfway.receive(), "");

        // The same object must be able to start again after cutting its connections.
        server.start();
        RawClient open(*server.port());
        // Released while started and with a client connected: the destructor stops and joins.
    }
    // Checked outside the block, where the clients' sockets are closed too and only a descriptor
    // left behind by the server could raise the count.
    EXPECT_EQ(openDescriptorCount(), before);
}

// Many clients at once while files are being registered (the thread sanitizer's case).
TEST_F(LoopbackServer, ServesConcurrentClientsWhileRegistering) {
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    // Six clients stay below the fixture's eight connections, so none has to wait for a place.
    for (int i = 0; i < 6; ++i) {
        // The threads capture by reference but only read the port and URL; `served` is atomic
        // because all of them increment it. They are joined before these locals go out of scope.
        clients.emplace_back([&] {
            for (int n = 0; n < 5; ++n) {
                if (roundTrip(port, "GET " + pathOf(packageURL) + " HTTP/1.1\r\n\r\n") ==
                    okHeader("application/octet-stream", 150'000) + package)
                    ++served;
            }
        });
    }
    std::vector<std::string> added;
    for (int i = 0; i < 20; ++i)
        added.push_back(server.registerFile(fileURL(temp / "appcast.xml"), LocalUpdateHTTPServerContentType::appcast));
    for (auto& client : clients) client.join();
    // 6 clients with 5 downloads each make 30, and a download counts only if it is complete and
    // identical.
    EXPECT_EQ(served.load(), 30);
    // The last registration has number 22, after the fixture's 2 and the 20 made here.
    EXPECT_EQ(get(pathOf(added.back())), okHeader("application/rss+xml", 6) + "<rss/>");
}

} // namespace
