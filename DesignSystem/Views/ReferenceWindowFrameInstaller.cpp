#include "DesignSystem/Views/ReferenceWindowFrameInstaller.h"

#include "DesignSystem/Core/DesignTokens.h"
#include "DesignSystem/Views/DesktopSurface.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <QVariant>

#include <optional>

namespace LQBatchRename {
namespace {

// The content size last requested for a window, kept on the window.
const char* const kLastRequestedSizeName = "lqbatchrename-last-requested-content-size";

const char* const kFrameAnimationName = "lqbatchrename-window-frame-animation";

void layOut(QWidget& window) {
    if (QLayout* layout = window.layout()) layout->activate();
}

WindowSize toWindowSize(QSize size) { return {static_cast<double>(size.width()), static_cast<double>(size.height())}; }
WindowRect toWindowRect(QRect rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}
QRect toQRect(WindowRect rect) {
    return QRect(qRound(rect.x), qRound(rect.y), qRound(rect.width), qRound(rect.height));
}

// Places the window so that its frame (decorations included) is `frame`.
void setFrame(QWidget& window, QRect frame, QSize decoration) {
    window.move(frame.topLeft());
    window.resize(frame.size() - decoration);
}

} // namespace

void applyWindowFrame(QWidget& window, QSize size, QSize minSize, bool animated) {
    layOut(window);
    // A running resize animation ends where it is; the new request starts from there.
    if (auto* running = window.findChild<QVariantAnimation*>(QLatin1String(kFrameAnimationName), Qt::FindDirectChildrenOnly)) {
        running->setObjectName(QString());
        running->stop(); // deletes itself
        // Where the animation left the window is this code's doing, not the user's.
        window.setProperty(kLastRequestedSizeName, window.size());
    }
    // A maximised or full-screen window stays as the user made it.
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        window.setMinimumSize(screenBoundedMinimumSize(window, minSize));
        return;
    }
    const QRect current = window.frameGeometry();
    const QSize decoration = current.size() - window.geometry().size();

    // Neither the size nor the minimum may push part of the window off its screen.
    size = screenBoundedMinimumSize(window, size);
    WindowFrameRequest request;
    request.targetFrameSize = toWindowSize(size + decoration);
    request.currentFrame = toWindowRect(current);
    const QVariant lastRequested = window.property(kLastRequestedSizeName);
    if (lastRequested.isValid()) request.lastRequestedFrameSize = toWindowSize(lastRequested.toSize() + decoration);
    if (const std::optional<QRect> area = desktopSurfaceQuery().availableArea(window)) {
        request.visibleFrame = toWindowRect(*area);
    }
    request.animated = animated;

    window.setMinimumSize(screenBoundedMinimumSize(window, minSize));
    const WindowFramePlan plan = planWindowFrame(request);
    if (!plan.frame) return;
    window.setProperty(kLastRequestedSizeName, size);

    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Wayland clients cannot place their windows: only the size applies.
        window.resize(size);
        layOut(window);
        return;
    }
    const QRect target = toQRect(*plan.frame);
    if (!plan.animated || !window.isVisible()) {
        setFrame(window, target, decoration);
        layOut(window);
        return;
    }
    auto* animation = new QVariantAnimation(&window);
    animation->setObjectName(QLatin1String(kFrameAnimationName));
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->setDuration(qRound(DesignTokens::Motion::durationSlow * 1000));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> guarded(&window);
    QObject::connect(animation, &QVariantAnimation::valueChanged, &window, [guarded, decoration](const QVariant& value) {
        if (guarded) setFrame(*guarded, value.toRect(), decoration);
    });
    QObject::connect(animation, &QVariantAnimation::finished, &window, [guarded] {
        if (guarded) layOut(*guarded);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

ReferenceWindowFrameInstaller::ReferenceWindowFrameInstaller(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
}

void ReferenceWindowFrameInstaller::setHomeVisible(bool isHomeVisible) {
    const std::optional<ReferenceWindowFrameCoordinator::Step> step = m_coordinator.update(isHomeVisible);
    if (!step) return;
    if (window() != this) {
        apply(*step);
        return;
    }
    // Not in a window yet: try again on the next turn of the event loop, unless a newer update came.
    QTimer::singleShot(0, this, [this, queued = *step] {
        if (!m_coordinator.isCurrent(queued) || window() == this) return;
        apply(queued);
    });
}

void ReferenceWindowFrameInstaller::apply(const ReferenceWindowFrameCoordinator::Step& step) {
    const ReferenceWindowSize reference = referenceWindowSize(step.isHomeVisible);
    applyWindowFrame(*window(), QSize(qRound(reference.size.width), qRound(reference.size.height)),
                     QSize(qRound(reference.minSize.width), qRound(reference.minSize.height)), step.animated);
    m_coordinator.applied(step);
}

} // namespace LQBatchRename
