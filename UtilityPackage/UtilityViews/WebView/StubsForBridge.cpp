// Stand-ins for the page's script-message channel until the bridge's branch is merged (its own
// definitions replace this file): a channel that installs nothing.
#include "UtilityPackage/UtilityViews/WebView/ScriptMessageChannel.h"

#include <QWebEnginePage>

namespace Utility {

ScriptMessageChannel::ScriptMessageChannel(QWebEnginePage& page, Receiver receiver, QObject* parent)
    : QObject(parent), m_page(&page), m_receiver(std::move(receiver)) {}

ScriptMessageChannel::~ScriptMessageChannel() = default;

QString ScriptMessageChannel::pageWorldScriptName() { return {}; }
QString ScriptMessageChannel::isolatedWorldScriptName() { return {}; }

void ScriptMessageChannel::postMessage(const QString&, const QString&, const QString&) {}

} // namespace Utility
