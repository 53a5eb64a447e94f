#include "App/Composition/Program/LQBatchRenameDesktopStart.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "DesignSystem/Views/PortalSystemAppearance.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace LQBatchRename {

namespace {

// The application's own interface language: Qt's texts follow it where the user's locale has no
// catalogue, so a dialog never mixes languages.
const QLocale& applicationLanguage() {
    static const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return chinese;
}

// Qt's catalogues ("qt" gathers qtbase's texts) for the first of the locale's languages that has
// them, else for the application's language.
std::vector<std::unique_ptr<QTranslator>> qtTranslators(const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    std::vector<std::unique_ptr<QTranslator>> loaded;
    for (const QLocale* candidate : {&locale, &applicationLanguage()}) {
        for (const char* catalogue : {"qt", "qtbase"}) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(*candidate, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
                loaded.push_back(std::move(translator));
                break;
            }
        }
        if (!loaded.empty()) break;
    }
    return loaded;
}

} // namespace

LQBatchRenameDesktopStart::LQBatchRenameDesktopStart(QApplication& application, const QLocale& locale,
                                                     const QDBusConnection& appearanceBus) {
    QCoreApplication::setOrganizationDomain(QStringLiteral("qm.com"));
    QCoreApplication::setApplicationName(QStringLiteral("LQBatchRename"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lqbatchrename"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Every picture the windows and the tray draw, before the first of them.
    registerDesignSystemResources();
    Utility::registerUtilityWindowsResources();
    application.setWindowIcon(designApplicationIcon());

    m_translators = qtTranslators(locale);
    for (const auto& translator : m_translators) QCoreApplication::installTranslator(translator.get());

    m_appearance = std::make_unique<PortalSystemAppearance>(appearanceBus);
    m_windowThemes = std::make_unique<DesignWindowThemes>(*m_appearance);
}

LQBatchRenameDesktopStart::~LQBatchRenameDesktopStart() {
    m_windowThemes.reset();
    for (const auto& translator : m_translators) QCoreApplication::removeTranslator(translator.get());
}

SystemAppearance& LQBatchRenameDesktopStart::appearance() const { return *m_appearance; }

} // namespace LQBatchRename
