/*
 * Turns Ctrl+Q, the session manager's commit request and the final signals into calls of the two
 * hooks. A signal travels from the handler through a non-blocking pipe to a socket notifier, whose
 * slot runs in the event loop, so no hook runs in signal context. One process-wide atomic holds
 * the pipe's write end and also tells whether an instance is watching; construction claims it and
 * destruction gives it up.
 */
#include "UtilityPackage/UtilityViews/Windows/QtQuitSources.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QSessionManager>
#include <QShortcut>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Utility {

namespace {

constexpr std::string_view logTopic = "QuitSources";

// The pipe's write end for the signal handler; -1 while no instance watches.
std::atomic<int> signalPipeWriteDescriptor{-1};
// A signal handler must not wait for a lock, so the build fails where this atomic would need one.
static_assert(std::atomic<int>::is_always_lock_free);

// Runs in signal context, so it keeps to a lock-free load and write(), which is async-signal-safe.
// Logging or calling a hook here could deadlock.
extern "C" void writeSignalToPipe(int signalNumber) {
    // write() may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const int descriptor = signalPipeWriteDescriptor.load(std::memory_order_relaxed);
    if (descriptor >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending quit: dropping this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QtQuitSources::QtQuitSources(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks)) {
    watchSignals();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Direct, because the session manager is only usable during the emission and the answer
        // must be given before it returns.
        connect(application, &QGuiApplication::commitDataRequest, this, &QtQuitSources::commitDataRequested,
                Qt::DirectConnection);
    }
}

QtQuitSources::~QtQuitSources() { stopWatchingSignals(); }

QShortcut* QtQuitSources::installShortcut(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    shortcut->setObjectName(shortcutObjectName);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, &QtQuitSources::requestQuit);
    return shortcut;
}

void QtQuitSources::requestQuit() {
    // Without a requestQuit hook the request does nothing: finalQuit needs an explicit true.
    if (m_hooks.requestQuit && m_hooks.requestQuit() && m_hooks.finalQuit) m_hooks.finalQuit();
}

bool QtQuitSources::answerSessionEnd(bool allowsInteraction) {
    // Unlike in requestQuit(), a missing requestQuit hook counts as consent here.
    if (allowsInteraction && m_hooks.requestQuit && !m_hooks.requestQuit()) return false;
    if (m_hooks.finalQuit) m_hooks.finalQuit();
    return true;
}

void QtQuitSources::commitDataRequested(QSessionManager& manager) {
    const bool allowsInteraction = manager.allowsInteraction();
    if (!answerSessionEnd(allowsInteraction)) manager.cancel();
    if (allowsInteraction) manager.release();
}

void QtQuitSources::watchSignals() {
    int descriptors[2];
    // Checked before the pipe is made, so a second instance keeps its descriptors at -1 and its
    // stopWatchingSignals() leaves the first one's handlers alone.
    if (signalPipeWriteDescriptor.load() >= 0) {
        UtilityDebugLogger::package(logTopic, "signals are already watched by another instance");
        return;
    }
    // O_NONBLOCK keeps the handler from stalling on a full pipe and lets the loop in readSignals()
    // end once the pipe is empty.
    if (::pipe2(descriptors, O_CLOEXEC | O_NONBLOCK) != 0) {
        UtilityDebugLogger::package(logTopic, "no pipe for the quit signals");
        return;
    }
    m_readDescriptor = descriptors[0];
    m_writeDescriptor = descriptors[1];
    // Published before the handlers are installed, so that the first signal already finds the
    // pipe.
    signalPipeWriteDescriptor.store(m_writeDescriptor);
    m_notifier = new QSocketNotifier(m_readDescriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QtQuitSources::readSignals);

    struct sigaction action {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < std::size(finalSignals); ++index) {
        ::sigaction(finalSignals[index], &action, &m_previousActions[index]);
    }
}

void QtQuitSources::stopWatchingSignals() {
    if (m_readDescriptor < 0) return;
    // The order matters: handlers first, then the atomic, then the notifier, and the descriptors
    // last. Closing earlier could let a signal write to a closed or reused descriptor.
    for (std::size_t index = 0; index < std::size(finalSignals); ++index) {
        ::sigaction(finalSignals[index], &m_previousActions[index], nullptr);
    }
    signalPipeWriteDescriptor.store(-1);
    delete m_notifier.data();
    ::close(m_readDescriptor);
    ::close(m_writeDescriptor);
    m_readDescriptor = -1;
    m_writeDescriptor = -1;
}

void QtQuitSources::readSignals() {
    unsigned char buffer[64];
    bool received = false;
    // Drains the pipe so that signals arriving together cause one finalQuit: two pending bytes
    // give a count of 2, the next read fails with EAGAIN and the loop ends.
    for (;;) {
        const ssize_t count = ::read(m_readDescriptor, buffer, sizeof buffer);
        if (count > 0) {
            received = true;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        break;
    }
    if (!received) return;
    UtilityDebugLogger::package(logTopic, "quit signal received");
    if (m_hooks.finalQuit) m_hooks.finalQuit();
}

} // namespace Utility
