#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Shell/UtilityClientAdStripModel.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace Utility {

// Fetches the strip's icon from the address the service gave: one call of the completion on the
// event loop with the image, or a null image when the address is refused or the fetch fails.
// Dropping the handle cancels the fetch. The shell's service-image loader fits this.
using UtilityClientAdIconFetch =
    std::function<std::shared_ptr<void>(const QString& address, std::function<void(QImage image)> completion)>;

// The one-line promotional strip of the bottom bar: a small icon, the label "[应用推荐]" and one
// clickable text per item, coloured and rounded after the first item. Its items are the host's
// list when that is not empty, else the ads the launch stored in the runtime state; with none (as
// with the embedded client service) it shows nothing and takes no room. It rebuilds itself after
// every change of the runtime state; an icon fetched for an earlier build is never shown.
class UtilityClientAdStrip final : public QWidget {
    Q_OBJECT
public:
    UtilityClientAdStrip(UtilityShellContext context, std::optional<std::vector<UtilityClientAdInfo>> itemsOverride,
                         UtilityClientAdIconFetch fetchIcon, QWidget* parent = nullptr);
    ~UtilityClientAdStrip() override;

    // Raised by one on every change notice of the runtime state; the strip's identity.
    int revision() const { return m_revision; }
    // The look in force (from the first item shown); none while the strip shows nothing.
    const std::optional<UtilityClientAdStripStyle>& style() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void showIcon(const QImage& image);
    void showLoudspeaker();
    void openItem(const UtilityClientAdInfo& item) const;

    UtilityShellContext m_context;
    std::optional<std::vector<UtilityClientAdInfo>> m_itemsOverride;
    UtilityClientAdIconFetch m_fetchIcon;
    UtilityObservationToken m_observation;
    int m_revision = 0;
    std::optional<UtilityClientAdStripStyle> m_style;
    QWidget* m_row = nullptr;
    QLabel* m_icon = nullptr;
    std::shared_ptr<void> m_iconFetch;
};

} // namespace Utility
