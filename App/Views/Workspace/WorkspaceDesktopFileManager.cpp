#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <sys/stat.h>

namespace LQBatchRename {

namespace {

// A path the file manager is asked about: absolute, without trailing "/" (a folder row's location
// may end in one; the folder itself is meant, not its contents).
std::optional<std::string> absoluteItem(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::string item = path;
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    return item;
}

// A symbolic link counts as an item of its own, whatever it points to.
bool itemExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A folder to open: a directory, or a link to one. Anything else would be opened by its handler.
bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool openThroughDesktop(const std::string& directoryPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(directoryPath)));
}

// How long each question to the bus daemon may block the UI thread. Both questions together stay
// within half a second; a bus that does not answer in that time counts as having no file manager.
constexpr int busQuestionTimeoutMs = 250;

// Asks the bus daemon itself; an error or no answer in time yields an invalid reply.
QDBusMessage askBus(const QDBusConnection& connection, const char* method, const QVariantList& arguments = {}) {
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    question.setArguments(arguments);
    return connection.call(question, QDBus::Block, busQuestionTimeoutMs);
}

// The file manager's name is owned now, or the bus can start its owner.
bool fileManagerOnBus(const QDBusConnection& connection) {
    if (!connection.isConnected()) return false;
    const QString name = QString::fromLatin1(WorkspaceDesktopFileManager::service);
    const QDBusReply<bool> owned = askBus(connection, "NameHasOwner", {name});
    if (!owned.isValid()) return false; // a bus that errs or hangs is not asked again
    if (owned.value()) return true;
    const QDBusReply<QStringList> startable = askBus(connection, "ListActivatableNames");
    return startable.isValid() && startable.value().contains(name);
}

// An answer that says the file manager did not take the call. No answer in time says nothing: a
// slow file manager may still show the item, and a second window would follow it.
bool refused(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::NoError:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut: return false;
    default: return true;
    }
}

} // namespace

WorkspaceDesktopFileManager::WorkspaceDesktopFileManager(std::optional<QDBusConnection> connection,
                                                         DesktopFolderOpening openOnDesktop)
    : m_connection(std::move(connection)),
      m_openOnDesktop(openOnDesktop ? std::move(openOnDesktop) : DesktopFolderOpening(openThroughDesktop)) {}

bool WorkspaceDesktopFileManager::revealItem(const std::string& itemPath) {
    const std::optional<std::string> item = absoluteItem(itemPath);
    if (!item || !itemExists(*item)) return false;
    return show("ShowItems", *item, Infrastructure::ProcessingPaths::parent(*item));
}

bool WorkspaceDesktopFileManager::openFolder(const std::string& directoryPath) {
    const std::optional<std::string> folder = absoluteItem(directoryPath);
    if (!folder || !isDirectory(*folder)) return false;
    return show("ShowFolders", *folder, *folder);
}

bool WorkspaceDesktopFileManager::show(const char* method, const std::string& path, const std::string& fallbackFolder) {
    if (!m_connection) m_connection = QDBusConnection::sessionBus();
    if (!fileManagerOnBus(*m_connection)) return m_openOnDesktop(fallbackFolder);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_connection->asyncCall(call));
    // The answer may come after this adapter is gone: the watcher keeps its own copy of the opener.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, open = m_openOnDesktop, fallbackFolder] {
                         if (refused(watcher->error())) open(fallbackFolder);
                         watcher->deleteLater();
                     });
    return true;
}

} // namespace LQBatchRename
