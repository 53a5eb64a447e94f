// Stand-ins for the launch loading view until its own sources arrive: a plain frameless window of
// the launch card's size.
#include "UtilityPackage/UtilityViews/Windows/ActivateLoadingView.h"

#include "UtilityPackage/Utility/Windows/ActivateLoadingProgress.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

namespace Utility {

ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, QWidget* parent)
    : ActivateLoadingView(std::move(configuration), nullptr, parent) {}

ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor& executor,
                                         QWidget* parent)
    : ActivateLoadingView(std::move(configuration), &executor, parent) {}

ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor*, QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration)), m_displayedProgress(0.1) {
    if (parent == nullptr) {
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName("utility.window.launch");
    }
    resize(windowSize);
}

ActivateLoadingView::~ActivateLoadingView() = default;

double ActivateLoadingView::progress() const { return 0.1; }
QRectF ActivateLoadingView::logoRect() const { return {}; }
bool ActivateLoadingView::hasLogo() const { return false; }
void ActivateLoadingView::paintEvent(QPaintEvent*) {}
void ActivateLoadingView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

} // namespace Utility

// The stand-in needs the class's meta-object; its own source brings it in later.
#include <moc_ActivateLoadingView.cpp>
