#include "UtilityPackage/UtilityViews/WebView/ScriptMessageChannel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <string>

namespace Utility {

namespace {

// The channel object's name and the DOM event the two scripts talk through.
constexpr auto kChannelObjectName = "lqScriptMessages";
constexpr auto kEventName = "lq-script-message";
// Messages the isolated world keeps while the channel is still connecting; later ones are dropped.
constexpr int kMaximumQueuedMessages = 64;

QString handlerNamesJSON() {
    QJsonArray names;
    for (const auto name : BatchRenameCore::allCases<JSBridgeHandlerName>()) {
        const std::string_view raw = BatchRenameCore::rawValue(name);
        names.append(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    }
    return QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
}

// Runs in the page's own world: `window.webkit.messageHandlers.<name>.postMessage(body)` for each
// handler name, fixed before any page script runs. A post serialises the body (an object posted
// as JSON text arrives as text) and hands [name, text] to the isolated world as a DOM event. A
// body that cannot be serialised (a cycle) throws to the caller, as a web engine's own post does.
// Bodies above the bridge's limit go no further.
QString pageWorldScript() {
    return QStringLiteral(R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'webkit')) return;
  var names = %1;
  var eventName = '%2';
  var maximumLength = %3;
  var stringify = JSON.stringify;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var MessageEvent = CustomEvent;
  var target = window;
  function post(name, body) {
    var text = stringify(body === undefined ? null : body);
    if (typeof text !== 'string') text = 'null';
    if (text.length > maximumLength) return;
    dispatch.call(target, new MessageEvent(eventName, { detail: stringify([name, text]) }));
  }
  var handlers = {};
  names.forEach(function (name) {
    var handler = Object.freeze({ postMessage: function (body) { post(name, body); } });
    Object.defineProperty(handlers, name, { value: handler, enumerable: true });
  });
  Object.freeze(handlers);
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers }), enumerable: false, configurable: false, writable: false
  });
})();
)JS")
        .arg(handlerNamesJSON(), QString::fromLatin1(kEventName))
        .arg(static_cast<qulonglong>(kJSBridgeMaximumBodyBytes));
}

// Runs in an isolated world: the web channel client. It takes the page world's events and calls
// the channel object with the handler name, the body text and this document's address (read here,
// where the page cannot change what `location` reports).
QString isolatedWorldScript() {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString clientSource;
    if (client.open(QIODevice::ReadOnly)) clientSource = QString::fromUtf8(client.readAll());
    const QString forwarder = QStringLiteral(R"JS(
(function () {
  'use strict';
  var receiver = null;
  var queue = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    receiver = channel.objects['%1'];
    queue.forEach(function (m) { receiver.postMessage(m[0], m[1], m[2]); });
    queue = null;
  });
  window.addEventListener('%2', function (event) {
    var message;
    if (typeof event.detail !== 'string' || event.detail.length > %4) return;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!Array.isArray(message) || typeof message[0] !== 'string' || typeof message[1] !== 'string') return;
    var entry = [message[0], message[1], String(window.location.href)];
    if (receiver) receiver.postMessage(entry[0], entry[1], entry[2]);
    else if (queue.length < %3) queue.push(entry);
  });
})();
)JS")
                                  .arg(QString::fromLatin1(kChannelObjectName), QString::fromLatin1(kEventName))
                                  .arg(kMaximumQueuedMessages)
                                  .arg(static_cast<qulonglong>(2 * kJSBridgeMaximumBodyBytes + 256));
    return clientSource + forwarder;
}

QWebEngineScript makeScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

ScriptMessageChannel::ScriptMessageChannel(QWebEnginePage& page, Receiver receiver, QObject* parent)
    : QObject(parent), m_page(&page), m_receiver(std::move(receiver)), m_channel(new QWebChannel(this)) {
    m_channel->registerObject(QString::fromLatin1(kChannelObjectName), this);
    page.setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScriptCollection& scripts = page.scripts();
    for (const QString& name : {pageWorldScriptName(), isolatedWorldScriptName()}) {
        for (const QWebEngineScript& old : scripts.find(name)) scripts.remove(old);
    }
    scripts.insert(makeScript(pageWorldScriptName(), pageWorldScript(), QWebEngineScript::MainWorld));
    scripts.insert(makeScript(isolatedWorldScriptName(), isolatedWorldScript(), QWebEngineScript::ApplicationWorld));
}

ScriptMessageChannel::~ScriptMessageChannel() {
    if (!m_page) return;
    if (m_page->webChannel() == m_channel) m_page->setWebChannel(nullptr);
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QString& name : {pageWorldScriptName(), isolatedWorldScriptName()}) {
        for (const QWebEngineScript& script : scripts.find(name)) scripts.remove(script);
    }
}

QString ScriptMessageChannel::pageWorldScriptName() { return QStringLiteral("lq-script-message-handlers"); }

QString ScriptMessageChannel::isolatedWorldScriptName() { return QStringLiteral("lq-script-message-channel"); }

void ScriptMessageChannel::postMessage(const QString& handlerName, const QString& body, const QString& documentURL) {
    if (!m_receiver) return;
    // The scripts run in the main frame only, and the channel is reachable only from their world.
    const QByteArray name = handlerName.left(64).toUtf8();
    // A text longer than the limit in UTF-16 units is longer in UTF-8 too: the bridge refuses it
    // from its first bytes, so no more of it is converted.
    const auto limit = static_cast<qsizetype>(kJSBridgeMaximumBodyBytes) + 1;
    const QByteArray text = (body.size() > limit ? body.left(limit) : body).toUtf8();
    JSBridgeMessageSource source{documentURL.left(8192).toStdString(), true};
    m_receiver(std::string_view(name.constData(), static_cast<std::size_t>(name.size())),
               std::string_view(text.constData(), static_cast<std::size_t>(text.size())), source);
}

} // namespace Utility
