/*
 * Shows the update card and passes the user's input to an UpdatePromptViewModel, which holds the
 * phase, the texts and the set of buttons. The constructor makes every child widget once. After
 * that refresh() copies the model's whole state into them, first directly and then from the
 * observation, and ends with layoutActionArea(). Clicks, the reminder box, Return and Escape go to
 * the model, and the card changes when the model reports back. The card has a fixed size, so
 * positions are computed by hand from the style constants and the measured text.
 */
#include "UtilityPackage/UtilityViews/Shell/UpdatePromptView.h"

#include "UtilityPackage/Utility/Shell/UpdatePromptStyle.h"
#include "UtilityPackage/UtilityViews/Shell/ShellPanelDrawing.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace Utility {

namespace Style = UpdatePromptStyle;
using Kind = UpdatePromptViewModel::ButtonKind;
using Phase = UpdatePromptViewModel::Phase;


namespace {

QColor colour(const Style::Color& c) { return ShellPanelDrawing::srgb(c.red, c.green, c.blue, c.opacity); }
// Scales the alpha the colour already has: 0.5 with an opacity of 0.5 gives 0.25.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}
int px(double points) { return static_cast<int>(std::lround(points)); }

// Starts from the widget's current palette so that its other roles keep their colours.
void setTextColour(QWidget* widget, const QColor& c) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    widget->setPalette(palette);
}

// Plain text format makes Qt show markup characters in a text as they are. The parent may be null
// when the label is handed to another owner afterwards, as the notes label is.
QLabel* plainLabel(QWidget* parent, const char* name, const QFont& textFont) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont);
    return label;
}

// Read from the palette at the time of the call. The constructor uses it once for each label, and
// refresh() does not set these colours again.
QColor secondaryText(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }


} // namespace

// The installation's progress: a 6-high capsule track and an accent fill at least 6 wide, whose
// width follows the progress linearly over a quarter second.
class UpdatePromptProgressBar : public QWidget {
public:
    // Two values are kept: m_target is the progress last asked for, m_shown is what is painted.
    // Each animation step moves m_shown and repaints.
    explicit UpdatePromptProgressBar(QWidget* parent) : QWidget(parent) {
        m_animation.setDuration(Style::kProgressAnimationMilliseconds);
        m_animation.setEasingCurve(QEasingCurve::Linear);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toDouble();
            update();
        });
    }
    void setProgress(double progress) {
        // refresh() passes the progress on every model change. Without this check an unchanged
        // value would restart a running animation each time.
        if (progress == m_target) return;
        m_target = progress;
        m_animation.stop();
        // A bar that is not on screen takes the value at once. This also holds while the card
        // itself is hidden, because isVisible() depends on the parents too.
        if (!isVisible()) {
            m_shown = progress;
            return;
        }
        // Starts from what is painted, not from the old target, so the fill does not jump: at 0.3
        // on its way to 0.4, a new target of 0.6 runs from 0.3 to 0.6 over the full duration.
        m_animation.setStartValue(m_shown);
        m_animation.setEndValue(progress);
        m_animation.start();
    }
    double targetProgress() const { return m_target; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double height = Style::kProgressBarHeight;
        QPainterPath track;
        track.addRoundedRect(QRectF(0, 0, width(), height), height / 2, height / 2);
        painter.fillPath(track, withOpacity(palette().color(QPalette::Mid), Style::kProgressTrackSeparatorOpacity));
        // Capped at the bar's width, so the fill cannot run past the track whatever
        // progressFillWidth() returns.
        const double fillWidth = std::min<double>(width(), UpdatePromptViewModel::progressFillWidth(width(), m_shown));
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, fillWidth, height), height / 2, height / 2);
        painter.fillPath(fill, colour(Style::kAccent));
    }

private:
    QVariantAnimation m_animation;
    double m_target = 0;
    double m_shown = 0;
};

UpdatePromptButton::UpdatePromptButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setFont(ShellPanelDrawing::font(px(Style::kButtonFontSize), QFont::Medium));
    // Keeps the keyboard focus on the card, whose keyPressEvent() handles Return and Escape.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

// Needs no new size, since both kinds share the fixed one; a repaint is enough.
void UpdatePromptButton::setKind(Kind kind) {
    if (kind == m_kind) return;
    m_kind = kind;
    update();
}

QSize UpdatePromptButton::sizeHint() const { return {px(Style::kButtonWidth), px(Style::kButtonHeight)}; }

void UpdatePromptButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Style::kButtonCornerRadius;
    const QColor accent = colour(Style::kAccent);
    if (m_kind == Kind::primary) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // isDown() holds while the button is pressed, and QAbstractButton repaints when that
        // changes.
        painter.fillPath(path, withOpacity(accent, isDown() ? Style::kPrimaryPressedOpacity : 1));
    } else {
        QPen pen(withOpacity(accent, isDown() ? Style::kSecondaryPressedOpacity : 1), 1, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is 1 wide and centred on the path. Moving the path in by half a pixel keeps the
        // whole stroke inside the widget, where it would otherwise be cut at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    // Replaces the outline's pen, so the text of a secondary button keeps full opacity while only
    // its border dims.
    painter.setPen(m_kind == Kind::primary ? QColor(Qt::white) : accent);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// The model is made in the initialiser list because the body already reads its logo and name. The
// widgets must all exist before the refresh() at the end, which touches them.
UpdatePromptView::UpdatePromptView(UtilityConfiguration configuration, UtilityUpdateStateReadable& updateState,
                                   UtilityShellActions actions, StartupConfigStore* reminderStore,
                                   std::function<void()> dismiss, LQBatchRename::MainExecutor& mainExecutor,
                                   const LQBatchRename::Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_model(std::make_unique<UpdatePromptViewModel>(std::move(configuration), updateState, std::move(actions),
                                                      reminderStore, std::move(dismiss), mainExecutor, clock)) {
    // Comes before the first systemSymbol() call below, which needs the symbols to be available.
    ShellPanelDrawing::registerResources();
    setObjectName(QStringLiteral("utility.updatePrompt"));
    setFixedSize(kWidth, kHeight);
    // Lets the card take the focus by click or Tab and so receive key events.
    setFocusPolicy(Qt::StrongFocus);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(colour(Style::kCardShadow));
    shadow->setBlurRadius(Style::kCardShadowRadius);
    shadow->setOffset(0, Style::kCardShadowOffsetY);
    setGraphicsEffect(shadow);

    m_headerIcon = UtilityImage::systemSymbol(QStringLiteral("arrow.down.circle.fill"));
    if (const auto& logo = m_model->logo()) m_logo = UtilityImage::fromSource(*logo);
    // Checked after the loading, so a logo source that gives a null image falls back to the symbol
    // too.
    if (m_logo.isNull()) {
        m_logo = UtilityImage::systemSymbol(QStringLiteral("app"));
        m_logoIsPlaceholder = true;
    }

    // The identity row: logo 14 × 14, the name 6 beside it, the row at most 170 wide.
    m_logoView = new ShellPanelDrawing::LogoView(m_logo, m_logoIsPlaceholder, this);
    // The logo view refers to m_logo instead of copying it, which is why the image is a member and
    // is settled before the view is made.
    m_logoView->setObjectName(QStringLiteral("utility.updatePrompt.logo"));
    m_name = plainLabel(this, "utility.updatePrompt.name", ShellPanelDrawing::font(px(Style::kApplicationNameFontSize)));
    setTextColour(m_name, colour(Style::kApplicationName));
    const QString name = QString::fromStdString(m_model->displayName());
    const int logoSide = px(Style::kLogoSize);
    const int nameHeight = QFontMetrics(m_name->font()).height();
    const int rowHeight = std::max(logoSide, nameHeight);
    // With a row of 170, a logo of 14 and a gap of 6, the name gets 150.
    const int nameWidth = px(Style::kIdentityRowMaxWidth) - logoSide - 6;
    // Cut once, as refresh() does not touch the name. The accessible name keeps it whole.
    m_name->setText(QFontMetrics(m_name->font()).elidedText(name, Qt::ElideRight, nameWidth));
    m_name->setAccessibleName(name);
    const int rowTop = px(Style::kIdentityRowTop);
    const int rowLeft = px(Style::kIdentityRowLeading);
    // Logo and name are each centred in the taller of the two: a 14 high logo beside an 18 high
    // name moves down by 2, the name by 0.
    m_logoView->setGeometry(rowLeft, rowTop + (rowHeight - logoSide) / 2, logoSide, logoSide);
    m_name->setGeometry(rowLeft + logoSide + 6, rowTop + (rowHeight - nameHeight) / 2, nameWidth, nameHeight);

    const QFont titleFont = ShellPanelDrawing::font(px(Style::kTitleFontSize), QFont::DemiBold);
    m_title = plainLabel(this, "utility.updatePrompt.title", titleFont);
    m_titleSecond = plainLabel(this, "utility.updatePrompt.titleSecond", titleFont);

    m_version = plainLabel(this, "utility.updatePrompt.version", ShellPanelDrawing::font(px(Style::kVersionFontSize), QFont::Medium));
    m_fileSize = plainLabel(this, "utility.updatePrompt.fileSize", ShellPanelDrawing::font(px(Style::kFileSizeFontSize)));
    setTextColour(m_fileSize, secondaryText(this));

    m_notesArea = new QScrollArea(this);
    m_notesArea->setObjectName(QStringLiteral("utility.updatePrompt.notesArea"));
    m_notesArea->setFrameShape(QFrame::NoFrame);
    // The notes label follows the width of the viewport, which its word wrap needs. Long notes
    // then grow downwards and scroll vertically.
    m_notesArea->setWidgetResizable(true);
    m_notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notesArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_notesArea->viewport()->setAutoFillBackground(false);
    m_notes = plainLabel(nullptr, "utility.updatePrompt.notes", ShellPanelDrawing::font(px(Style::kNotesFontSize)));
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(m_notes, secondaryText(this));
    // The scroll area takes ownership of the label, which was made without a parent.
    m_notesArea->setWidget(m_notes);

    m_failure = plainLabel(this, "utility.updatePrompt.failure", ShellPanelDrawing::font(px(Style::kStatusFontSize)));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(m_failure, colour(Style::kError));

    m_reminder = new QCheckBox(QStringLiteral("近期不再提醒"), this);
    m_reminder->setObjectName(QStringLiteral("utility.updatePrompt.noReminder"));
    m_reminder->setFont(ShellPanelDrawing::font(px(Style::kStatusFontSize)));
    m_reminder->setFocusPolicy(Qt::NoFocus);
    setTextColour(m_reminder, secondaryText(this));
    // clicked() reports the user's own clicks and is not emitted by setChecked(), so refresh()
    // cannot write its value back to the model through it.
    connect(m_reminder, &QCheckBox::clicked, this, [this](bool checked) { m_model->setNoReminderRecently(checked); });

    const auto makeButton = [this](const char* objectName, UpdatePromptViewModel::ButtonAction action) {
        // Kind::primary is just a starting value. refresh() sets the kind and the title from the
        // model before it shows a button.
        auto* button = new UpdatePromptButton(Kind::primary, this);
        button->setObjectName(QString::fromLatin1(objectName));
        connect(button, &QAbstractButton::clicked, this, [this, action] { m_model->press(action); });
        return button;
    };
    m_later = makeButton("utility.updatePrompt.later", UpdatePromptViewModel::ButtonAction::later);
    m_updateNow = makeButton("utility.updatePrompt.updateNow", UpdatePromptViewModel::ButtonAction::updateNow);
    m_close = makeButton("utility.updatePrompt.close", UpdatePromptViewModel::ButtonAction::close);

    m_progressBar = new UpdatePromptProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("utility.updatePrompt.progressBar"));
    m_status = plainLabel(this, "utility.updatePrompt.status", ShellPanelDrawing::font(px(Style::kStatusFontSize)));
    setTextColour(m_status, secondaryText(this));
    m_percent = plainLabel(this, "utility.updatePrompt.percent", ShellPanelDrawing::font(px(Style::kPercentFontSize)));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColour(m_percent, colour(Style::kAccent));

    // The observation is kept in a member because the callback is wanted for the view's whole
    // life. The direct refresh() fills the card without waiting for a first change.
    m_observation = m_model->observe([this] { refresh(); });
    refresh();
}

UpdatePromptView::~UpdatePromptView() = default;

// Sets everything from the model each time instead of tracking what changed, so it may be called
// at any moment after construction. The order matters: texts are set and measured first, because
// later positions depend on the sizes of earlier labels.
void UpdatePromptView::refresh() {
    const Phase phase = m_model->phase();
    const auto title = m_model->title();
    m_title->setText(QString::fromStdString(title.text));
    m_titleSecond->setText(QString::fromStdString(title.secondText));
    m_titleSecond->setVisible(!title.secondText.empty());
    // Red for a failure is not the only case: the offer and the remaining phases have a title
    // colour each, so it is set again on every refresh.
    setTextColour(m_title, colour(phase == Phase::failed ? Style::kError
                                  : phase == Phase::offer ? Style::kTitleFirstPart
                                                          : Style::kTitleInstalling));
    setTextColour(m_titleSecond, colour(Style::kTitleSecondPart));
    m_title->adjustSize();
    m_titleSecond->adjustSize();
    m_title->move(px(Style::kTitleLeading), px(Style::kTitleTop));
    // QRect::right() is the last column inside the rectangle, hence the 1: a title at 20 that is
    // 50 wide has right() 69, and the second part starts at 70.
    m_titleSecond->move(m_title->geometry().right() + 1, px(Style::kTitleTop));

    // The version line: "V<version>" and, when there is one, the size on the same baseline 8 apart.
    const int left = px(Style::kContentHorizontalPadding);
    const int contentWidth = kWidth - 2 * left;
    const int versionTop = px(Style::kHeaderHeight + Style::kVersionLineTop);
    const auto fileSize = m_model->fileSizeText();
    m_fileSize->setVisible(fileSize.has_value());
    // Measured before the version, whose space is what the size leaves over.
    if (fileSize) {
        m_fileSize->setText(QString::fromStdString(*fileSize));
        m_fileSize->adjustSize();
    }
    // A long version (up to 64 characters) is cut to the card's width, the size kept beside it; the
    // whole version is in the tooltip.
    const QString version = QString::fromStdString(m_model->versionText());
    // With a content width of 300 and a size label 60 wide, the version gets 300 - 68 = 232.
    const int versionWidth = contentWidth - (fileSize ? m_fileSize->width() + 8 : 0);
    const QString shownVersion = QFontMetrics(m_version->font()).elidedText(version, Qt::ElideRight, std::max(versionWidth, 0));
    m_version->setText(shownVersion);
    // An uncut version gets an empty tooltip, for which Qt shows none.
    m_version->setToolTip(shownVersion == version ? QString() : version);
    m_version->setAccessibleName(version);
    m_version->adjustSize();
    m_version->move(left, versionTop);
    if (fileSize) {
        // Lines up the baselines of two fonts: with ascents of 16 and 12 the size label moves down
        // by 4.
        const int baselineShift = QFontMetrics(m_version->font()).ascent() - QFontMetrics(m_fileSize->font()).ascent();
        m_fileSize->move(m_version->geometry().right() + 1 + 8, versionTop + baselineShift);
    }
    m_notes->setText(QString::fromStdString(m_model->memoText()));
    // Hangs below the version label's measured bottom edge, so a different version font moves the
    // notes as well.
    m_notesArea->setGeometry(left, m_version->geometry().bottom() + 1 + px(Style::kNotesTop), contentWidth,
                             px(Style::kNotesHeight));

    {
        // Bringing the box in line with the model must not look like a change made by the user, so
        // its signals are held back until the block ends.
        const QSignalBlocker blocker(m_reminder);
        if (m_reminder->isChecked() != m_model->noReminderRecently()) m_reminder->setChecked(m_model->noReminderRecently());
    }
    m_reminder->setVisible(m_model->showsReminderToggle());

    // Hides all three first, so a button that the model no longer lists disappears.
    for (auto* button : {m_later, m_updateNow, m_close}) button->hide();
    for (const auto& button : m_model->buttons()) {
        // An action other than later or updateNow ends up at the close button, so a new action
        // needs its own branch here and in layoutActionArea().
        UpdatePromptButton* widget = button.action == UpdatePromptViewModel::ButtonAction::later ? m_later
                                     : button.action == UpdatePromptViewModel::ButtonAction::updateNow ? m_updateNow
                                                                                                          : m_close;
        widget->setText(QString::fromStdString(button.title));
        widget->setKind(button.kind);
        widget->show();
    }

    const bool failed = phase == Phase::failed;
    const bool installing = phase == Phase::installing;
    m_failure->setVisible(failed);
    m_failure->setText(QString::fromStdString(m_model->failureMessage()));
    m_progressBar->setVisible(installing);
    m_status->setVisible(installing);
    m_percent->setVisible(installing);
    // Follows the change of visibility above: a bar now on screen animates to the value, a hidden
    // one takes it at once.
    m_progressBar->setProgress(m_model->progress());
    m_status->setText(QString::fromStdString(m_model->progressStatusText()));
    m_percent->setText(QString::fromStdString(m_model->percentText()));
    // Runs after the texts are set, since the height of the failure message is measured from its
    // text.
    layoutActionArea();
    update();
}

// Lays out the lower part of the card upwards from its bottom edge. The reminder, failure and
// progress widgets are placed whether visible or not. The failure message sits above the button
// row, while the progress texts use the bottom edge itself.
void UpdatePromptView::layoutActionArea() {
    const int left = px(Style::kContentHorizontalPadding);
    const int right = kWidth - left;
    const int contentWidth = right - left;
    const int bottom = kHeight - px(Style::kActionAreaBottom);
    const int buttonHeight = px(Style::kButtonHeight);
    const int buttonWidth = px(Style::kButtonWidth);

    // Buttons sit at the trailing end of the bottom row, 12 apart, in the model's order.
    int x = right;
    const auto buttons = m_model->buttons();
    // Goes backwards from the right edge so that the model's last button ends up rightmost: with
    // right at 380 and buttons 100 wide, the last one starts at 280 and the one before it at 280 -
    // 12 - 100 = 168.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        UpdatePromptButton* widget = it->action == UpdatePromptViewModel::ButtonAction::later ? m_later
                                     : it->action == UpdatePromptViewModel::ButtonAction::updateNow ? m_updateNow
                                                                                                      : m_close;
        x -= buttonWidth;
        widget->move(x, bottom - buttonHeight);
        x -= 12;
    }
    m_reminder->adjustSize();
    // Centred on the height of the button row, as the box is usually not as high as a button.
    m_reminder->move(left, bottom - buttonHeight + (buttonHeight - m_reminder->height()) / 2);

    // The failure message: at most two lines above "关闭".
    const int lineSpacing = QFontMetrics(m_failure->font()).lineSpacing();
    // Takes the wrapped height up to two lines: a message needing 48 at a line spacing of 16 gets
    // 32, and the rest is clipped by the label.
    const int failureHeight = std::min(m_failure->heightForWidth(contentWidth), 2 * lineSpacing);
    // The lower edge stays 12 above the buttons, so a second line makes the label grow upwards.
    m_failure->setGeometry(left, bottom - buttonHeight - 12 - failureHeight, contentWidth, failureHeight);

    // The progress area: the bar, 8 below it the status and the percentage.
    const int statusHeight = std::max(QFontMetrics(m_status->font()).height(), QFontMetrics(m_percent->font()).height());
    const int statusTop = bottom - statusHeight;
    // A content width of 300 is split into 225 for the status and 75 for the percentage, which is
    // aligned to the right edge.
    m_status->setGeometry(left, statusTop, contentWidth * 3 / 4, statusHeight);
    m_percent->setGeometry(right - contentWidth / 4, statusTop, contentWidth / 4, statusHeight);
    const int barHeight = px(Style::kProgressBarHeight);
    m_progressBar->setGeometry(left, statusTop - 8 - barHeight, contentWidth, barHeight);
}

void UpdatePromptView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), Style::kCardCornerRadius, Style::kCardCornerRadius);
    // Set before the fills, which are plain rectangles, so that the background and the header band
    // both follow the rounded corners.
    painter.setClipPath(card);
    painter.fillRect(rect(), palette().color(QPalette::Window));

    const double band = Style::kHeaderHeight;
    // Runs from left to right only, as both ends have y = 0, with the three stops at the left
    // edge, the middle and the right edge.
    QLinearGradient gradient(0, 0, kWidth, 0);
    gradient.setColorAt(0, colour(Style::kHeaderBandStops[0]));
    gradient.setColorAt(0.5, colour(Style::kHeaderBandStops[1]));
    gradient.setColorAt(1, colour(Style::kHeaderBandStops[2]));
    painter.fillRect(QRectF(0, 0, kWidth, band), gradient);

    const double side = Style::kHeaderIconSize;
    // Measured from the right edge: a trailing space of 16 and a side of 40 put the icon's left
    // edge 56 in from there.
    const QRectF icon(kWidth - Style::kHeaderIconTrailing - side, Style::kHeaderIconTop, side, side);
    ShellPanelDrawing::paintTinted(painter, m_headerIcon, icon, colour(Style::kHeaderIcon));
}

void UpdatePromptView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    bool handled = false;
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter, and both count
    // as Return here.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        handled = m_model->pressReturn();
    } else if (key == Qt::Key_Escape) {
        handled = m_model->pressEscape();
    }
    // The model says whether it used the key. Otherwise the base class gets the event, so that the
    // key can still reach a parent widget.
    if (handled) {
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace Utility
