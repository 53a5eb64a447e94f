#pragma once

#include <QObject>
#include <QPointer>

#include <csignal>
#include <functional>

class QSessionManager;
class QShortcut;
class QSocketNotifier;
class QWidget;

namespace Utility {

// The desktop's ways of asking the application to quit, each led into the shell's exit rules:
// - Ctrl+Q, anywhere in the application, and the session manager's end of session while it lets
//   the application interact: a quit request. `requestQuit` answers it (the shell's termination
//   rule: true lets the application end now, false when the shell asks first); on true,
//   `finalQuit` follows. A session end the shell answers with false is cancelled.
// - the session manager's end of session without interaction, and SIGTERM, SIGINT and SIGHUP:
//   a final quit, never cancelled. Signals reach the event loop through a self-pipe: the handler
//   only writes the signal's number to the pipe, a socket notifier reads it on the main thread
//   and calls `finalQuit` there.
// The other desktop's privacy settings can demand a quit that the termination rule lets through
// at once; no desktop here sends that request, so nothing produces it (the rule stays).
//
// One instance at a time handles the signals: a second one installs no handlers
// (isWatchingSignals() is false). The previous handlers are restored and the pipe closed when the
// instance goes. Main thread only.
class QtQuitSources final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool()> requestQuit;
        std::function<void()> finalQuit;
    };

    static constexpr int finalSignals[] = {SIGTERM, SIGINT, SIGHUP};
    static constexpr const char* shortcutObjectName = "utility.quitShortcut";

    explicit QtQuitSources(Hooks hooks, QObject* parent = nullptr);
    ~QtQuitSources() override;

    // Ctrl+Q as an application-wide shortcut held by `window` (it goes with the window).
    QShortcut* installShortcut(QWidget* window);
    bool isWatchingSignals() const { return m_readDescriptor >= 0; }

    // The request path (Ctrl+Q) and the session manager's decision, also for the tests.
    void requestQuit();
    // Answers the end of session: with interaction a request (cancelled when refused), without a
    // final quit. Returns whether the end of the session may go on.
    bool answerSessionEnd(bool allowsInteraction);

private:
    void watchSignals();
    void stopWatchingSignals();
    void readSignals();
    void commitDataRequested(QSessionManager& manager);

    Hooks m_hooks;
    int m_readDescriptor = -1;
    int m_writeDescriptor = -1;
    QPointer<QSocketNotifier> m_notifier;
    struct sigaction m_previousActions[std::size(finalSignals)] {};
};

} // namespace Utility
