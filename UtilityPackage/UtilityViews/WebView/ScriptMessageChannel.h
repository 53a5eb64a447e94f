#pragma once

#include "UtilityPackage/Utility/WebView/JSBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string_view>

class QWebChannel;
class QWebEnginePage;

namespace Utility {

// The page side of the script bridge on Qt WebEngine.
//
// Installed on a page, it adds two document-creation scripts, both for the main frame only:
// - in the page's own world, `window.webkit.messageHandlers.<name>.postMessage(body)` for the six
//   handler names of JSBridgeHandlerName; a post serialises the body to JSON text and hands it
//   over as a DOM event;
// - in an isolated world no page script can reach, the web channel client, which takes those
//   events and calls postMessage() of this object.
// The channel lives in the isolated world, so a sub-frame (which gets neither script) and the
// page itself can reach this object only through the shim. The receiver gets the handler name,
// the JSON text and the source: the posting document's address as the isolated world reads it
// (the page cannot change it) and `isMainFrame`. The bridge compares that address with the main
// frame's, so a message that raced a navigation is refused there.
//
// Construct it before adding any other document-creation script that uses `window.webkit`, so the
// shim runs first. Main thread only; the page must outlive it (make it a child of the page).
class ScriptMessageChannel final : public QObject {
    Q_OBJECT

public:
    using Receiver =
        std::function<void(std::string_view name, std::string_view body, const JSBridgeMessageSource& source)>;

    ScriptMessageChannel(QWebEnginePage& page, Receiver receiver, QObject* parent = nullptr);
    ~ScriptMessageChannel() override;

    // The names of the two injected scripts (QWebEngineScript::name).
    static QString pageWorldScriptName();
    static QString isolatedWorldScriptName();

    // Called by the isolated-world client: the handler name, the body's JSON text and the
    // posting document's URL. Not for native callers.
    Q_INVOKABLE void postMessage(const QString& handlerName, const QString& body, const QString& documentURL);

private:
    QPointer<QWebEnginePage> m_page;
    Receiver m_receiver;
    QWebChannel* m_channel = nullptr;
};

} // namespace Utility
