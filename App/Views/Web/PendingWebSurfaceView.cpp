/*
 * Shows one of three layouts for an embedded web surface: a symbol with a title, an indeterminate
 * progress bar, or a blocked notice with a code. The constructor creates the widgets of all three
 * in one column; refresh() then turns the centre's state into content, shows the matching widgets
 * and fills them. It runs at the end of the constructor, on each state change the centre reports
 * and when the palette changes. The retry button only calls the function it was given, so the view
 * changes once the centre reports back.
 */
#include "App/Views/Web/PendingWebSurfaceView.h"

#include "App/Web/PendingWebSurfaceContent.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "Resources/Localization/AppLocalization.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

QString localized(const std::string& key) { return qText(AppLocalization::text(std::string_view(key))); }

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

void setForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const char* objectName, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Keeps QLabel from taking a text with angle brackets for rich text and swallowing the tags.
    label->setTextFormat(Qt::PlainText);
    return label;
}

constexpr int kLabelSymbolSize = 16;
constexpr int kBlockedSymbolSize = 32;

} // namespace

PendingWebSurfaceView::PendingWebSurfaceView(AppWebSurfaceCenter& center, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), m_center(center), m_retry(std::move(retry)) {
    registerDesignSystemResources();
    setObjectName(QStringLiteral("pending-web-surface"));
    setMinimumSize(420, 260);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setAlignment(Qt::AlignCenter);

    // A container of its own, so that one setVisible() covers symbol and title and the pair
    // carries one accessible name.
    m_labelRow = new QWidget(this);
    m_labelRow->setObjectName(QStringLiteral("pending-web-surface-label"));
    auto* row = new QHBoxLayout(m_labelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_labelSymbol = makeLabel(m_labelRow, "pending-web-surface-label-symbol", designBodyFont());
    m_labelSymbol->setFixedSize(kLabelSymbolSize, kLabelSymbolSize);
    m_labelTitle = makeLabel(m_labelRow, "pending-web-surface-label-title", designBodyFont());
    row->addWidget(m_labelSymbol);
    row->addWidget(m_labelTitle);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pending-web-surface-progress"));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_progressTitle = makeLabel(this, "pending-web-surface-progress-title", designBodyFont());
    m_note = makeLabel(this, "pending-web-surface-note", designFont(12));
    m_note->setWordWrap(true);

    m_blockedSymbol = makeLabel(this, "pending-web-surface-blocked-symbol", designFont(kBlockedSymbolSize));
    m_blockedSymbol->setFixedSize(kBlockedSymbolSize, kBlockedSymbolSize);
    m_blockedTitle = makeLabel(this, "pending-web-surface-blocked-title", designFont(15, QFont::DemiBold));
    m_code = makeLabel(this, "pending-web-surface-code", monospacedFont(11));
    // Lets the user select the code with the mouse and copy it.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_retryButton = new QPushButton(this);
    m_retryButton->setObjectName(QStringLiteral("pending-web-surface-retry"));
    m_retryButton->setFont(designControlFont());
    m_retryButton->setText(localized("重试"));
    m_retryButton->setAccessibleName(m_retryButton->text());
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        // An empty function is allowed: calling it would throw std::bad_function_call, so the
        // click then does nothing.
        if (m_retry) m_retry();
    });

    m_evidence = makeLabel(this, "pending-web-surface-evidence", monospacedFont(10));

    layout->addWidget(m_labelRow, 0, Qt::AlignHCenter);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addWidget(m_progressTitle, 0, Qt::AlignHCenter);
    layout->addWidget(m_note, 0, Qt::AlignHCenter);
    layout->addWidget(m_blockedSymbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_blockedTitle, 0, Qt::AlignHCenter);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);
    layout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_evidence, 0, Qt::AlignHCenter);

    // The token is a member, so it is destroyed before QWidget deletes the labels that refresh()
    // writes to.
    m_observation = m_center.observe([this](AppWebSurfaceChange change) {
        if (change == AppWebSurfaceChange::state) refresh();
    });
    refresh();
}

PendingWebSurfaceView::~PendingWebSurfaceView() = default;

void PendingWebSurfaceView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // refresh() sets palettes on child labels only, never on the view itself, so it does not bring
    // this event back here. Changing the view's own palette inside refresh() could re-enter it.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void PendingWebSurfaceView::refresh() {
    using Layout = PendingWebSurfaceContent::Layout;
    // One content value serves the whole pass, so the visibility, texts and colours taken from it
    // belong to the same state.
    const PendingWebSurfaceContent content = pendingWebSurfaceContent(m_center.state());
    const QColor secondary = designQColor(designRuntimeTheme(this).colors.inkMuted);
    // Content without a colour of its own is tinted like the secondary texts.
    const QColor tint = content.colourHex.empty() ? secondary : designQColor(content.colourHex);

    // Hidden widgets take no room in the column, so it closes up around what is shown. For blocked
    // content the label row, bar and progress title go, the blocked symbol, title and code appear,
    // and the retry button follows its own flag.
    m_labelRow->setVisible(content.layout == Layout::label);
    m_progress->setVisible(content.layout == Layout::progress);
    m_progressTitle->setVisible(content.layout == Layout::progress);
    m_note->setVisible(!content.note.empty());
    m_blockedSymbol->setVisible(content.layout == Layout::blocked);
    m_blockedTitle->setVisible(content.layout == Layout::blocked);
    m_code->setVisible(content.layout == Layout::blocked);
    m_retryButton->setVisible(content.showsRetry);

    // The title is a key for the localisation table; the code further down is shown as it comes.
    const QString title = localized(content.title);
    switch (content.layout) {
    case Layout::label:
        m_labelSymbol->setPixmap(designSymbolPixmap(content.symbol, QSize(kLabelSymbolSize, kLabelSymbolSize), tint,
                                                    devicePixelRatioF()));
        m_labelTitle->setText(title);
        setForeground(m_labelTitle, tint);
        m_labelRow->setAccessibleName(title);
        break;
    case Layout::progress:
        m_progressTitle->setText(title);
        // The bar shows no text itself, so it takes the title as its accessible name.
        m_progress->setAccessibleName(title);
        m_note->setText(content.note.empty() ? QString() : localized(content.note));
        setForeground(m_note, secondary);
        break;
    case Layout::blocked:
        m_blockedSymbol->setPixmap(designSymbolPixmap(content.symbol, QSize(kBlockedSymbolSize, kBlockedSymbolSize),
                                                      tint, devicePixelRatioF()));
        m_blockedTitle->setText(title);
        m_code->setText(qText(content.code));
        setForeground(m_code, secondary);
        break;
    }
    // Runs after the switch, so each name matches the text just set; labels of the other layouts
    // keep the text they last held, and its name.
    for (QLabel* label : {m_labelTitle, m_progressTitle, m_note, m_blockedTitle, m_code}) {
        label->setAccessibleName(label->text());
    }

    m_evidence->setText(qText(m_center.visualEvidence()));
    m_evidence->setAccessibleName(m_evidence->text());
    setForeground(m_evidence, secondary);
    // Lay the changed children out now rather than on the next pass of the event loop, so a
    // label shown with new text never keeps the size of its old one.
    layout()->invalidate();
    // activate() does nothing on a layout that already counts as laid out, which is why
    // invalidate() has to come first.
    layout()->activate();
}

} // namespace LQBatchRename
