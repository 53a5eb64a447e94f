#include "App/Composition/Program/LQBatchRenameDesktopStart.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "DesignSystem/Views/PortalSystemAppearance.h"
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace LQBatchRename {

namespace {

// The application's own interface language: its texts are Chinese whatever the user's locale, and
// Qt's texts (dialogs, buttons, text-field menus, dates and sizes) follow them, so a dialog never
// mixes languages.
const QLocale& applicationLanguage() {
    static const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return chinese;
}

// Qt's texts that its Chinese catalogue lacks, in the same words the file managers use. Searched
// before the catalogue; answers nothing for any other text.
class MissingQtTexts final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        struct Text {
            const char* context;
            const char* source;
            const char* chinese;
        };
        static constexpr Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
            {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
            {"QAbstractFileIconProvider", "File", "文件"},
            {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
        };
        if (context == nullptr || sourceText == nullptr) return {};
        for (const Text& text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0) {
                return QString::fromUtf8(text.chinese);
            }
        }
        return {};
    }
};

// Qt's catalogues ("qt" gathers qtbase's texts) in the application's language, then the texts they
// lack. The user's locale does not choose them: the program's own texts are Chinese in every locale.
std::vector<std::unique_ptr<QTranslator>> qtTranslators() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    std::vector<std::unique_ptr<QTranslator>> loaded;
    for (const char* catalogue : {"qt", "qtbase"}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(applicationLanguage(), QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            loaded.push_back(std::move(translator));
            break;
        }
    }
    if (!loaded.empty()) loaded.push_back(std::make_unique<MissingQtTexts>());
    return loaded;
}

// The panel follows the desktop's colour scheme (the portal's), not the program's own palette.
class DesktopPanelScheme final : public Views::QtPanelScheme {
public:
    explicit DesktopPanelScheme(SystemAppearance& appearance) : m_appearance(appearance) {
        connect(&appearance, &SystemAppearance::changed, this, [this] {
            const auto now = current();
            if (now == m_last) return;
            m_last = now;
            Q_EMIT changed();
        });
    }
    Utility::UtilityStatusBarAppearance current() const override {
        return m_appearance.current().colorScheme == DesignColorScheme::dark ? Utility::UtilityStatusBarAppearance::dark
                                                                               : Utility::UtilityStatusBarAppearance::light;
    }

private:
    SystemAppearance& m_appearance;
    Utility::UtilityStatusBarAppearance m_last = current();
};

} // namespace

LQBatchRenameDesktopStart::LQBatchRenameDesktopStart(QApplication& application,
                                                     const QDBusConnection& appearanceBus) {
    QCoreApplication::setOrganizationDomain(QStringLiteral("qm.com"));
    QCoreApplication::setApplicationName(QStringLiteral("LQBatchRename"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lqbatchrename"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Every picture the windows and the tray draw, before the first of them.
    registerDesignSystemResources();
    Utility::registerUtilityWindowsResources();
    application.setWindowIcon(designApplicationIcon());

    QLocale::setDefault(applicationLanguage());
    m_translators = qtTranslators();
    for (const auto& translator : m_translators) QCoreApplication::installTranslator(translator.get());

    m_appearance = std::make_unique<PortalSystemAppearance>(appearanceBus);
    m_windowThemes = std::make_unique<DesignWindowThemes>(*m_appearance);
    m_panelScheme = std::make_unique<DesktopPanelScheme>(*m_appearance);
}

LQBatchRenameDesktopStart::~LQBatchRenameDesktopStart() {
    m_panelScheme.reset();
    m_windowThemes.reset();
    for (const auto& translator : m_translators) QCoreApplication::removeTranslator(translator.get());
}

SystemAppearance& LQBatchRenameDesktopStart::appearance() const { return *m_appearance; }

} // namespace LQBatchRename
