/*
 * Draws one line of localized text between two fading hairlines, centred in the widget. The size
 * hint and the painting repeat the same layout from the same font and constants, so a change to
 * one must be made in the other.
 */
#include "App/Shared/Host/WorkspaceTitleSlogan.h"

#include "DesignSystem/Views/DesignQt.h"
#include "Resources/Localization/AppLocalization.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace LQBatchRename {

WorkspaceTitleSlogan::WorkspaceTitleSlogan(QColor ink, QWidget* parent)
    : QWidget(parent), m_ink(ink),
      m_text(QString::fromStdString(AppLocalization::text(std::string_view("高效批量处理 · 轻松搞定文件名")))) {
    setObjectName(QStringLiteral("workspace-title-slogan"));
    setFont(designFont(kFontPixelSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WorkspaceTitleSlogan::sizeHint() const {
    const QFontMetrics metrics(font());
    // Hairline and gap count once per side: 2 × (28 + 8) = 72 px, so a 200 px text asks for 272
    // px.
    return {2 * (kHairlineWidth + kSpacing) + metrics.horizontalAdvance(m_text), std::max(1, metrics.height())};
}

void WorkspaceTitleSlogan::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_text);
    // Half the surplus width: a 300 px widget with a 272 px hint starts at 14.
    const int left = (width() - sizeHint().width()) / 2;
    const int lineY = height() / 2;

    QColor clear = m_ink;
    clear.setAlphaF(0);
    QColor faint = m_ink;
    faint.setAlphaF(static_cast<float>(kHairlineOpacity));

    const QRect leading(left, lineY, kHairlineWidth, 1);
    QLinearGradient fadeIn(leading.topLeft(), leading.topRight());
    fadeIn.setColorAt(0, clear);
    fadeIn.setColorAt(1, faint);
    painter.fillRect(leading, fadeIn);

    // QRect::right() is x + width - 1, hence the + 1: with left at 0 the hairline ends at 27 and
    // the text starts at 36.
    const QRect textRect(leading.right() + 1 + kSpacing, 0, textWidth, height());
    painter.setPen(m_ink);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, m_text);

    const QRect trailing(textRect.right() + 1 + kSpacing, lineY, kHairlineWidth, 1);
    QLinearGradient fadeOut(trailing.topLeft(), trailing.topRight());
    fadeOut.setColorAt(0, faint);
    fadeOut.setColorAt(1, clear);
    painter.fillRect(trailing, fadeOut);
}

} // namespace LQBatchRename
