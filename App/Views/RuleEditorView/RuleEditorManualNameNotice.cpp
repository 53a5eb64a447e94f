/*
 * Shows a tinted box that tells how many rows keep a hand-edited name, with a link that applies
 * the workbench rules to them after all. Two free functions decide whether there is a number to
 * show and how it reads; refresh() combines them with the workbench's feature, rule tab and row
 * count. It runs once at the end of construction and again after an observed change. The link's
 * handler just calls the preview part, so the notice's text and visibility follow from the changes
 * it observes, not from the click.
 */
#include "App/Views/RuleEditorView/RuleEditorManualNameNotice.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace LQBatchRename {

std::optional<std::int64_t> ruleEditorManualNameNoticeCount(WorkspaceFeature feature, WorkspaceRuleTab tab,
                                                             std::int64_t manualNameCount) {
    // The three tests are independent, and one failing is enough to hide the notice. On a rename
    // feature off the import tab, 3 gives 3 while 0 or a negative count gives nothing.
    if (ruleEditorSection(feature) != RuleEditorSection::rename || tab == WorkspaceRuleTab::importRule || manualNameCount <= 0) return std::nullopt;
    return manualNameCount;
}

QString ruleEditorManualNameNoticeTitle(std::int64_t count) {
    return QStringLiteral("有 %1 项使用列表中的单项名称").arg(count);
}

namespace {

// Space outside the painted box. The constructor adds boxPadding to it for the layout margins and
// paintEvent insets the box by it, so both must keep using these constants or the text drifts out
// of the box.
constexpr int outerLeft = 20;
constexpr int outerTop = 8;
constexpr int outerRight = 20;
constexpr int boxPadding = 9;

void setInk(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    // The same ink goes into all three groups, so the text does not change colour when the window
    // loses focus or the notice is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
    }
    widget.setPalette(palette);
}

QLabel* noticeLabel(const QString& text, QFont::Weight weight, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps QLabel from reading the text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(designFont(11, weight));
    setInk(*label, ink);
    return label;
}

// The 13 px info symbol, 1 px lower than the text's top.
class InfoSymbol final : public QWidget {
public:
    // One pixel taller than wide: the 14 px symbol area is painted from y = 1 and so ends at 15.
    InfoSymbol(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(14, 15); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFormalWorkbenchSymbol(painter, QRectF(0, 1, 14, 14), "info.circle.fill", 13, false, m_color);
    }

private:
    QColor m_color;
};

// The link-style "应用工作台规则到全部": 11 px medium accent text, a pointing hand while enabled.
class NoticeLinkButton final : public QAbstractButton {
public:
    NoticeLinkButton(const QString& title, const QColor& accent, QWidget* parent) : QAbstractButton(parent), m_accent(accent) {
        setText(title);
        setAccessibleName(title);
        setFont(designFont(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // QAbstractButton has no size hint for its text, so the width and height are measured here in
    // the button's own font.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = m_accent;
        // The colour is painted by hand and not taken from the palette, so the disabled look has
        // to be made here too.
        if (!isEnabled()) color.setAlphaF(0.45F);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void changeEvent(QEvent* event) override {
        // Qt also sends EnabledChange when an ancestor is disabled, so the cursor follows the
        // page's state as well. The base call must stay: it repaints the button, which shows the
        // new ink.
        if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QAbstractButton::changeEvent(event);
    }

private:
    QColor m_accent;
};

} // namespace

RuleEditorManualNameNotice::RuleEditorManualNameNotice(WorkspaceWorkbenchState& workbench,
                                                       WorkspacePreviewPart& preview,
                                                       const RuleEditorPalette& palette, const QColor& accent,
                                                       QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_preview(preview), m_accent(accent) {
    setObjectName(QStringLiteral("manual-name-override-notice"));
    auto* layout = new QHBoxLayout(this);
    // Gives 29 left, 17 top, 29 right and 9 below: the painted box has no outer margin at the
    // bottom.
    layout->setContentsMargins(outerLeft + boxPadding, outerTop + boxPadding, outerRight + boxPadding, boxPadding);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(new InfoSymbol(accent, this), 0, Qt::AlignTop);

    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = noticeLabel(QString(), QFont::DemiBold, designQColor(palette.titleInk), texts);
    auto* detail = noticeLabel(QStringLiteral("工作台规则不会覆盖这些项目"), QFont::Normal,
                               designQColor(palette.controlInk), texts);
    detail->setWordWrap(true);
    auto* apply = new NoticeLinkButton(QStringLiteral("应用工作台规则到全部"), accent, texts);
    apply->setObjectName(QStringLiteral("apply-workbench-rules-to-all"));
    QObject::connect(apply, &QAbstractButton::clicked, this,
                     [this] { m_preview.applyWorkbenchRulesToAllRows(); });
    m_apply = apply;
    column->addWidget(m_title);
    column->addWidget(detail);
    column->addWidget(apply, 0, Qt::AlignLeft);
    layout->addWidget(texts, 1);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only the didChange phase matters, because refresh() reads the state back from the workbench
    // and takes nothing from the change it is handed.
    m_token = workbench.observe({WorkspacePublishedProperty::selectedFeature, WorkspacePublishedProperty::ruleDraft,
                                 WorkspacePublishedProperty::rows},
                                [this](const WorkspacePropertyChange& change) {
                                    if (change.phase == WorkspaceChangePhase::didChange) refresh();
                                });
    // The title was created empty and the visibility is still undecided, so the first state must
    // be set here.
    refresh();
}

RuleEditorManualNameNotice::~RuleEditorManualNameNotice() = default;

// Asks the gate first with a count of 1, which passes the count test, so that the answer depends
// on feature and tab alone. On the import tab this gives nothing and the rows are not counted;
// otherwise the gate is asked again with the real count, where 0 still hides the notice.
void RuleEditorManualNameNotice::refresh() {
    const auto feature = m_workbench.selectedFeature();
    const auto tab = m_workbench.ruleDraft().selectedTab;
    // Counting walks the rows: only when the notice could show at all.
    const auto count = ruleEditorManualNameNoticeCount(feature, tab, 1).has_value()
                           ? ruleEditorManualNameNoticeCount(feature, tab, m_preview.manualPreviewOverrideCount())
                           : std::nullopt;
    // Without a count the old title stays in the label, out of sight, until a later refresh
    // replaces it.
    if (count) {
        const QString title = ruleEditorManualNameNoticeTitle(*count);
        if (m_title->text() != title) m_title->setText(title);
        setAccessibleName(title + QStringLiteral("，工作台规则不会覆盖这些项目"));
    }
    // Without a parent, showing would open a window: a widget not hidden shows with its parent.
    if (parentWidget() != nullptr || !count) setVisible(count.has_value());
}

void RuleEditorManualNameNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixels centre the 1 px outline on whole pixels, which keeps it sharp. In a 300 by
    // 80 widget the box runs from (20.5, 8.5) to (279.5, 79.5), so the outline's lower edge just
    // touches the widget's bottom.
    const QRectF box = QRectF(rect()).adjusted(outerLeft + 0.5, outerTop + 0.5, -outerRight - 0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    QColor fill = m_accent;
    fill.setAlphaF(0.08F);
    painter.fillPath(path, fill);
    QColor outline = m_accent;
    outline.setAlphaF(0.22F);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

} // namespace LQBatchRename
