/*
 * Builds and paints the cards that report how a creation or an extraction ended. Two factories
 * turn a result object into the matching dialog. The shared shell draws the pictures itself and
 * prepares an action column, which each dialog's constructor then fills from top to bottom with
 * text lines first and buttons last. Tracked hover flags live in the card or dialog: a button
 * writes its flag through a closure when the pointer enters or leaves, and reads it back to choose
 * its colour. Clicks run the closures supplied by the caller, and nothing here hides or deletes a
 * card.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogs.h"

#include "App/Workspace/WorkspaceResultPresentations.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <utility>

namespace LQBatchRename {

namespace {

// Also the size of the counts line in the partial extraction dialog, so a change here affects more
// than the buttons.
constexpr double kButtonLabelPixelSize = 16;
constexpr double kReasonPixelSize = 12;
constexpr int kCancelContactSpacing = 20;

// The length is passed explicitly because a string_view need not end in a null character.
QString workspaceResultDialogsQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Blends each channel linearly, alpha included: amount 0 gives `from`, 1 gives `to`, and a channel
// going from 0.2 to 0.6 is 0.4 at amount 0.5. Callers keep the amount between 0 and 1.
QColor mixed(const QColor& from, const QColor& to, double amount) {
    const auto channel = [amount](float a, float b) { return a + (b - a) * static_cast<float>(amount); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

void installPointingHand(QWidget* widget) { WorkbenchCursorHover::install(widget, QCursor(Qt::PointingHandCursor)); }

// `text` laid out in `width` with at most `maximumLines` lines, the last one shortened with "…"
// when more would follow.
QString limitedToLines(const QString& text, const QFont& font, int width, int maximumLines) {
    // A limit of 0 means no limit: the text goes back unchanged and the label wraps it by itself.
    if (maximumLines <= 0 || text.isEmpty()) return text;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word when it is wider than the line, so a long path or file name without
    // spaces still stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = 0;
    bool more = false;
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (index == maximumLines - 1) {
            lastStart = line.textStart();
            more = line.textStart() + line.textLength() < text.size();
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Text that fits is returned as it came, without line breaks of our own.
    if (!more) return text;
    // Elides everything from the start of the last line to the end of the text, not only that
    // line's share. The share alone already fits the width, so it would come back without the "…"
    // that tells the reader something is left out.
    lines << QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// MARK: - Close button

WorkspaceCreationCloseButton::WorkspaceCreationCloseButton(std::function<void()> action, WorkspaceHoverBinding isHovered,
                                                           const QString& identifier, const QString& accessibilityHint,
                                                           QWidget* parent)
    : QAbstractButton(parent), m_isHovered(std::move(isHovered)) {
    setObjectName(identifier);
    setAccessibleName(QStringLiteral("关闭"));
    setAccessibleDescription(accessibilityHint);
    setFixedSize(kWorkspaceResultCloseSide, kWorkspaceResultCloseSide);
    // The button can be reached with the Tab key, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    installPointingHand(this);
    // The closure is owned by the connection and goes away with the button. Calling an empty
    // std::function throws, hence the test before the call.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// A binding without a getter counts as not hovered, so an empty binding is valid.
bool WorkspaceCreationCloseButton::isHovered() const { return m_isHovered.get && m_isHovered.get(); }

QColor WorkspaceCreationCloseButton::circleColor() const {
    return designQColor(workspaceCreationCloseButtonFillHex(isHovered()));
}

void WorkspaceCreationCloseButton::enterEvent(QEnterEvent* event) {
    // The flag is written before the repaint is requested, since painting reads the colour back
    // through the getter.
    if (m_isHovered.set) m_isHovered.set(true);
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceCreationCloseButton::leaveEvent(QEvent* event) {
    if (m_isHovered.set) m_isHovered.set(false);
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceCreationCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In the 22 × 22 square the centre is (11, 11) and the radius 8, which leaves a margin of 3
    // around the circle that still takes clicks.
    const QPointF centre = QRectF(rect()).center();
    const double radius = kWorkspaceResultCloseCircle / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(circleColor());
    painter.drawEllipse(centre, radius, radius);
    // The cross at the size of a small bold glyph.
    constexpr double cross = 7;
    // The symbol's box is centred by subtracting half its side: 11 - 3.5 puts its left and top
    // edges at 7.5.
    paintDesignSymbol(painter, QRectF(centre.x() - cross / 2, centre.y() - cross / 2, cross, cross), "xmark",
                      Qt::white);
}

// MARK: - Text buttons

WorkspaceResultActionButton::WorkspaceResultActionButton(WorkspaceResultButtonStyle style, const QString& title,
                                                         WorkspaceHoverBinding isHovered, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_isHovered(std::move(isHovered)) {
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kButtonLabelPixelSize));
    // sizeHint depends on m_style, which the initializer list has already set. A virtual call made
    // in a constructor resolves to this class's own version.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    installPointingHand(this);

    m_pressTransition = new QVariantAnimation(this);
    m_pressTransition->setDuration(kWorkspaceResultButtonPressMilliseconds);
    m_pressTransition->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the amount that paintEvent uses and asks for a repaint; the
    // animation itself draws nothing.
    connect(m_pressTransition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pressAmount = value.toDouble();
        update();
    });
    // Qt also emits released when a held pointer is dragged off the button, and pressed when it
    // comes back, so the look follows the pointer without a click taking place.
    connect(this, &QAbstractButton::pressed, this, [this] { movePressTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { movePressTo(0); });
}

// Moves the press amount to 0 or 1 starting from where it stands now. If the button is released
// when the amount has reached 0.4, it runs from 0.4 back to 0 instead of jumping to 1 first.
void WorkspaceResultActionButton::movePressTo(double amount) {
    // Stopped before either branch, so that a transition still running cannot overwrite the amount
    // set directly below.
    m_pressTransition->stop();
    // The motion preference is read at each press and release, not remembered, so a change applies
    // from the next one.
    if (designRuntimeTheme(this).reduceMotion) {
        m_pressAmount = amount;
        update();
        return;
    }
    m_pressTransition->setStartValue(m_pressAmount);
    m_pressTransition->setEndValue(amount);
    m_pressTransition->start();
}

QSize WorkspaceResultActionButton::sizeHint() const {
    return {workspaceResultButtonWidth(m_style), kWorkspaceResultButtonHeight};
}

bool WorkspaceResultActionButton::isHovered() const { return m_isHovered.get && m_isHovered.get(); }

// Uses the momentary down state, so it reports the pressed look as soon as the button is down,
// while paintEvent may still be partway through the transition.
WorkspaceResultButtonLook WorkspaceResultActionButton::look() const {
    return workspaceResultButtonLook(m_style, isHovered(), isDown(), isEnabled());
}

void WorkspaceResultActionButton::enterEvent(QEnterEvent* event) {
    // The pointer's presence is remembered apart from the hover flag, because the flag also
    // depends on the button being enabled, and that can change while the pointer rests here.
    m_pointerInside = true;
    if (m_isHovered.set) m_isHovered.set(isEnabled());
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceResultActionButton::leaveEvent(QEvent* event) {
    m_pointerInside = false;
    if (m_isHovered.set) m_isHovered.set(false);
    update();
    QAbstractButton::leaveEvent(event);
}

// Enabling or disabling sends no new enter or leave event, so the flag is recomputed here. A
// button disabled under the pointer loses its hover, and regains it when enabled again with the
// pointer still inside.
void WorkspaceResultActionButton::changeEvent(QEvent* event) {
    // Hover is "the pointer is inside and the button can be used".
    if (event->type() == QEvent::EnabledChange && m_isHovered.set) m_isHovered.set(m_pointerInside && isEnabled());
    QAbstractButton::changeEvent(event);
}

void WorkspaceResultActionButton::paintEvent(QPaintEvent*) {
    // Between the released and the pressed look, as far as the press transition has come.
    const WorkspaceResultButtonLook released = workspaceResultButtonLook(m_style, isHovered(), false, isEnabled());
    const WorkspaceResultButtonLook pressed = workspaceResultButtonLook(m_style, isHovered(), true, isEnabled());
    // With a released scale of 1 and a pressed scale of 0.98, a press amount of 0.5 gives 0.99.
    const double scale = released.scale + (pressed.scale - released.scale) * m_pressAmount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the centre, scales, and moves it back, so the button shrinks evenly
    // towards its middle. Scaling alone would pull it towards the top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-wide outline wholly inside the widget: for a width of 130
    // the path runs from 0.5 to 129.5 and the stroke from 0 to 130. Without it the outer half of
    // the stroke would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kWorkspaceResultButtonCornerRadius,
                         kWorkspaceResultButtonCornerRadius);
    painter.fillPath(shape, mixed(designQColor(released.fillHex), designQColor(pressed.fillHex), m_pressAmount));
    // Outline and label are taken from the pressed look at every press amount; only fill and scale
    // are blended.
    if (!pressed.borderHex.empty()) {
        painter.setPen(QPen(designQColor(pressed.borderHex), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    QColor label = designQColor(pressed.labelHex);
    // Sets the label's alpha outright, replacing any alpha that came with the colour.
    label.setAlphaF(static_cast<float>(pressed.labelOpacity));
    painter.setPen(label);
    painter.setFont(font());
    // Drawn under the same transform as the shape, so the text shrinks together with the button.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// MARK: - Card

WorkspaceResultCard::WorkspaceResultCard(WorkspaceResultDialogKind kind, std::function<void()> onDismiss,
                                         QWidget* parent)
    : QWidget(parent), m_kind(kind), m_face(workspaceResultDialogFace(kind)) {
    setObjectName(workspaceResultDialogsQt(m_face.accessibilityIdentifier));
    setAccessibleName(workspaceResultDialogsQt(m_face.accessibilityLabel));
    setAccessibleDescription(workspaceResultDialogsQt(m_face.accessibilityHint));
    setFixedSize(kWorkspaceResultCardWidth, kWorkspaceResultCardHeight);
    // Leaves the pixels outside the rounded corners transparent.
    setAttribute(Qt::WA_TranslucentBackground);

    // The effect derives the shadow from what the card paints, so it follows the rounded outline.
    // The alpha is 0.16 × 255 = 40.8, rounded to 41. The widget takes ownership of the effect.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);

    // The card keeps the hover flag and the button reaches it through these two closures. m_close
    // is still null until the constructor call returns, which is why the setter tests it.
    m_close = new WorkspaceCreationCloseButton(
        std::move(onDismiss),
        {[this] { return m_closeHovered; },
         [this](bool hovered) {
             m_closeHovered = hovered;
             if (m_close) m_close->update();
         }},
        workspaceResultDialogsQt(m_face.closeIdentifier), workspaceResultDialogsQt(m_face.closeHint), this);
    m_close->move(kWorkspaceResultCloseInset, kWorkspaceResultCloseInset);

    m_actionBand = new QWidget(this);
    m_actionBand->setObjectName(QStringLiteral("result-action-band"));
    // Placed by hand because the card itself has no layout; only the band has one. It covers y
    // from 174 up to the card's bottom edge at 266.
    m_actionBand->setGeometry(0, kWorkspaceResultHeroHeight, kWorkspaceResultCardWidth,
                              kWorkspaceResultActionBandHeight);
    m_actionColumn = new QVBoxLayout(m_actionBand);
    m_actionColumn->setContentsMargins(0, 0, 0, 0);
    m_actionColumn->setSpacing(m_face.actionSpacing);
    // Stretches above and below keep the items together in the middle of the band.
    m_actionColumn->addStretch(1);
    m_actionColumn->addStretch(1);
}

QLabel* WorkspaceResultCard::addTextLine(const std::string& text, const char* identifier, double pixelSize,
                                         std::string_view hex, int maximumLines) {
    auto* label = new QLabel(m_actionBand);
    label->setObjectName(QString::fromLatin1(identifier));
    // The font has to be set before the text, because the line limit below is measured with the
    // label's own font.
    label->setFont(designFont(pixelSize));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFixedWidth(kWorkspaceResultCardWidth);
    // Measured at the same width the label is fixed to, so the calculated line breaks match the
    // displayed ones.
    label->setText(limitedToLines(QString::fromStdString(text), label->font(), kWorkspaceResultCardWidth, maximumLines));
    // Assistive tools get the whole text, even when the visible one was shortened.
    label->setAccessibleName(QString::fromStdString(text));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, designQColor(hex));
    label->setPalette(palette);
    // Inserts just before the closing stretch, so items appear in the order they are added. With
    // only the two stretches the count is 2 and the first item goes to index 1; the next one finds
    // a count of 3 and goes to index 2.
    m_actionColumn->insertWidget(m_actionColumn->count() - 1, label, 0, Qt::AlignHCenter);
    return label;
}

WorkspaceResultActionButton* WorkspaceResultCard::makeButton(WorkspaceResultButtonStyle style, const char* title,
                                                             const char* hint, const char* identifier,
                                                             WorkspaceHoverBinding hover, std::function<void()> action) {
    // The button becomes a child of the band but is not yet in any layout; the caller must insert
    // it into the column or a row.
    auto* button = new WorkspaceResultActionButton(style, QString::fromUtf8(title), std::move(hover), m_actionBand);
    button->setObjectName(QString::fromLatin1(identifier));
    // A null hint is allowed and leaves the accessible description unset.
    if (hint) button->setAccessibleDescription(QString::fromUtf8(hint));
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

// Creates both buttons, hands them back through the two pointer references and adds them as one
// row. `contactHovered` is captured by reference and used long after this call returns, so it must
// be a member of the dialog, not a local variable.
void WorkspaceResultCard::addCancelAndContact(const char* cancelHint, const char* cancelIdentifier,
                                              const char* contactHint, const char* contactIdentifier,
                                              std::function<void()> onCancel, std::function<void()> onContact,
                                              bool& contactHovered, WorkspaceResultActionButton*& cancel,
                                              WorkspaceResultActionButton*& contact) {
    // The empty binding means this button does not track hover, so isHovered stays false for it.
    cancel = makeButton(WorkspaceResultButtonStyle::secondary, "取消", cancelHint, cancelIdentifier, {},
                        std::move(onCancel));
    contact = makeButton(WorkspaceResultButtonStyle::primary, "联系客服", contactHint, contactIdentifier,
                         {[&contactHovered] { return contactHovered; },
                          [&contactHovered](bool hovered) { contactHovered = hovered; }},
                         std::move(onContact));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCancelContactSpacing);
    // Equal stretches on both sides centre the pair within the band's width.
    row->addStretch(1);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    row->addWidget(contact, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Goes before the closing stretch like the other items, and the column takes ownership of the
    // row.
    m_actionColumn->insertLayout(m_actionColumn->count() - 1, row);
}

void WorkspaceResultCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kWorkspaceResultCardCornerRadius, kWorkspaceResultCardCornerRadius);
    // The clip must be set before the fills: both are plain rectangles, and only the clip rounds
    // their corners.
    painter.setClipPath(card);
    // White covers the whole card first and the picture band is painted over its top part, so what
    // remains white is the background of the action band.
    painter.fillRect(rect(), designQColor("#FFFFFF"));
    painter.fillRect(QRect(0, 0, width(), kWorkspaceResultHeroHeight), designQColor(kWorkspaceResultHeroHex));

    // The title graphic over the illustration, 8 apart, the pair centred in the band.
    const int stackHeight = kWorkspaceResultTitleHeight + kWorkspaceResultPictureSpacing + m_face.illustrationHeight;
    // For an illustration 100 high the stack is 18 + 8 + 100 = 126 and starts at (174 - 126) / 2 =
    // 24. The title fills rows 24 to 41 and the illustration starts at 50, ending 24 above the
    // band's lower edge.
    const int top = (kWorkspaceResultHeroHeight - stackHeight) / 2;
    const QRect titleBox((width() - kWorkspaceResultTitleWidth) / 2, top, kWorkspaceResultTitleWidth,
                         kWorkspaceResultTitleHeight);
    // QRect::bottom() is the last row inside the box, one less than top plus height, hence the + 1
    // before the spacing.
    const QRect illustrationBox((width() - m_face.illustrationWidth) / 2,
                                titleBox.bottom() + 1 + kWorkspaceResultPictureSpacing, m_face.illustrationWidth,
                                m_face.illustrationHeight);
    // The boxes are in logical pixels; the ratio goes along with their sizes so the pictures can
    // suit the screen's density.
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(titleBox.topLeft(), designAssetPixmap(m_face.titleAsset, titleBox.size(), ratio));
    painter.drawPixmap(illustrationBox.topLeft(),
                       designAssetPixmap(m_face.illustrationAsset, illustrationBox.size(), ratio));
}

// MARK: - Creation dialogs

WorkspaceCreationSuccessDialog::WorkspaceCreationSuccessDialog(std::optional<std::string> mixedResultSummary,
                                                               std::function<void()> onOpenExportFolder,
                                                               std::function<void()> onDismiss, QWidget* parent)
    : WorkspaceResultCard(workspaceResultShowsReason(mixedResultSummary) ? WorkspaceResultDialogKind::creationPartial
                                                                         : WorkspaceResultDialogKind::creationSuccess,
                          std::move(onDismiss), parent) {
    // The same test chose the card's kind in the initializer list, so the summary line appears
    // exactly when the card has the creationPartial face.
    if (workspaceResultShowsReason(mixedResultSummary)) {
        m_summary = addTextLine(*mixedResultSummary, "creation-success-mixed-summary", kReasonPixelSize,
                                kWorkspaceCreationReasonHex, 0);
    }
    m_openFolder = makeButton(WorkspaceResultButtonStyle::success, "前往导出文件夹", "在文件管理器中打开新建项目所在文件夹",
                              "creation-success-open-folder",
                              {[this] { return m_buttonHovered; }, [this](bool hovered) { m_buttonHovered = hovered; }},
                              std::move(onOpenExportFolder));
    // Added after the summary, and therefore shown below it.
    actionColumn()->insertWidget(actionColumn()->count() - 1, m_openFolder, 0, Qt::AlignHCenter);
}

WorkspaceCreationFailureDialog::WorkspaceCreationFailureDialog(std::optional<std::string> failureReason,
                                                               std::function<void()> onContactCustomerService,
                                                               std::function<void()> onDismiss, QWidget* parent)
    : WorkspaceResultCard(WorkspaceResultDialogKind::creationFailure, onDismiss, parent) {
    // Without a usable reason no label is made and m_reason stays null, so users of reasonLabel()
    // must allow for that.
    if (workspaceResultShowsReason(failureReason)) {
        m_reason = addTextLine(*failureReason, "creation-failure-reason", kReasonPixelSize, kWorkspaceCreationReasonHex, 0);
    }
    // The base class received a copy of onDismiss, which leaves this one free to be moved. The
    // close button and "取消" thus run the same action.
    addCancelAndContact("关闭新建失败提示", "creation-failure-cancel", "打开受控的客服入口",
                        "creation-failure-contact-service", std::move(onDismiss), std::move(onContactCustomerService),
                        m_contactHovered, m_cancel, m_contact);
}

// MARK: - Extraction dialogs

WorkspaceExtractionSuccessDialog::WorkspaceExtractionSuccessDialog(std::function<void()> onOpenExportFolder,
                                                                   std::function<void()> onDismiss, QWidget* parent)
    : WorkspaceResultCard(WorkspaceResultDialogKind::extractionSuccess, std::move(onDismiss), parent) {
    m_openFolder = makeButton(WorkspaceResultButtonStyle::success, "前往导出文件夹", nullptr,
                              "extraction-success-open-folder",
                              {[this] { return m_buttonHovered; }, [this](bool hovered) { m_buttonHovered = hovered; }},
                              std::move(onOpenExportFolder));
    actionColumn()->insertWidget(actionColumn()->count() - 1, m_openFolder, 0, Qt::AlignHCenter);
}

WorkspaceExtractionFailureDialog::WorkspaceExtractionFailureDialog(std::optional<std::string> reason,
                                                                   std::function<void()> onContactCustomerService,
                                                                   std::function<void()> onDismiss, QWidget* parent)
    : WorkspaceResultCard(WorkspaceResultDialogKind::extractionFailure, onDismiss, parent) {
    // Here the reason is limited to two lines, unlike the creation dialog, where it wraps without
    // a limit.
    if (workspaceResultShowsReason(reason)) {
        m_reason = addTextLine(*reason, "extraction-failure-reason", kReasonPixelSize, kWorkspaceResultReasonHex, 2);
    }
    // As in the creation failure dialog, onDismiss was copied into the base first. Moving it there
    // would leave "取消" without its action.
    addCancelAndContact(nullptr, "extraction-failure-cancel", nullptr, "extraction-failure-contact-service",
                        std::move(onDismiss), std::move(onContactCustomerService), m_contactHovered, m_cancel,
                        m_contact);
}

// The folder URL only decides whether the button is usable and is not kept, so onOpenExportFolder
// has to know by itself which folder to open.
WorkspaceExtractionPartialDialog::WorkspaceExtractionPartialDialog(
    std::int64_t successCount, std::int64_t failureCount, std::int64_t notStartedCount,
    std::optional<std::string> failureReason, std::optional<std::string> outputDirectoryURL,
    std::function<void()> onOpenExportFolder, std::function<void()> onDismiss, QWidget* parent)
    : WorkspaceResultCard(WorkspaceResultDialogKind::extractionPartial, std::move(onDismiss), parent),
      m_canOpenExportFolder(workspaceExtractionCanOpenExportFolder(outputDirectoryURL)),
      m_summaryText(workspaceExtractionPartialSummaryText(successCount, failureCount, notStartedCount)) {
    // The counts line is always added, in the larger label size, and sits above the smaller
    // reason.
    m_summary = addTextLine(m_summaryText, "extraction-partial-summary", kButtonLabelPixelSize, kWorkspaceResultReasonHex, 0);
    if (workspaceResultShowsReason(failureReason)) {
        m_reason = addTextLine(*failureReason, "extraction-partial-reason", kReasonPixelSize, kWorkspaceResultReasonHex, 2);
    }
    const std::string_view hint = workspaceExtractionPartialOpenFolderHint(m_canOpenExportFolder);
    // makeButton wants a null-terminated string, which a string_view does not promise, so a
    // temporary std::string is made. It lives until the end of this statement, and makeButton has
    // copied it into a QString by then.
    m_openFolder = makeButton(WorkspaceResultButtonStyle::primary, "前往导出文件夹", std::string(hint).c_str(),
                              "extraction-partial-open-folder",
                              {[this] { return m_buttonHovered; }, [this](bool hovered) { m_buttonHovered = hovered; }},
                              std::move(onOpenExportFolder));
    // Disabling also passes through changeEvent, which writes false to m_buttonHovered, so that
    // flag must be usable at this point.
    m_openFolder->setEnabled(m_canOpenExportFolder);
    actionColumn()->insertWidget(actionColumn()->count() - 1, m_openFolder, 0, Qt::AlignHCenter);
}

// MARK: - Factories

WorkspaceResultCard* makeWorkspaceCreationResultDialog(const WorkspaceCreationResultPresentation& result,
                                                       WorkspaceResultDialogActions actions, QWidget* parent) {
    // Only the closures the chosen dialog needs are moved out of `actions`; the rest are dropped.
    // The returned card belongs to `parent`, or to the caller when that is null.
    if (result.kind() == WorkspaceCreationResultKind::failure) {
        return new WorkspaceCreationFailureDialog(result.failureReason(), std::move(actions.onContactCustomerService),
                                                  std::move(actions.onDismiss), parent);
    }
    // Every kind other than failure ends here; the dialog itself tells full from partial success
    // by the summary.
    return new WorkspaceCreationSuccessDialog(result.mixedResultSummary(), std::move(actions.onOpenExportFolder),
                                              std::move(actions.onDismiss), parent);
}

WorkspaceResultCard* makeWorkspaceExtractionResultDialog(const WorkspaceExtractionResultPresentation& result,
                                                         WorkspaceResultDialogActions actions, QWidget* parent) {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later. Success leaves the switch and shares the final return, which also gives the function
    // a result on every path.
    switch (result.kind()) {
    case WorkspaceExtractionResultKind::partial:
        return new WorkspaceExtractionPartialDialog(result.successCount(), result.failureCount(),
                                                    result.notStartedCount(), result.failureReason(),
                                                    result.outputDirectoryURL(), std::move(actions.onOpenExportFolder),
                                                    std::move(actions.onDismiss), parent);
    case WorkspaceExtractionResultKind::failure:
        return new WorkspaceExtractionFailureDialog(result.failureReason(), std::move(actions.onContactCustomerService),
                                                    std::move(actions.onDismiss), parent);
    case WorkspaceExtractionResultKind::success: break;
    }
    return new WorkspaceExtractionSuccessDialog(std::move(actions.onOpenExportFolder), std::move(actions.onDismiss),
                                                parent);
}

} // namespace LQBatchRename
