#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QFocusEvent;

namespace LQBatchRename {

class WorkspaceClipboard;

// A name the user may select and copy but not edit, shown outside the task table (the table's
// cells keep the same behaviour through `WorkspaceTableNameSelection`). The name is wrapped at any
// character by the shared character wrap, limited to `lineLimit` lines and clipped, never elided.
// The first click selects the whole name and takes the focus; a click while it is selected clears
// the selection and gives the focus up. Ctrl+C copies the source name, without the separators the
// wrap inserts; Ctrl+A selects it all. Its height follows its width (at least 18 px) and it never
// grows taller than its text.
class WorkspaceReadOnlySelectableName : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 18;
    static constexpr int kFontPixelSize = 14;

    explicit WorkspaceReadOnlySelectableName(QWidget* parent = nullptr);
    WorkspaceReadOnlySelectableName(const QString& text, const QColor& ink, std::optional<int> lineLimit,
                                    QWidget* parent = nullptr);
    ~WorkspaceReadOnlySelectableName() override;

    // The clipboard copies go to; the system clipboard when none is set.
    void setClipboard(WorkspaceClipboard* clipboard);

    // The source name (unwrapped). A changed text clears the selection.
    void setText(const QString& text);
    const QString& text() const { return m_sourceText; }
    void setInk(const QColor& ink);
    const QColor& ink() const { return m_ink; }
    void setLineLimit(std::optional<int> lineLimit);
    std::optional<int> lineLimit() const { return m_lineLimit; }

    // The text as drawn: the source with U+2028 between the wrapped lines.
    const QString& displayedText() const { return m_displayedText; }

    bool isWholeNameSelected() const { return m_selected; }
    void selectAll();
    // Collapses the selection; true when something was selected.
    bool clearSelection();
    // Puts the source name on the clipboard while the whole name is selected; true when it did.
    bool copy();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applySourceText(std::optional<double> width);
    int measuredHeight(int width) const;

    WorkspaceClipboard* m_clipboard = nullptr;
    QString m_sourceText;
    QString m_displayedText;
    QColor m_ink;
    std::optional<int> m_lineLimit;
    bool m_selected = false;

    // The wrap last applied: redone only when the source, the limit or the stable width (to
    // within 0.5 px) changes.
    double m_lastStableLayoutWidth = 0;
    QString m_lastWrappedSource;
    std::optional<int> m_lastWrappedLimit;
    bool m_hasWrapped = false;
};

// The tint behind a selected read-only name, in this widget and in the task table's cells: the
// theme's accent at 30 % opacity.
QColor workspaceNameSelectionFill(const QWidget* widget);

// Whether losing the focus ends a name's selection: the focus moving on inside the window does; a
// popup or another window taking it leaves the selection for when the window comes back.
bool workspaceNameSelectionEndsOnFocusOut(const QFocusEvent& event);

} // namespace LQBatchRename
