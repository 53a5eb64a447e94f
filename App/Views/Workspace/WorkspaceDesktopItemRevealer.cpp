#include "App/Views/Workspace/WorkspaceDesktopItemRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

namespace LQBatchRename {

namespace {

// A symbolic link counts as an item of its own, whatever it points to.
bool itemExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

} // namespace

WorkspaceDesktopItemRevealer::WorkspaceDesktopItemRevealer(std::optional<QDBusConnection> connection, Exists exists)
    : m_connection(std::move(connection)), m_exists(exists ? std::move(exists) : Exists(itemExists)) {}

void WorkspaceDesktopItemRevealer::reveal(const std::string& path) {
    std::string item = path;
    // A folder row's location may end in "/": the folder itself is shown, not its contents.
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    if (!m_exists(item)) return;
    if (!m_connection) m_connection = QDBusConnection::sessionBus();
    if (!m_connection->isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(item)).toString(QUrl::FullyEncoded)} << QString();
    m_connection->asyncCall(call);
}

} // namespace LQBatchRename
