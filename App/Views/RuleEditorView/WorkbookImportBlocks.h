#pragma once

#include "App/Views/RuleEditorView/ImportProblemListLayout.h"
#include "App/Workspace/WorkspaceImportFeedback.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace LQBatchRename {

class FormalWorkbenchIconButton;
class FormalWorkbenchPathButton;
class WorkspaceFileManagerRevealing;
struct DesignTheme;
struct RuleEditorPalette;

// Shows the file at `path` in the file manager, selected in its folder (the file is never opened).
// Nothing for an empty path; the path is taken as given.
void revealWorkbookInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path);
// The same for a path typed or stored with stray white space: trimmed first; nothing when nothing
// is left or nothing exists at the trimmed path.
void revealPathInFileManager(WorkspaceFileManagerRevealing& fileManager, const std::string& path);

// The colours the import blocks draw with.
struct WorkbookImportPalette {
    QColor accent{0x72, 0x89, 0xFE};
    QColor titleInk{0x25, 0x26, 0x2C};
    QColor fieldFill{0xF6, 0xF6, 0xF7};
    QColor hairline{0xE6, 0xE7, 0xE8};
    QColor secondaryInk{0x6C, 0x6F, 0x76};
    QColor warning{0xF5, 0x9E, 0x0B};
};

// The import blocks' colours in the editor: its palette's title ink, field fill and hairline, and
// the theme's accent and warning.
WorkbookImportPalette workbookImportPalette(const RuleEditorPalette& palette, const DesignTheme& theme);

// Buttons of the import screens are drawn at this opacity while disabled (a batch or an import runs).
inline constexpr double kImportControlDisabledOpacity = 0.52;

// The reading notice ("正在读取表格…", kWorkbookReadingMessage) in the secondary ink, centred under
// the import's controls; hidden until the import shows it while its workbook is read.
QLabel* makeWorkbookReadingNotice(const WorkbookImportPalette& palette, const QString& objectName,
                                  QWidget* parent = nullptr);

// "点击导入 Excel 表格": the large button shown while no workbook is imported; 34 high, the whole
// rectangle clickable, the accent at 10 % (16 % while hovered) inside an outline at 20 % (42 %).
class ExcelImportPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExcelImportPrimaryButton(const WorkbookImportPalette& palette, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovered() const { return m_hovered; }
    // Runs with the new hover state when the pointer enters or leaves (the editor keeps the flag).
    std::function<void(bool)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    WorkbookImportPalette m_palette;
    bool m_hovered = false;
};

// The problem lines of an import, painted by one widget: the heights are measured once per width
// (ImportProblemListLayout) and only the lines in view are drawn, whatever their number.
class ImportProblemListView : public QWidget {
    Q_OBJECT
public:
    explicit ImportProblemListView(const WorkbookImportPalette& palette, QWidget* parent = nullptr);
    void setLines(std::vector<std::string> lines);
    const ImportProblemListLayout& layoutOfLines() const { return m_layout; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // How many lines the last paint drew.
    std::size_t lastPaintedLineCount() const { return m_lastPainted; }
    // How many lines the last measuring (of every line, at a new width) wrapped with the font:
    // lines that differ only in their digits wrap alike where the font's digits are equally wide,
    // and one of them is measured.
    std::size_t wrappedMeasureCount() const { return m_wrappedMeasures; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void prepare(int width) const;

    WorkbookImportPalette m_palette;
    mutable ImportProblemListLayout m_layout;
    std::size_t m_lastPainted = 0;
    mutable std::size_t m_wrappedMeasures = 0;
    std::vector<std::size_t> m_shapeOfLine; // each line's shape
    std::vector<std::size_t> m_shapeLines;  // the first line of each shape
};

// The outcome banner of an import: a hairline, the title in its colour, the detail when there is
// one, and the problem list when there are problems.
class ImportResultBanner : public QWidget {
    Q_OBJECT
public:
    explicit ImportResultBanner(const WorkbookImportPalette& palette, QWidget* parent = nullptr);
    void setFeedback(const WorkspaceImportFeedback& feedback);
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    ImportProblemListView* problemList() const { return m_problems; }

private:
    QColor m_warning;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    ImportProblemListView* m_problems = nullptr;
};

// A text button of the import screens: a link ("文件名填写示例" with its symbol) or the underlined
// "替换表格".
class WorkbookImportTextButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { sampleLink, replace };
    WorkbookImportTextButton(Look look, const QString& text, const WorkbookImportPalette& palette,
                             QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovered() const { return m_hovered; }
    // Runs with the new hover state when the pointer enters or leaves (the editor keeps the flag).
    std::function<void(bool)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    Look m_look;
    WorkbookImportPalette m_palette;
    bool m_hovered = false;
};

// "导入文件名" with the sample link, the row-limit line, and the sample picture while unfolded. The
// unfolded state belongs to the editor: it is given, and each click reports the new one.
class FileNameSampleHelpBlock : public QWidget {
    Q_OBJECT
public:
    FileNameSampleHelpBlock(bool presented, const QString& sampleIdentifier, const QString& sampleHint,
                            const WorkbookImportPalette& palette, QWidget* parent = nullptr);
    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    WorkbookImportTextButton* sampleLink() const { return m_link; }
    QWidget* samplePreview() const { return m_preview; }
    // Runs with the new state after each click on the link.
    std::function<void(bool)> onPresentedChanged;

private:
    void refresh();

    bool m_presented = false;
    WorkbookImportTextButton* m_link = nullptr;
    QWidget* m_sample = nullptr;
    QWidget* m_preview = nullptr;
};

// After an import: the imported workbook's path (a click chooses another) with its folder button,
// "替换表格", and the banner of the last import when there is one.
class ExcelImportFollowUp : public QWidget {
    Q_OBJECT
public:
    ExcelImportFollowUp(const QString& displayedPath, std::function<void()> revealAction,
                        std::function<void()> replaceAction, const std::optional<WorkspaceImportFeedback>& feedback,
                        const QString& feedbackIdentifier, const WorkbookImportPalette& palette,
                        QWidget* parent = nullptr);
    FormalWorkbenchPathButton* pathButton() const { return m_path; }
    FormalWorkbenchIconButton* folderButton() const { return m_folder; }
    WorkbookImportTextButton* replaceButton() const { return m_replace; }
    QWidget* locationRow() const { return m_location; }
    ImportResultBanner* banner() const { return m_banner; }

private:
    QWidget* m_location = nullptr;
    FormalWorkbenchPathButton* m_path = nullptr;
    FormalWorkbenchIconButton* m_folder = nullptr;
    WorkbookImportTextButton* m_replace = nullptr;
    ImportResultBanner* m_banner = nullptr;
};

} // namespace LQBatchRename
