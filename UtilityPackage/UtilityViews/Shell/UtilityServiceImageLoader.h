#pragma once

#include "UtilityPackage/Utility/Shell/UtilityAvatarRevision.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace Utility {

// Fetches images the service names (the avatar, ad icons). A fetch ends in one call of its
// completion on the event loop, never inline: the image, or a null image on any failure or
// refusal. Dropping the returned handle cancels the fetch; its completion is then never called.
class UtilityServiceImageLoading {
public:
    using Completion = std::function<void(QImage image)>;

    virtual ~UtilityServiceImageLoading() = default;
    [[nodiscard]] virtual std::shared_ptr<void> load(const QString& address, Completion completion) = 0;
};

// The network form: http and https addresses only (utilityIsFetchableServiceImageAddress), no
// less safe redirect followed, the body refused past the byte cap (declared or received), the whole
// fetch past the timeout, the decoder past its allocation limit.
class QtServiceImageLoader final : public QObject, public UtilityServiceImageLoading {
    Q_OBJECT
public:
    explicit QtServiceImageLoader(UtilityServiceImageLimits limits = {}, QObject* parent = nullptr);
    ~QtServiceImageLoader() override;

    [[nodiscard]] std::shared_ptr<void> load(const QString& address, Completion completion) override;

    // Decodes a fetched body under the allocation limit; null when it is no image or too large.
    static QImage decode(const QByteArray& body, int allocationLimitMiB);

private:
    UtilityServiceImageLimits m_limits;
    QNetworkAccessManager* m_network;
};

} // namespace Utility
