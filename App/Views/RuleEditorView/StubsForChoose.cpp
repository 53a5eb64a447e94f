// Stand-ins for the workbook import blocks until their own sources land; replaced then.

#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace LQBatchRename {

ExcelImportPrimaryButton::ExcelImportPrimaryButton(const WorkbookImportPalette& palette, QWidget* parent)
    : QAbstractButton(parent), m_palette(palette) {
    setText(QStringLiteral("点击导入 Excel 表格"));
}
QSize ExcelImportPrimaryButton::sizeHint() const { return {200, 34}; }
void ExcelImportPrimaryButton::paintEvent(QPaintEvent*) {}
void ExcelImportPrimaryButton::enterEvent(QEnterEvent*) { setHovered(true); }
void ExcelImportPrimaryButton::leaveEvent(QEvent*) { setHovered(false); }
// No comparison with the old state here: each call reaches onHoverChanged, even when the state
// stays the same.
void ExcelImportPrimaryButton::setHovered(bool hovered) {
    m_hovered = hovered;
    if (onHoverChanged) onHoverChanged(hovered);
}

ImportProblemListView::ImportProblemListView(const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_palette(palette) {}
// Height 0 at any width, like the empty size hint, so the list asks its layout for no room.
int ImportProblemListView::heightForWidth(int) const { return 0; }
QSize ImportProblemListView::sizeHint() const { return {0, 0}; }
void ImportProblemListView::paintEvent(QPaintEvent*) {}
void ImportProblemListView::resizeEvent(QResizeEvent*) {}

// Two labels in a column, empty until setFeedback fills them.
ImportResultBanner::ImportResultBanner(const WorkbookImportPalette&, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_detail = new QLabel(this);
    column->addWidget(m_title);
    column->addWidget(m_detail);
}
// Fills both labels anew; a missing detail becomes an empty string, so text from an earlier
// feedback does not stay. The feedback's problem messages are not shown here.
void ImportResultBanner::setFeedback(const WorkspaceImportFeedback& feedback) {
    m_title->setText(QString::fromStdString(feedback.message));
    m_detail->setText(QString::fromStdString(feedback.detail.value_or(std::string())));
}

WorkbookImportTextButton::WorkbookImportTextButton(Look look, const QString& text, const WorkbookImportPalette& palette,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_palette(palette) {
    setText(text);
}
QSize WorkbookImportTextButton::sizeHint() const { return {80, 24}; }
void WorkbookImportTextButton::paintEvent(QPaintEvent*) {}
void WorkbookImportTextButton::enterEvent(QEnterEvent*) { setHovered(true); }
void WorkbookImportTextButton::leaveEvent(QEvent*) { setHovered(false); }
void WorkbookImportTextButton::setHovered(bool hovered) {
    m_hovered = hovered;
    if (onHoverChanged) onHoverChanged(hovered);
}

// Builds a link with a preview below it that the link shows and hides. The third argument has no
// name and is not used.
FileNameSampleHelpBlock::FileNameSampleHelpBlock(bool presented, const QString& sampleIdentifier, const QString&,
                                                 const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_presented(presented) {
    auto* column = new QVBoxLayout(this);
    m_link = new WorkbookImportTextButton(WorkbookImportTextButton::Look::sampleLink, QStringLiteral("文件名填写示例"),
                                          palette, this);
    column->addWidget(m_link);
    m_preview = new QWidget(this);
    m_preview->setObjectName(sampleIdentifier);
    // The starting state is applied directly, so onPresentedChanged is not called for it.
    m_preview->setVisible(presented);
    column->addWidget(m_preview);
    // The state is flipped before the listener is told, so m_presented and the preview already
    // agree when onPresentedChanged runs. The test allows for having no listener.
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        setPresented(!m_presented);
        if (onPresentedChanged) onPresentedChanged(m_presented);
    });
}
// Sets state and visibility without calling onPresentedChanged, so a caller that mirrors its own
// state here gets no echo.
void FileNameSampleHelpBlock::setPresented(bool presented) {
    m_presented = presented;
    m_preview->setVisible(presented);
}

// Lays out the path and folder buttons in one row, the replace button below and, when there is
// feedback, a banner at the end.
ExcelImportFollowUp::ExcelImportFollowUp(const QString& displayedPath, std::function<void()> revealAction,
                                         std::function<void()> replaceAction,
                                         const std::optional<WorkspaceImportFeedback>& feedback,
                                         const QString& feedbackIdentifier, const WorkbookImportPalette& palette,
                                         QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    m_location = new QWidget(this);
    auto* row = new QHBoxLayout(m_location);
    m_path = new WorkbookImportTextButton(WorkbookImportTextButton::Look::path, displayedPath, palette, m_location);
    m_folder = new WorkbookImportTextButton(WorkbookImportTextButton::Look::folderIcon, {}, palette, m_location);
    row->addWidget(m_path);
    row->addWidget(m_folder);
    column->addWidget(m_location);
    m_replace = new WorkbookImportTextButton(WorkbookImportTextButton::Look::replace, QStringLiteral("替换表格"), palette,
                                             this);
    column->addWidget(m_replace);
    // Each connection holds its own copy of the action, since the parameters are gone by the time
    // of a click. The path and replace buttons run the same action. The actions must not be empty:
    // calling an empty std::function throws std::bad_function_call.
    connect(m_path, &QAbstractButton::clicked, this, [replaceAction] { replaceAction(); });
    connect(m_folder, &QAbstractButton::clicked, this, [revealAction] { revealAction(); });
    connect(m_replace, &QAbstractButton::clicked, this, [replaceAction] { replaceAction(); });
    // Without feedback no banner is created, and m_banner keeps its initial value.
    if (feedback) {
        m_banner = new ImportResultBanner(palette, this);
        m_banner->setObjectName(feedbackIdentifier);
        m_banner->setFeedback(*feedback);
        column->addWidget(m_banner);
    }
}

} // namespace LQBatchRename

// The header of these stand-ins has no source of its own yet: its meta-objects come from here.
#include "moc_WorkbookImportBlocks.cpp"
