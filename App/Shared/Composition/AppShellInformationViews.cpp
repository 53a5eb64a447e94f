/*
 * Builds two static Qt panels, one for a service that is not configured and one summarising the
 * application's entries. Both constructors register the design resources, then fill a vertical
 * layout using the label helpers in the anonymous namespace. Every widget is a child of its panel,
 * so Qt deletes it with the panel. Texts are fixed at construction, and only the labels that
 * accessors expose are kept as members.
 */
#include "App/Shared/Composition/AppShellInformationViews.h"

#include "DesignSystem/Core/DesignTheme.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <string_view>

namespace LQBatchRename {

namespace {

// Resolved against the light scheme whichever scheme is active, so secondary text keeps one
// colour.
QColor secondaryInk() {
    return designQColor(DesignTheme::resolve(DesignColorScheme::light, false).inkMuted);
}

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Changes only the text role on a copy of the label's palette; the other roles stay as
    // inherited.
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryInk());
        label->setPalette(palette);
    }
    return label;
}

QFont monospacedTag() {
    QFont font = designFont(10);
    font.setStyleHint(QFont::Monospace);
    // Families are tried in order, so the CJK face comes first and the generic name last.
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    return font;
}

QLabel* symbolLabel(std::string_view symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is drawn for the parent's pixel ratio at this moment, so the parent must be
    // non-null; it is not redrawn if the ratio changes later.
    label->setPixmap(designSymbolPixmap(symbol, QSize(size, size), color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

AppShellUnavailableBoundaryView::AppShellUnavailableBoundaryView(const std::string& title, const std::string& detail,
                                                                 QWidget* parent)
    : QWidget(parent) {
    registerDesignSystemResources();
    setObjectName(QString::fromLatin1(objectNameText));
    setMinimumSize(520, 280);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    // This stretch and the one at the end share the spare height equally, which centres the block
    // vertically.
    stack->addStretch();
    stack->addWidget(symbolLabel("lock.shield", 34, designQColor(std::string_view("#D98B32")), this), 0, Qt::AlignHCenter);
    m_title = textLabel(QString::fromStdString(title), designFont(17, QFont::DemiBold), this);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    m_detail = textLabel(QString::fromStdString(detail), designFont(13), this, true);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    // The minimum width of 520 less two margins of 24 leaves 472, so the 420 cap fits even in the
    // smallest panel and longer text wraps.
    m_detail->setMaximumWidth(420);
    stack->addWidget(m_detail, 0, Qt::AlignHCenter);
    stack->addWidget(textLabel(QString::fromLatin1(tagText), monospacedTag(), this, true), 0, Qt::AlignHCenter);
    stack->addStretch();
}

std::string AppEntrypointStatusView::channelNote(const std::string& distributionChannel) {
    // The literal begins with a space, so "DMG" gives "DMG 组合根…".
    return distributionChannel + " 组合根已纳入共享入口适配器；业务计划与执行仍由 OperationCore 唯一拥有。";
}

AppEntrypointStatusView::AppEntrypointStatusView(const std::string& distributionChannel, QWidget* parent)
    : QWidget(parent) {
    registerDesignSystemResources();
    setObjectName(QString::fromLatin1(objectNameText));
    setMinimumSize(520, 300);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(textLabel(QStringLiteral("独立入口"), designFont(17, QFont::DemiBold), this));
    struct Line {
        const char* text;
        std::string_view symbol;
    };
    for (const Line& line : {Line{"文件管理器入口：统一提交预览请求", "finder"},
                             Line{"命令行入口：统一 OperationRequestV1 合同", "terminal"},
                             Line{"单实例转交：ACK 不等于业务成功", "arrow.triangle.branch"}}) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // Takes the panel's current text colour so that the symbol matches the label beside it.
        row->addWidget(symbolLabel(line.symbol, 14, palette().color(QPalette::WindowText), this));
        row->addWidget(textLabel(QString::fromUtf8(line.text), designFont(13), this));
        row->addStretch();
        // The row was made without a parent; adding it here hands its ownership to the stack.
        stack->addLayout(row);
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);
    m_note = textLabel(QString::fromStdString(channelNote(distributionChannel)), designFont(12), this, true);
    m_note->setWordWrap(true);
    stack->addWidget(m_note);
    stack->addWidget(textLabel(QStringLiteral("pending-human-review"), monospacedTag(), this, true));
    stack->addStretch();
}

} // namespace LQBatchRename
