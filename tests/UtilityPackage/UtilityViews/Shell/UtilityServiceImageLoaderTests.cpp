/*
 * Runs the Qt image loader against a small HTTP server inside the test process, whose paths serve
 * a good picture, oversized, endless or redirected answers, and plain text. fetch() starts a load
 * and returns a shared Outcome that the completion fills in later, so a test has to run the event
 * loop with waitUntil() before reading it. The handle that load() returns must be kept for as long
 * as the answer is wanted, since dropping it cancels the completion. The last test puts the loader
 * behind the avatar button and checks the painted pixels.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"

#include "ShellBarsTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <optional>

namespace Utility {
namespace {

// A small HTTP server on the loopback interface; each path answers in its own way.
class LoopbackImageServer {
public:
    LoopbackImageServer() {
        LQBatchRename::Testing::qtTestApplication();
        // Port 0 lets the system pick a free port, which address() then reads back, so runs side
        // by side don't collide.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                // The socket is also the connection's context object, so the lambda can't run once
                // the socket is destroyed.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
            }
        });
    }

    // The path is appended straight after the port, so it has to begin with a slash.
    QString address(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Counts requests whose header arrived in full, not connections.
    int requestCount = 0;

private:
    void onRequest(QTcpSocket* socket) {
        // A request may come in several pieces, so the bytes are collected per socket until the
        // blank line that ends the header.
        m_pending[socket] += socket->readAll();
        if (!m_pending[socket].contains("\r\n\r\n")) return;
        ++requestCount;
        const QByteArray line = m_pending[socket].left(m_pending[socket].indexOf("\r\n"));
        // The request line "GET /avatar.png HTTP/1.1" splits into three parts and part 1 is the
        // path. value() gives an empty array when the part is absent, which ends in the last
        // branch.
        const QByteArray path = line.split(' ').value(1);
        if (path == "/avatar.png") {
            respond(socket, "image/png", png(Qt::green));
        } else if (path == "/declared-large.png") {
            // Declares 3 × 1024 × 1024 bytes but sends 1024 and leaves the connection open, so the
            // body never becomes complete.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3145728\r\n\r\n");
            socket->write(QByteArray(1024, 'x'));
        } else if (path == "/streamed-large.png") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            // 48 × 64 KiB is the same 3145728 bytes, but without a declared length the loader can
            // learn the size only while reading.
            for (int i = 0; i < 48; ++i) socket->write(QByteArray(64 * 1024, 'x'));
            socket->disconnectFromHost();
        } else if (path == "/slow.png") {
            // One byte every 50 ms: never silent long enough for a transfer timeout.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
            // At 20 bytes a second the declared 100000 bytes would take 5000 seconds, so a limit
            // on the whole fetch has to end it. The timer is a child of the socket and goes with
            // it.
            auto* trickle = new QTimer(socket);
            QObject::connect(trickle, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            trickle->start(50);
        } else if (path == "/huge.ppm") {
            // A tiny file declaring 40000 × 40000 pixels.
            respond(socket, "image/x-portable-pixmap", QByteArray("P6\n40000 40000\n255\n") + QByteArray(64, '\0'));
        } else if (path == "/to-file.png") {
            // The redirect leads from http to a local file, which must not be followed.
            socket->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n");
        } else {
            // The status is still 200, so the null image has to come from the body not being a
            // picture.
            respond(socket, "text/plain", "not an image");
        }
    }

    static void respond(QTcpSocket* socket, const QByteArray& type, const QByteArray& body) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Qt closes the connection only after the bytes already written have gone out.
        socket->disconnectFromHost();
    }

    // Encodes in memory. The 12 × 12 size is what the loading test expects back.
    static QByteArray png(QColor color) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Testing::solidImage(color, {12, 12}).save(&buffer, "PNG");
        return bytes;
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
};

// Held through a shared_ptr by both the test and the completion, so a late answer writes into
// living memory.
struct Outcome {
    bool done = false;
    QImage image;
};

// The handle goes out through a parameter because the caller has to keep it; a local one would
// cancel the fetch as soon as this function returned.
std::shared_ptr<Outcome> fetch(QtServiceImageLoader& loader, const QString& address, std::shared_ptr<void>& handle) {
    auto outcome = std::make_shared<Outcome>();
    handle = loader.load(address, [outcome](QImage image) {
        EXPECT_FALSE(outcome->done) << "one completion per fetch";
        outcome->done = true;
        outcome->image = std::move(image);
    });
    return outcome;
}

UtilityServiceImageLimits testLimits() {
    UtilityServiceImageLimits limits;
    // Short enough for the slow path to end quickly; the other limits keep their defaults.
    limits.timeout = std::chrono::milliseconds(600);
    return limits;
}

TEST(QtServiceImageLoader, LoadsAnImageFromTheLoopbackServer) {
    LoopbackImageServer server;
    QtServiceImageLoader loader(testLimits());
    std::shared_ptr<void> handle;
    auto outcome = fetch(loader, server.address(QStringLiteral("/avatar.png")), handle);
    EXPECT_FALSE(outcome->done) << "never completes inline";
    ASSERT_TRUE(Testing::waitUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->image.isNull());
    EXPECT_EQ(outcome->image.size(), QSize(12, 12));
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(outcome->image.pixelColor(3, 3), QColor(Qt::green));
}

TEST(QtServiceImageLoader, RefusesEveryUnsafeFetchWithANullImage) {
    LoopbackImageServer server;
    QtServiceImageLoader loader(testLimits());
    // Three addresses with other schemes, then six that the server answers. The redirect adds one
    // request, since its target is not on this server.
    const std::vector<QString> refused = {
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("ftp://127.0.0.1/a.png"),
        server.address(QStringLiteral("/declared-large.png")),
        server.address(QStringLiteral("/streamed-large.png")),
        server.address(QStringLiteral("/slow.png")),
        server.address(QStringLiteral("/huge.ppm")),
        server.address(QStringLiteral("/to-file.png")),
        server.address(QStringLiteral("/text")),
    };
    for (const QString& address : refused) {
        std::shared_ptr<void> handle;
        auto outcome = fetch(loader, address, handle);
        // Even an address refused without any network traffic must answer later, from the event
        // loop, not inside load().
        EXPECT_FALSE(outcome->done) << address.toStdString();
        EXPECT_TRUE(Testing::waitUntil([&] { return outcome->done; })) << address.toStdString();
        EXPECT_TRUE(outcome->image.isNull()) << address.toStdString();
    }
    // The three non-http addresses never reached the server.
    EXPECT_EQ(server.requestCount, 6);
}

TEST(QtServiceImageLoader, DroppingTheHandleCancelsTheCompletion) {
    LoopbackImageServer server;
    QtServiceImageLoader loader(testLimits());
    std::shared_ptr<void> handle;
    auto outcome = fetch(loader, server.address(QStringLiteral("/avatar.png")), handle);
    // Dropped before the event loop has run, so the request can't have been answered yet.
    handle.reset();
    std::shared_ptr<void> refusedHandle;
    auto refused = fetch(loader, QStringLiteral("file:///etc/hostname"), refusedHandle);
    // A refusal is answered later as well, so cancelling has to hold back this completion too.
    refusedHandle.reset();
    // A later fetch finishing shows the loop ran long enough for the dropped ones to answer.
    std::shared_ptr<void> later;
    auto witness = fetch(loader, server.address(QStringLiteral("/avatar.png")), later);
    ASSERT_TRUE(Testing::waitUntil([&] { return witness->done; }));
    EXPECT_FALSE(outcome->done);
    EXPECT_FALSE(refused->done);
}

TEST(QtServiceImageLoader, AvatarShowsTheServedPicture) {
    LoopbackImageServer server;
    Testing::BarsContextFixture fixture;
    UserData user;
    user.headPortrait = server.address(QStringLiteral("/avatar.png")).toStdString();
    // Set before the button exists, so the first fetch comes from its construction.
    fixture.runtimeState->setUserData(user);
    UtilityUserAvatarButton avatar(fixture.context(), std::make_shared<QtServiceImageLoader>(testLimits()));
    ASSERT_TRUE(Testing::waitUntil([&] { return !avatar.shownPicture().isNull(); }));
    avatar.resize(avatar.sizeHint());
    const QImage shot = avatar.grab().toImage();
    EXPECT_TRUE(shot.save(Testing::screenshotPath(QStringLiteral("avatar-picture.png"))));
    // (15, 13) is the middle of the 31 × 26 button, while (0, 0) lies outside the circle and shows
    // the window colour.
    EXPECT_EQ(shot.pixelColor(15, 13), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(0, 0), avatar.palette().color(QPalette::Window)) << "clipped to the circle";
}

} // namespace
} // namespace Utility
