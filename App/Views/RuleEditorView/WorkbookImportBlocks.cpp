/*
 * Builds the widgets for importing names from an Excel workbook: an import button, a help block
 * with a drawn sample, a row for the chosen path, and a result banner with a wrapped problem list.
 * Their shared colours arrive in one WorkbookImportPalette made from the editor palette and theme.
 * Clicks and hover changes leave through callbacks, while state enters through setFeedback and
 * setPresented. In the problem list, setLines groups the lines by shape first; prepare then
 * measures one line per shape for a width, and both size queries and painting go through it. Two
 * helpers outside the widgets reveal a path in the file manager.
 */
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

namespace LQBatchRename {

// ---- Revealing ----

void revealWorkbookInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path) {
    // The path goes to the file manager as it is: unlike in revealPathInFileManager, nothing is
    // trimmed and the file is not looked up.
    if (path.empty()) return;
    fileManager.revealItem(path);
}

// Reveals a path that may carry stray white space at its ends, provided that something exists
// there. "  /a b " gives first 2 and last 6, hence "/a b"; spaces inside stay.
void revealPathInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path) {
    // Compares against six ASCII characters, so the bytes of multi-byte UTF-8 characters, which
    // are 0x80 and up, are not taken for spaces.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0;
    std::size_t last = path.size();
    while (first < last && isSpace(path[first])) ++first;
    while (last > first && isSpace(path[last - 1])) --last;
    if (first == last) return;
    const std::string trimmed = path.substr(first, last - first);
    struct stat facts {};
    // lstat does not follow a symbolic link, so a link whose target is missing can still be
    // revealed. A failure for another reason, such as a directory that may not be searched, ends
    // here too.
    if (::lstat(trimmed.c_str(), &facts) != 0) return;
    fileManager.revealItem(trimmed);
}

// Gathers the colours the blocks need, so their constructors take neither the editor palette nor
// the theme. secondaryInk is a fixed colour here; the others follow the arguments.
WorkbookImportPalette workbookImportPalette(const RuleEditorPalette& palette, const DesignTheme& theme) {
    WorkbookImportPalette colours;
    colours.accent = designQColor(theme.accent);
    colours.titleInk = designQColor(palette.titleInk);
    colours.fieldFill = designQColor(palette.fieldFill);
    colours.hairline = designQColor(palette.hairline);
    colours.secondaryInk = designQColor("#6C6F76");
    colours.warning = designQColor(theme.warning);
    return colours;
}

QLabel* makeWorkbookReadingNotice(const WorkbookImportPalette& palette, const QString& objectName, QWidget* parent) {
    auto* notice = new QLabel(QString::fromUtf8(kWorkbookReadingMessage.data(),
                                                static_cast<qsizetype>(kWorkbookReadingMessage.size())),
                              parent);
    notice->setObjectName(objectName);
    notice->setFont(designFont(12));
    notice->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    notice->setContentsMargins(6, 8, 6, 0);
    QPalette inkPalette = notice->palette();
    inkPalette.setColor(QPalette::WindowText, palette.secondaryInk);
    notice->setPalette(inkPalette);
    notice->setAccessibleName(notice->text());
    notice->hide();
    return notice;
}

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QFont boldFont(double pixelSize) { return designFont(pixelSize, QFont::Bold); }

} // namespace

// ---- Primary button ----

ExcelImportPrimaryButton::ExcelImportPrimaryButton(const WorkbookImportPalette& palette, QWidget* parent)
    : QAbstractButton(parent), m_palette(palette) {
    setText(QStringLiteral("点击导入 Excel 表格"));
    setAccessibleName(text());
    setFont(boldFont(14));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ExcelImportPrimaryButton::sizeHint() const { return {200, 34}; }

// Repaints and reports real changes only, so a repeated enter or leave does not call
// onHoverChanged twice for one state.
void ExcelImportPrimaryButton::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    update();
    if (onHoverChanged) onHoverChanged(hovered);
}

void ExcelImportPrimaryButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ExcelImportPrimaryButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ExcelImportPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, border, symbol and text fade together.
    painter.setOpacity(isEnabled() ? 1.0 : kImportControlDisabledOpacity);
    // A button disabled under the pointer can keep m_hovered set, so the enabled state is tested
    // as well.
    const bool hot = m_hovered && isEnabled();
    // The half-pixel inset puts the 1-pixel border on pixel centres; without it half of the stroke
    // would fall outside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 8, 8);
    painter.fillPath(outline, withAlpha(m_palette.accent, hot ? 0.16 : 0.10));
    painter.setPen(QPen(withAlpha(m_palette.accent, hot ? 0.42 : 0.20), 1));
    painter.drawPath(outline);

    const QFontMetrics metrics(font());
    const int iconSide = 16;
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = iconSide + 8 + textWidth;
    // Centres symbol, gap and text as one group: with a text 120 wide in a button 200 wide, total
    // is 144, the symbol starts at 28 and the text at 52.
    const int x = (width() - total) / 2;
    paintDesignSymbol(painter, QRectF(x, (height() - iconSide) / 2.0, iconSide, iconSide), "tablecells",
                      m_palette.titleInk);
    painter.setFont(font());
    painter.setPen(m_palette.titleInk);
    // drawText clips to its rectangle; the 2 extra pixels leave room for the last glyph's edge.
    painter.drawText(QRect(x + iconSide + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- Problem list ----

ImportProblemListView::ImportProblemListView(const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_palette(palette) {
    // Must precede setLines, which reads this font's digit widths to sort the lines.
    setFont(designFont(13));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, because the height depends on how the lines wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ImportProblemListView::setLines(std::vector<std::string> lines) {
    // Wrapping a line with the font (and its fallbacks) is costly, and the lines of a long list
    // ("第12行格式有误：…") differ in their row numbers only: where every digit is as wide as
    // the others, a line wraps as the same line with its digits put to "0" does. The lines are
    // sorted into such shapes once; each width measures one line of each shape.
    const QFontMetrics metrics(font());
    bool evenDigits = true;
    const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // One digit of another width turns the replacement off; then just identical lines share a
    // shape.
    for (char digit = '1'; digit <= '9'; ++digit) evenDigits = evenDigits && metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
    // m_shapeOfLine gives each line its shape number, m_shapeLines the first line of each shape.
    // With even digits, the lines "第12行", "第34行", "第5行" have the shapes "第00行", "第00行", "第0行",
    // which gives {0, 0, 1} and {0, 2}.
    m_shapeOfLine.assign(lines.size(), 0);
    m_shapeLines.clear();
    std::unordered_map<std::string, std::size_t> shapes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string shape = lines[i];
        if (evenDigits) std::replace_if(shape.begin(), shape.end(), [](char c) { return c >= '1' && c <= '9'; }, '0');
        // A new shape gets the present size of m_shapeLines as its number, which is the slot the
        // push_back below fills. For a known shape try_emplace keeps the earlier number.
        const auto [known, isNew] = shapes.try_emplace(std::move(shape), m_shapeLines.size());
        if (isNew) m_shapeLines.push_back(i);
        m_shapeOfLine[i] = known->second;
    }
    m_layout.setLines(std::move(lines));
    m_wrappedMeasures = 0;
    updateGeometry();
    update();
}

// Brings m_layout to the given width; heightForWidth and paintEvent call it before they read the
// layout. The callback supplies a line's height and measures just the first line of its shape.
void ImportProblemListView::prepare(int width) const {
    const QFontMetrics metrics(font());
    // -1 marks a shape not yet measured in this run, since 0 could be a real height.
    std::vector<int> heights(m_shapeLines.size(), -1);
    std::size_t measured = 0;
    const auto& lines = m_layout.lines();
    const bool prepared = m_layout.prepare(width, [&](const std::string& line, int textWidth) {
        // The line's index is worked out from its address, so the layout must pass references into
        // its own vector; a copy of the string would give a meaningless index.
        const std::size_t shape = m_shapeOfLine[static_cast<std::size_t>(&line - lines.data())];
        if (heights[shape] < 0) {
            ++measured;
            // The tall rectangle (1 << 20 is 1048576) leaves the width as the practical limit. The
            // wrapping flags must be the same as in paintEvent, or the drawn text would not fit
            // the measured height.
            heights[shape] = metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                                  QString::fromStdString(lines[m_shapeLines[shape]]))
                                 .height();
        }
        return heights[shape];
    });
    // A call for which the layout returns false keeps the earlier count.
    if (prepared) m_wrappedMeasures = measured;
}

int ImportProblemListView::heightForWidth(int width) const {
    prepare(width);
    return m_layout.totalHeight();
}

QSize ImportProblemListView::sizeHint() const {
    // 280 is the width assumed while the widget has none.
    const int width = this->width() > 0 ? this->width() : 280;
    return {width, heightForWidth(width)};
}

void ImportProblemListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    prepare(width());
}

void ImportProblemListView::paintEvent(QPaintEvent* event) {
    // A layout may have asked heightForWidth about another width since the last resize, so the
    // positions are prepared again for the actual one.
    prepare(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(ground, m_palette.fieldFill);
    painter.setFont(font());
    painter.setPen(m_palette.secondaryInk);
    // QRect::bottom() is the last row inside: top 40 and height 20 give 59, so + 1 makes the end
    // exclusive at 60. Drawing just the lines in the exposed area keeps a long list cheap to
    // repaint.
    const auto [first, last] = m_layout.linesIn(event->rect().top(), event->rect().bottom() + 1);
    // Has to match the text width used for measuring, or lines would wrap differently from their
    // heights; at least 1 when the widget is narrower than both insets.
    const int textWidth = std::max(1, width() - 2 * ImportProblemListLayout::inset);
    for (std::size_t i = first; i < last; ++i) {
        painter.drawText(QRect(ImportProblemListLayout::inset, m_layout.top(i), textWidth, m_layout.height(i)),
                         Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(m_layout.lines()[i]));
    }
    m_lastPainted = last - first;
}

// ---- Banner ----

ImportResultBanner::ImportResultBanner(const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_warning(palette.warning) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(20);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, palette.hairline);
    rule->setPalette(rulePalette);
    auto* ruleRow = new QHBoxLayout();
    ruleRow->setContentsMargins(8, 0, 8, 0);
    ruleRow->addWidget(rule);
    column->addLayout(ruleRow);
    column->addSpacing(20);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("import-result-banner-title"));
    m_title->setFont(designFont(13));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("import-result-banner-detail"));
    m_detail->setFont(designFont(13));
    m_detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_detail->setWordWrap(true);
    // The gap above the detail is the label's own margin, so it vanishes when setFeedback hides
    // the label.
    m_detail->setContentsMargins(8, 8, 8, 0);
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, palette.secondaryInk);
    m_detail->setPalette(detailPalette);
    column->addWidget(m_detail);
    auto* listRow = new QVBoxLayout();
    listRow->setContentsMargins(8, 20, 8, 0);
    m_problems = new ImportProblemListView(palette, this);
    m_problems->setObjectName(QStringLiteral("import-result-banner-problems"));
    listRow->addWidget(m_problems);
    column->addLayout(listRow);
}

// Can be called again for new feedback: each call sets title, tone, detail and problems anew, so
// nothing of an earlier result remains.
void ImportResultBanner::setFeedback(const WorkspaceImportFeedback& feedback) {
    m_title->setText(QString::fromUtf8(importResultBannerTitle(feedback).data(),
                                       static_cast<int>(importResultBannerTitle(feedback).size())));
    QPalette titlePalette = m_title->palette();
    // Success and danger have fixed colours; the warning colour comes from the palette given to
    // the constructor, which kept it in m_warning for this.
    switch (importResultBannerTitleTone(feedback)) {
    case ImportResultBannerTone::success: titlePalette.setColor(QPalette::WindowText, designQColor(kImportResultSuccessColor)); break;
    case ImportResultBannerTone::warning: titlePalette.setColor(QPalette::WindowText, m_warning); break;
    case ImportResultBannerTone::danger: titlePalette.setColor(QPalette::WindowText, designQColor(kImportResultDangerColor)); break;
    }
    m_title->setPalette(titlePalette);
    m_detail->setVisible(feedback.detail.has_value());
    m_detail->setText(feedback.detail ? QString::fromStdString(*feedback.detail) : QString());
    m_problems->setVisible(!feedback.problemMessages.empty());
    m_problems->setLines(feedback.problemMessages);
}

// ---- Text buttons ----

WorkbookImportTextButton::WorkbookImportTextButton(Look look, const QString& text, const WorkbookImportPalette& palette,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_palette(palette) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Each look sets its font and height here; sizeHint and paintEvent switch over the same looks,
    // so a new one needs a case in all three.
    switch (look) {
    case Look::sampleLink:
        setFont(designFont(12));
        setFixedHeight(18);
        break;
    case Look::replace:
        setFont(designFont(14));
        setMinimumHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    }
}

QSize WorkbookImportTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    switch (m_look) {
    // 4 is the gap and 14 the symbol's width, as paintEvent draws them: a text 84 wide gives 102.
    case Look::sampleLink: return {metrics.horizontalAdvance(text()) + 4 + 14, 18};
    case Look::replace: return {metrics.horizontalAdvance(text()), 34};
    }
    return {};
}

void WorkbookImportTextButton::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    update();
    if (onHoverChanged) onHoverChanged(hovered);
}

void WorkbookImportTextButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void WorkbookImportTextButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void WorkbookImportTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double opacity = isEnabled() ? 1.0 : kImportControlDisabledOpacity;
    // isDown counts too, so a press with the space key highlights the link without the pointer
    // over it.
    const bool hot = isEnabled() && (m_hovered || isDown());
    painter.setFont(font());
    switch (m_look) {
    case Look::sampleLink: {
        if (isDown()) opacity *= 0.82;
        painter.setOpacity(opacity);
        const QColor ink = hot ? designQColor("#F6A623") : m_palette.accent;
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        painter.setPen(ink);
        painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintFormalWorkbenchSymbol(painter, QRectF(textWidth + 4, 0, 14, height()), "questionmark.circle", 12, false, ink);
        break;
    }
    case Look::replace: {
        painter.setOpacity(opacity);
        // A copy is underlined for drawing, so font() and the width in sizeHint stay as they are.
        QFont underlined = font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(m_palette.titleInk);
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    }
    }
}

// ---- Sample help block ----

namespace {

// A sample of a filled-in name workbook: one name per row in the first column, drawn at 316 : 409.
class RuleFileSamplePicture : public QWidget {
public:
    explicit RuleFileSamplePicture(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMaximumWidth(316);
    }
    bool hasHeightForWidth() const override { return true; }
    // Multiplying first keeps the ratio in whole numbers: 158 gives 64622 / 316 = 204. Dividing
    // first would give 0 for widths below 316.
    int heightForWidth(int width) const override { return width * 409 / 316; }
    QSize sizeHint() const override { return {316, 409}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), designQColor("#FFFFFF"));
        const int rows = 12;
        // One header row and 12 name rows share the height: 13 rows of about 31.5 pixels at 409.
        const double rowHeight = height() / static_cast<double>(rows + 1);
        const double columnWidth = width() / 3.0;
        painter.setPen(designQColor("#DCDFE6"));
        for (int r = 0; r <= rows + 1; ++r) painter.drawLine(QPointF(0, r * rowHeight), QPointF(width(), r * rowHeight));
        for (int c = 0; c <= 3; ++c) painter.drawLine(QPointF(c * columnWidth, 0), QPointF(c * columnWidth, height()));
        // The font scales with the rows, 0.45 * 31.5 being about 14, but does not go below 9.
        painter.setFont(designFont(std::max(9.0, rowHeight * 0.45)));
        painter.setPen(designQColor("#25262C"));
        static const char* const header[] = {"A", "B", "C"};
        for (int c = 0; c < 3; ++c) {
            painter.drawText(QRectF(c * columnWidth, 0, columnWidth, rowHeight), Qt::AlignCenter, QLatin1String(header[c]));
        }
        for (int r = 1; r <= rows; ++r) {
            painter.drawText(QRectF(6, r * rowHeight, columnWidth - 6, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                             QStringLiteral("名称%1").arg(r));
        }
    }
};

} // namespace

FileNameSampleHelpBlock::FileNameSampleHelpBlock(bool presented, const QString& sampleIdentifier,
                                                 const QString& sampleHint, const WorkbookImportPalette& palette,
                                                 QWidget* parent)
    : QWidget(parent), m_presented(presented) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("导入文件名"), this);
    title->setFont(boldFont(14));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, palette.titleInk);
    title->setPalette(titlePalette);
    row->addWidget(title);
    m_link = new WorkbookImportTextButton(WorkbookImportTextButton::Look::sampleLink, QStringLiteral("文件名填写示例"),
                                          palette, this);
    m_link->setAccessibleName(QStringLiteral("文件名填写示例"));
    row->addWidget(m_link);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(8);
    auto* limit = new QLabel(QStringLiteral("最多导入 10,000 行名称，超出部分将忽略。"), this);
    limit->setFont(designFont(12));
    limit->setWordWrap(true);
    QPalette limitPalette = limit->palette();
    limitPalette.setColor(QPalette::WindowText, palette.secondaryInk);
    limit->setPalette(limitPalette);
    column->addWidget(limit);
    // Wraps the picture so that hiding this one widget also removes the margins around it.
    m_sample = new QWidget(this);
    m_sample->setObjectName(sampleIdentifier);
    m_sample->setAccessibleName(QStringLiteral("文件名填写示例"));
    m_sample->setAccessibleDescription(sampleHint);
    auto* sampleColumn = new QVBoxLayout(m_sample);
    sampleColumn->setContentsMargins(16, 4, 24, 0);
    m_preview = new RuleFileSamplePicture(m_sample);
    m_preview->setObjectName(QStringLiteral("rule-import-file-name-sample-preview"));
    sampleColumn->addWidget(m_preview, 0, Qt::AlignLeft);
    column->addWidget(m_sample);
    column->addStretch(1);
    // The state changes and refresh runs before the listener is told, so it finds the block
    // already in its new state.
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        m_presented = !m_presented;
        refresh();
        if (onPresentedChanged) onPresentedChanged(m_presented);
    });
    refresh();
}

// Does not call onPresentedChanged, which is kept for the user's clicks, so a caller passing its
// own state in gets no echo.
void FileNameSampleHelpBlock::setPresented(bool presented) {
    if (presented == m_presented) return;
    m_presented = presented;
    refresh();
}

// Brings the sample's visibility and the link's accessible texts in line with m_presented; it has
// to run after each change of that flag. The constructor calls it last, because it needs m_sample
// and m_link to exist.
void FileNameSampleHelpBlock::refresh() {
    m_sample->setVisible(m_presented);
    m_link->setAccessibleDescription(QStringLiteral("点击") + (m_presented ? QStringLiteral("收起") : QStringLiteral("展开")) +
                                     QStringLiteral("导入 Excel 文件名的填写示例"));
    // The link's state as its value: read by assistive tools through the accessible description's owner.
    m_link->setProperty("accessibleValue", m_presented ? QStringLiteral("已展开") : QStringLiteral("已收起"));
}

// ---- Follow-up ----

ExcelImportFollowUp::ExcelImportFollowUp(const QString& displayedPath, std::function<void()> revealAction,
                                         std::function<void()> replaceAction,
                                         const std::optional<WorkspaceImportFeedback>& feedback,
                                         const QString& feedbackIdentifier, const WorkbookImportPalette& palette,
                                         QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_location = new QWidget(this);
    m_location->setAccessibleName(QStringLiteral("导入表格路径"));
    m_location->setAccessibleDescription(QStringLiteral("点击路径选择文件，点击文件夹图标打开所在位置"));
    auto* row = new QHBoxLayout(m_location);
    row->setContentsMargins(6, 20, 6, 0);
    row->setSpacing(8);
    // The closures copy the actions, since the parameters are gone when a click comes.
    m_path = new FormalWorkbenchPathButton(displayedPath, false, Qt::ElideRight, palette.secondaryInk,
                                           [replaceAction] {
                                               // An empty action is allowed and makes the click do
                                               // nothing; calling it untested would throw
                                               // std::bad_function_call.
                                               if (replaceAction) replaceAction();
                                           },
                                           m_location);
    m_path->setAccessibleName(QStringLiteral("选择导入表格"));
    m_folder = new FormalWorkbenchIconButton("folder",
                                             [revealAction] {
                                                 if (revealAction) revealAction();
                                             },
                                             m_location);
    m_folder->setAccessibleName(QStringLiteral("打开导入表格所在位置"));
    // The stretch gives the path the spare width, so the folder icon stays at the right end of the
    // row.
    row->addWidget(m_path, 1);
    row->addWidget(m_folder);
    column->addWidget(m_location);
    column->addSpacing(20);
    m_replace = new WorkbookImportTextButton(WorkbookImportTextButton::Look::replace, QStringLiteral("替换表格"), palette, this);
    m_replace->setAccessibleName(QStringLiteral("替换表格"));
    m_replace->setAccessibleDescription(QStringLiteral("重新选择 Excel 表格"));
    column->addWidget(m_replace);
    // The banner exists only if feedback was given at construction; otherwise m_banner keeps its
    // initial value.
    if (feedback) {
        m_banner = new ImportResultBanner(palette, this);
        m_banner->setObjectName(feedbackIdentifier);
        m_banner->setFeedback(*feedback);
        column->addWidget(m_banner);
    }
    column->addStretch(1);
    // Runs the same action as the path button, so both ways of picking a new workbook behave
    // alike.
    connect(m_replace, &QAbstractButton::clicked, this, [replaceAction] {
        if (replaceAction) replaceAction();
    });
}

} // namespace LQBatchRename
