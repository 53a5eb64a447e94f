#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModuleLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <map>
#include <memory>

// Qt's setter of the application's shared context (QtGui, not in its public headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace Utility {
namespace {

QOpenGLContext* sharedContext = nullptr;

void deleteSharedContext() {
    if (QOpenGLContext::globalShareContext() == sharedContext) qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// What the application object would have made at start with Qt::AA_ShareOpenGLContexts: one
// context every later context shares with. The engine refuses to use the graphics processor
// without it (and says so when it is loaded), and widgets drawn through a context ask for it.
void shareGraphicsContexts() {
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    sharedContext->create();
    qt_gl_set_global_share_context(sharedContext);
    qAddPostRoutine(deleteSharedContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace

std::string webPageModuleBesideProgram() {
    return (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kWebPageModuleFileName)).toStdString();
}

const WebPageModuleCalls* loadWebPageModule(const std::string& path, std::string* failure) {
    // Never unloaded: the engine's threads and the pages' code stay in use until the end.
    struct Loaded {
        QLibrary* library;
        const WebPageModuleCalls* calls;
    };
    static auto* const loaded = new std::map<std::string, Loaded>;
    const std::string file = path.empty() ? webPageModuleBesideProgram() : path;
    if (const auto found = loaded->find(file); found != loaded->end()) return found->second.calls;
    const auto fail = [&](std::string what) -> const WebPageModuleCalls* {
        if (failure) *failure = std::move(what);
        return nullptr;
    };
    if (!QFileInfo::exists(QString::fromStdString(file))) return fail(file + ": no such file");
    shareGraphicsContexts();
    auto library = std::make_unique<QLibrary>(QString::fromStdString(file));
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) return fail(library->errorString().toStdString());
    using Entry = const WebPageModuleCalls* (*)();
    const auto entry = reinterpret_cast<Entry>(library->resolve(kWebPageModuleEntry));
    if (entry == nullptr) return fail(file + ": no " + kWebPageModuleEntry);
    const WebPageModuleCalls* calls = entry();
    if (calls == nullptr || calls->interfaceVersion != kWebPageModuleInterface || calls->makePage == nullptr)
        return fail(file + ": built for another interface");
    loaded->emplace(file, Loaded{library.release(), calls});
    return calls;
}

} // namespace Utility
