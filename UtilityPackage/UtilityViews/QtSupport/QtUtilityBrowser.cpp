/*
 * Checks an address, hands it to an opener and reports failures by log and callback. open()
 * refuses what isBrowserAddress() rejects before the opener sees it. A failure can come at once,
 * as a false answer, or later through the callback given to the opener; both end in the same
 * function. openAsync() only delays the answer, not the opening.
 */
#include "UtilityPackage/UtilityViews/QtSupport/QtUtilityBrowser.h"

#include "Packages/Support/Logger.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace LQBatchRename::Views {
namespace {

const BatchRenameCore::Logger& browserLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "browser");
    return logger;
}

// The scheme as a log value: letters, digits and "+-." only, at most 32 characters.
std::string schemeForLog(const QUrl& url) {
    std::string scheme = url.scheme().left(32).toStdString();
    for (char& c : scheme) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '-' || c == '.';
        if (!plain) c = '_';
    }
    return scheme.empty() ? std::string("none") : scheme;
}

} // namespace

QtUtilityBrowser::QtUtilityBrowser(MainExecutor& mainExecutor, Opener opener, Failure failure)
    : m_mainExecutor(mainExecutor), m_opener(std::move(opener)), m_failure(std::move(failure)) {
    // A caller's opener replaces the default entirely, including the search for xdg-open.
    if (m_opener) return;
    m_opener = [](const QUrl& url, const std::function<void()>& failed) {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) return QDesktopServices::openUrl(url);
        // xdg-open ends with a status other than 0 when no program takes the address.
        auto* process = new QProcess();
        // The process has no parent, so each handler must delete it; deleteLater() is used because
        // the process is still emitting the signal.
        QObject::connect(process, &QProcess::finished, process, [process, failed](int status, QProcess::ExitStatus how) {
            if (how != QProcess::NormalExit || status != 0) failed();
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
            // A process that never started sends no finished signal, so that case is handled here.
            // A crash sends both signals and is left to the handler above, or it would be reported
            // twice.
            if (error != QProcess::FailedToStart) return;
            failed();
            process->deleteLater();
        });
        process->start(opener, {url.toString(QUrl::FullyEncoded)});
        return true;
    };
}

bool QtUtilityBrowser::isBrowserAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    // Needs a host: "https:/page" has a scheme and a path but is refused.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    // The recipient is the path, so "mailto:?subject=x" is refused.
    if (scheme == QLatin1String("mailto")) return !url.path().trimmed().isEmpty();
    return false;
}

bool QtUtilityBrowser::open(const std::string& url, std::string_view source) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!isBrowserAddress(address)) {
        browserLog().logWith(BatchRenameCore::LogLevel::error, [&] {
            return "browser address refused scheme=" + schemeForLog(address) + " source=" + std::string(source);
        });
        return false;
    }
    // Built now as an owned string, because a late failure may run after the memory behind
    // `source` is gone.
    const std::string tag = "scheme=" + schemeForLog(address) + " source=" + std::string(source);
    const auto failed = [failure = m_failure, url, tag] {
        browserLog().logWith(BatchRenameCore::LogLevel::error, [&] { return "browser open failed " + tag; });
        if (failure) failure(url);
    };
    const bool opened = m_opener(address, failed);
    // An opener that answers false must not call `failed` itself, or the failure is told twice.
    if (!opened) failed();
    return opened;
}

void QtUtilityBrowser::openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) {
    const bool opened = open(url, source);
    // The answer covers the hand-over only: if xdg-open fails later, the completion has still been
    // given true and only m_failure hears of it.
    if (completion) m_mainExecutor.post([completion = std::move(completion), opened] { completion(opened); });
}

} // namespace LQBatchRename::Views
