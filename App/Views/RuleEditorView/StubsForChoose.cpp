// Stand-ins for the workbook import flow, its blocks and texts, so that the creation page builds
// and runs on its own: an import opens the workbook panel and ends when the panel answers.

#include "App/Views/RuleEditorView/CreationTemplateChoosing.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "DesignSystem/Core/DesignTheme.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace LQBatchRename {

RuleEditorFileChoice workbookImportFileChoice(WorkbookNameImportTarget target) {
    const bool creation = target == WorkbookNameImportTarget::creationNames;
    return {creation ? "导入文件夹名称" : "导入文件名表格", "导入",
            creation ? "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；Numbers 表格请先导出为 Excel 格式。"
                     : "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；首个使用列将按行映射到当前列表。",
            {"*.xlsx", "*.xlsm", "*.xltx", "*.xltm", "*.xls"}};
}

RuleEditorFileChoice creationTemplateFileChoice(CreationOutputKindV1 kind) {
    std::vector<std::string> globs;
    switch (kind) {
    case CreationOutputKindV1::wordDocument: globs = {"*.docx", "*.doc"}; break;
    case CreationOutputKindV1::excelWorkbook: globs = {"*.xlsx", "*.xls"}; break;
    case CreationOutputKindV1::powerPointPresentation: globs = {"*.pptx", "*.ppt"}; break;
    case CreationOutputKindV1::pdfDocument: globs = {"*.pdf"}; break;
    case CreationOutputKindV1::textFile: globs = {"*.txt"}; break;
    default: break;
    }
    return {"", "导入", "", globs};
}

void chooseCreationTemplate(RuleEditorFileChoosing& files, QWidget* window, MainWorkspaceViewModel& viewModel) {
    if (viewModel.isBusy()) return;
    const auto feature = viewModel.selectedFeature();
    const auto kind = viewModel.creationKind();
    QPointer<QWidget> guarded(window);
    files.chooseFile(window, creationTemplateFileChoice(kind),
                     [guarded, &viewModel, feature, kind](std::optional<std::string> path) {
                         if (!guarded || !path || viewModel.selectedFeature() != feature ||
                             viewModel.creationKind() != kind || viewModel.isBusy()) {
                             return;
                         }
                         viewModel.applyCreationTemplate(*path);
                     });
}

std::string_view importResultBannerTitle(const WorkspaceImportFeedback& feedback) {
    switch (feedback.kind) {
    case WorkspaceImportFeedbackKind::success:
    case WorkspaceImportFeedbackKind::partial: return "🎉导入完成";
    case WorkspaceImportFeedbackKind::empty: return "表格为空";
    default: return "🚫导入失败";
    }
}

void revealWorkbookInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path) {
    if (!path.empty()) fileManager.openFolder(QFileInfo(QString::fromStdString(path)).path().toStdString());
}

void revealPathInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path) {
    if (!path.empty() && QFileInfo::exists(QString::fromStdString(path))) revealWorkbookInFileManager(fileManager, path);
}

WorkbookImportPalette workbookImportPalette(const RuleEditorPalette& palette, const DesignTheme& theme) {
    WorkbookImportPalette result;
    result.accent = designQColor(theme.accent);
    result.titleInk = designQColor(palette.titleInk);
    result.fieldFill = designQColor(palette.fieldFill);
    result.hairline = designQColor(palette.hairline);
    return result;
}

namespace {
void paintTextButton(QAbstractButton& button, const QColor& fill, const QColor& ink) {
    QPainter painter(&button);
    painter.fillRect(button.rect(), fill);
    painter.setPen(ink);
    painter.drawText(button.rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, button.text());
}
} // namespace

ExcelImportPrimaryButton::ExcelImportPrimaryButton(const WorkbookImportPalette& palette, QWidget* parent)
    : QAbstractButton(parent), m_palette(palette) {
    setText(QStringLiteral("点击导入 Excel 表格"));
    setAccessibleName(text());
    setFixedHeight(34);
}
QSize ExcelImportPrimaryButton::sizeHint() const { return {200, 34}; }
void ExcelImportPrimaryButton::paintEvent(QPaintEvent*) {
    QColor fill = m_palette.accent;
    fill.setAlphaF(0.10f);
    paintTextButton(*this, fill, m_palette.titleInk);
}
void ExcelImportPrimaryButton::enterEvent(QEnterEvent*) { setHovered(true); }
void ExcelImportPrimaryButton::leaveEvent(QEvent*) { setHovered(false); }
void ExcelImportPrimaryButton::setHovered(bool hovered) {
    m_hovered = hovered;
    if (onHoverChanged) onHoverChanged(hovered);
}

ImportProblemListView::ImportProblemListView(const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_palette(palette) {}
void ImportProblemListView::setLines(std::vector<std::string>) {}
int ImportProblemListView::heightForWidth(int) const { return 0; }
QSize ImportProblemListView::sizeHint() const { return {0, 0}; }
void ImportProblemListView::paintEvent(QPaintEvent*) {}
void ImportProblemListView::resizeEvent(QResizeEvent*) {}

ImportResultBanner::ImportResultBanner(const WorkbookImportPalette& palette, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("import-result-banner-title"));
    m_detail = new QLabel;
    m_detail->setObjectName(QStringLiteral("import-result-banner-detail"));
    m_problems = new ImportProblemListView(palette);
    layout->addWidget(m_title);
    layout->addWidget(m_detail);
    layout->addWidget(m_problems);
}
void ImportResultBanner::setFeedback(const WorkspaceImportFeedback& feedback) {
    m_title->setText(QString::fromUtf8(importResultBannerTitle(feedback).data()));
    m_detail->setText(QString::fromStdString(feedback.detail.value_or(std::string())));
}

WorkbookImportTextButton::WorkbookImportTextButton(Look look, const QString& text, const WorkbookImportPalette& palette,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_palette(palette) {
    setText(text);
    setAccessibleName(text);
}
QSize WorkbookImportTextButton::sizeHint() const { return {m_look == Look::folderIcon ? 34 : 120, 34}; }
void WorkbookImportTextButton::paintEvent(QPaintEvent*) { paintTextButton(*this, m_palette.fieldFill, m_palette.titleInk); }
void WorkbookImportTextButton::enterEvent(QEnterEvent*) { setHovered(true); }
void WorkbookImportTextButton::leaveEvent(QEvent*) { setHovered(false); }
void WorkbookImportTextButton::setHovered(bool hovered) {
    m_hovered = hovered;
    if (onHoverChanged) onHoverChanged(hovered);
}

FileNameSampleHelpBlock::FileNameSampleHelpBlock(bool presented, const QString& sampleIdentifier, const QString&,
                                                 const WorkbookImportPalette& palette, QWidget* parent)
    : QWidget(parent), m_presented(presented) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 0);
    auto* title = new QHBoxLayout;
    title->addWidget(new QLabel(QStringLiteral("导入文件名")));
    m_link = new WorkbookImportTextButton(WorkbookImportTextButton::Look::sampleLink, QStringLiteral("文件名填写示例"), palette);
    title->addWidget(m_link);
    layout->addLayout(title);
    layout->addWidget(new QLabel(QStringLiteral("最多导入 10,000 行名称，超出部分将忽略。")));
    m_sample = new QWidget;
    m_sample->setObjectName(sampleIdentifier);
    m_preview = new QWidget(m_sample);
    m_preview->setObjectName(QStringLiteral("rule-import-file-name-sample-preview"));
    layout->addWidget(m_sample);
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        setPresented(!m_presented);
        if (onPresentedChanged) onPresentedChanged(m_presented);
    });
    refresh();
}
void FileNameSampleHelpBlock::setPresented(bool presented) {
    m_presented = presented;
    refresh();
}
void FileNameSampleHelpBlock::refresh() { m_sample->setVisible(m_presented); }

ExcelImportFollowUp::ExcelImportFollowUp(const QString& displayedPath, std::function<void()> revealAction,
                                         std::function<void()> replaceAction,
                                         const std::optional<WorkspaceImportFeedback>& feedback,
                                         const QString& feedbackIdentifier, const WorkbookImportPalette& palette,
                                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    m_location = new QWidget;
    auto* row = new QHBoxLayout(m_location);
    m_path = new WorkbookImportTextButton(WorkbookImportTextButton::Look::path, displayedPath, palette);
    m_folder = new WorkbookImportTextButton(WorkbookImportTextButton::Look::folderIcon, QString(), palette);
    row->addWidget(m_path, 1);
    row->addWidget(m_folder);
    layout->addWidget(m_location);
    m_replace = new WorkbookImportTextButton(WorkbookImportTextButton::Look::replace, QStringLiteral("替换表格"), palette);
    layout->addWidget(m_replace);
    connect(m_path, &QAbstractButton::clicked, this, replaceAction);
    connect(m_folder, &QAbstractButton::clicked, this, revealAction);
    connect(m_replace, &QAbstractButton::clicked, this, replaceAction);
    if (feedback) {
        m_banner = new ImportResultBanner(palette);
        m_banner->setObjectName(feedbackIdentifier);
        m_banner->setFeedback(*feedback);
        layout->addWidget(m_banner);
    }
}

struct WorkbookNameImport::Run {};

WorkbookNameImport::WorkbookNameImport(MainWorkspaceViewModel& viewModel, Ports ports, WorkbookNameImportTarget target)
    : m_viewModel(viewModel), m_ports(ports), m_target(target) {}

WorkbookNameImport::~WorkbookNameImport() { *m_alive = false; }

void WorkbookNameImport::start(QWidget* window) {
    if (m_running || m_viewModel.isBusy()) return;
    setRunning(true);
    auto alive = m_alive;
    m_ports.files.chooseFile(window, workbookImportFileChoice(m_target), [this, alive](std::optional<std::string>) {
        if (*alive) setRunning(false);
    });
}

bool WorkbookNameImport::controlsEnabled() const { return !m_running && !m_viewModel.isBusy(); }

void WorkbookNameImport::attachControl(QWidget* control) {
    m_controls.emplace_back(control);
    control->setEnabled(!m_running);
}

void WorkbookNameImport::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    for (const auto& control : m_controls) {
        if (control) control->setEnabled(!running);
    }
    if (onRunningChanged) onRunningChanged();
}

} // namespace LQBatchRename

#include "moc_WorkbookImportBlocks.cpp"
