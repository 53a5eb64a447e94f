/*
 * Downloads an image, decodes it and hands it over through a completion. Each fetch keeps its
 * state in one shared record; the caller's handle owns it, while the signal handlers hold it
 * weakly and do nothing once it is gone. The address is checked first, then the size, by the
 * declared length and again by the bytes received. Success, failure and timeout all meet in
 * finish(), which empties and releases the record before it calls back.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace Utility {

namespace {

// One fetch; the handle a caller holds. Its end (by completion or by the caller dropping it)
// aborts and releases the reply.
struct ServiceImageFetch {
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> deadline;
    UtilityServiceImageLoading::Completion completion;
    QByteArray body;

    // The order matters: abort() can emit finished at once, so the reply is cleared and
    // disconnected first, or the finished handler would run in the middle of the release. A second
    // call, from the destructor after finish(), finds no reply left.
    void release() {
        if (deadline) deadline->deleteLater();
        if (QNetworkReply* current = reply) {
            reply = nullptr;
            QObject::disconnect(current, nullptr, nullptr, nullptr);
            current->abort();
            current->deleteLater();
        }
    }
    ~ServiceImageFetch() { release(); }
};

// The completion is moved out before anything else, so a later call finds none and it runs only
// once. Callers pass a locked pointer, which keeps the record alive even if the completion drops
// the handle.
void finish(const std::shared_ptr<ServiceImageFetch>& fetch, QImage image) {
    auto completion = std::move(fetch->completion);
    fetch->completion = nullptr;
    fetch->release();
    fetch->body.clear();
    if (completion) completion(std::move(image));
}

} // namespace

QtServiceImageLoader::QtServiceImageLoader(UtilityServiceImageLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_network(new QNetworkAccessManager(this)) {
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtServiceImageLoader::~QtServiceImageLoader() = default;

QImage QtServiceImageLoader::decode(const QByteArray& body, int allocationLimitMiB) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt keeps this limit per process, so it also applies to readers created elsewhere afterwards.
    reader.setAllocationLimit(allocationLimitMiB);
    return reader.read();
}

std::shared_ptr<void> QtServiceImageLoader::load(const QString& address, Completion completion) {
    auto fetch = std::make_shared<ServiceImageFetch>();
    fetch->completion = std::move(completion);
    std::weak_ptr<ServiceImageFetch> weak = fetch;
    const auto fail = [weak] {
        if (auto current = weak.lock()) finish(current, QImage());
    };

    const QUrl url(address, QUrl::StrictMode);
    if (!utilityIsFetchableServiceImageAddress(address.toStdString()) || !url.isValid()) {
        // A refusal waits for the next turn of the event loop, so the caller already holds the
        // handle when the completion runs.
        QTimer::singleShot(0, this, fail);
        return fetch;
    }

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(static_cast<int>(m_limits.timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    // Qt reads no more than this from the socket ahead of us, so the cap bounds memory.
    reply->setReadBufferSize(64 * 1024);
    fetch->reply = reply;

    // The transfer timeout counts only silence; a trickling server meets this deadline instead.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, fail);
    deadline->start(m_limits.timeout);
    fetch->deadline = deadline;

    const qint64 maxBytes = static_cast<qint64>(m_limits.maxBytes);
    // The first check covered only the original address, so each redirect target is tested too.
    connect(reply, &QNetworkReply::redirected, this, [fail](const QUrl& target) {
        if (!utilityIsFetchableServiceImageAddress(target.toString(QUrl::FullyEncoded).toStdString())) fail();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [weak, fail, maxBytes] {
        auto current = weak.lock();
        if (!current || !current->reply) return;
        const QVariant length = current->reply->header(QNetworkRequest::ContentLengthHeader);
        // A missing length is no failure; the count of received bytes decides then.
        if (length.isValid() && length.toLongLong() > maxBytes) fail();
    });
    connect(reply, &QNetworkReply::readyRead, this, [weak, fail, maxBytes] {
        auto current = weak.lock();
        if (!current || !current->reply) return;
        // Reads at most one byte past the cap: with a cap of 1000 and 900 held it asks for 101,
        // and a total of 1001 proves the overflow.
        current->body += current->reply->read(maxBytes + 1 - current->body.size());
        if (current->body.size() > maxBytes) fail();
    });
    const int allocationLimit = m_limits.decoderAllocationLimitMiB;
    connect(reply, &QNetworkReply::finished, this, [weak, maxBytes, allocationLimit] {
        auto current = weak.lock();
        if (!current || !current->reply) return;
        QNetworkReply* finished = current->reply;
        if (finished->error() != QNetworkReply::NoError) {
            finish(current, QImage());
            return;
        }
        // Picks up bytes still buffered when the reply ended, under the same cap.
        current->body += finished->read(maxBytes + 1 - current->body.size());
        if (current->body.size() > maxBytes) {
            finish(current, QImage());
            return;
        }
        finish(current, decode(current->body, allocationLimit));
    });
    return fetch;
}

} // namespace Utility
