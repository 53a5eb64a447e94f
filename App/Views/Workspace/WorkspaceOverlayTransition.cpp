/*
 * Fades a widget in or out by animating either an opacity property the widget declares itself or a
 * graphics effect put on it. Both directions first stop the fade under way, then start a new one
 * from the opacity reached so far, so reversing midway does not jump. The running animation is a
 * named direct child of the widget and is found again by that name, so no other record of fades is
 * kept.
 */
#include "App/Views/Workspace/WorkspaceOverlayTransition.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <utility>

namespace LQBatchRename {

namespace {

constexpr int kToastMilliseconds = 140;
constexpr int kProgressOverlayMilliseconds = 160;
constexpr const char* kFadeName = "workspace-overlay-fade";

QGraphicsOpacityEffect* opacityEffectOf(QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        // A widget has one graphics effect at a time, so setting this one deletes an effect of
        // another type.
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

bool drawsOwnFade(const QWidget* widget) {
    // Asks the meta-object, so a property must be declared in the class; one added with
    // setProperty at run time does not count.
    return widget->metaObject()->indexOfProperty(kWorkspaceSelfFadeProperty) >= 0;
}

void setFadeOpacity(QWidget* widget, double opacity) {
    if (drawsOwnFade(widget)) {
        widget->setProperty(kWorkspaceSelfFadeProperty, opacity);
    } else {
        opacityEffectOf(widget)->setOpacity(opacity);
    }
}

// Stops the fade under way on `widget`, if any; its finishing step does not run.
void stopFade(QWidget* widget) {
    if (auto* running = widget->findChild<QPropertyAnimation*>(QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly)) {
        running->disconnect();
        running->stop();
        running->deleteLater();
        // deleteLater leaves the animation among the widget's children until the event loop runs.
        // Without its name, the next search cannot find it in place of the new fade.
        running->setObjectName(QString());
    }
}

// Returns the animation unstarted, so the caller can connect its finishing step first. The
// duration is not scaled: going from 0.4 to 1 takes as long as from 0.
QPropertyAnimation* startFade(QWidget* widget, double to, int milliseconds) {
    QPropertyAnimation* animation = nullptr;
    double from = 1.0;
    if (drawsOwnFade(widget)) {
        animation = new QPropertyAnimation(widget, kWorkspaceSelfFadeProperty, widget);
        from = widget->property(kWorkspaceSelfFadeProperty).toDouble();
    } else {
        QGraphicsOpacityEffect* effect = opacityEffectOf(widget);
        animation = new QPropertyAnimation(effect, "opacity", widget);
        from = effect->opacity();
    }
    animation->setObjectName(QString::fromLatin1(kFadeName));
    animation->setDuration(milliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

// A widget at full opacity draws without an effect: an effect left in place would redraw the widget
// through an offscreen picture (and the area under it) on every repaint. A widget drawing its own
// fade is left fully opaque.
void dropOpacityEffect(QWidget* widget) {
    if (drawsOwnFade(widget)) {
        widget->setProperty(kWorkspaceSelfFadeProperty, 1.0);
        return;
    }
    if (qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) widget->setGraphicsEffect(nullptr);
}

} // namespace

WorkspaceOverlayTransitionTiming workspaceToastTransition(bool reduceMotion) {
    // Zero milliseconds tells both fade functions to skip the animation.
    return {reduceMotion ? 0 : kToastMilliseconds};
}

WorkspaceOverlayTransitionTiming workspaceProgressOverlayTransition(bool reduceMotion) {
    return {reduceMotion ? 0 : kProgressOverlayMilliseconds};
}

void workspaceFadeIn(QWidget* widget, WorkspaceOverlayTransitionTiming timing) {
    if (!widget) return;
    stopFade(widget);
    if (timing.milliseconds <= 0) {
        dropOpacityEffect(widget);
        widget->show();
        return;
    }
    // Set before show(), or a hidden widget would flash at its old opacity. A visible one keeps
    // its value, so an interrupted fade-out turns back from there.
    if (!widget->isVisible()) setFadeOpacity(widget, 0.0);
    widget->show();
    QPropertyAnimation* animation = startFade(widget, 1.0, timing.milliseconds);
    const QPointer<QWidget> faded(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, animation, [animation, faded] {
        animation->setObjectName(QString());
        animation->deleteLater();
        if (faded) dropOpacityEffect(faded);
    });
    animation->start();
}

// Leaves the widget shown at opacity 0; hiding it is up to `finished`. That runs before this
// returns when there is no time to fade or the widget is not visible, and not at all for a null
// widget.
void workspaceFadeOut(QWidget* widget, WorkspaceOverlayTransitionTiming timing, std::function<void()> finished) {
    if (!widget) return;
    stopFade(widget);
    if (timing.milliseconds <= 0 || !widget->isVisible()) {
        if (finished) finished();
        return;
    }
    QPropertyAnimation* animation = startFade(widget, 0.0, timing.milliseconds);
    QObject::connect(animation, &QPropertyAnimation::finished, animation,
                     [animation, finished = std::move(finished)] {
                         // The name goes before the callback runs, so a fade started inside
                         // `finished` does not find this one. Deletion is deferred because the
                         // animation is still emitting its signal.
                         animation->setObjectName(QString());
                         animation->deleteLater();
                         if (finished) finished();
                     });
    animation->start();
}

} // namespace LQBatchRename
