#pragma once

#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogRules.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace LQBatchRename {

class WorkspaceCreationResultPresentation;
class WorkspaceExtractionResultPresentation;

// A hover flag kept by the dialog that draws it: read for the colour, written on hover.
struct WorkspaceHoverBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// The small round close button of every result dialog: a 16-point circle ("#FF615C", "#F1534F"
// under the pointer) with a white cross, in a 22 × 22 square that is all hit area. Its hover flag
// belongs to the dialog and reaches it through `isHovered`.
class WorkspaceCreationCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceCreationCloseButton(std::function<void()> action, WorkspaceHoverBinding isHovered,
                                 const QString& identifier, const QString& accessibilityHint, QWidget* parent = nullptr);

    bool isHovered() const;
    QColor circleColor() const;
    QSize sizeHint() const override { return {kWorkspaceResultCloseSide, kWorkspaceResultCloseSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WorkspaceHoverBinding m_isHovered;
};

// A text button of the result dialogs drawn in one of the three looks (see workspaceResultButtonLook):
// fixed to its style's frame, a rounded fill of radius 8, shrunk to 0.98 while pressed. Pressing and
// releasing move fill and scale over 80 ms with an ease-out curve (at once when the user wants
// reduced motion). Its hover flag, when it has one, belongs to the dialog; a disabled button never
// reports hover and shows no pointing hand.
class WorkspaceResultActionButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceResultActionButton(WorkspaceResultButtonStyle style, const QString& title, WorkspaceHoverBinding isHovered,
                                QWidget* parent = nullptr);

    WorkspaceResultButtonStyle buttonStyle() const { return m_style; }
    bool isHovered() const;
    WorkspaceResultButtonLook look() const;
    QSize sizeHint() const override;
    // How far the press transition has come: 0 released, 1 pressed.
    double pressAmount() const { return m_pressAmount; }
    QVariantAnimation* pressTransition() const { return m_pressTransition; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void movePressTo(double amount);

    WorkspaceResultButtonStyle m_style;
    WorkspaceHoverBinding m_isHovered;
    bool m_pointerInside = false;
    double m_pressAmount = 0;
    QVariantAnimation* m_pressTransition = nullptr;
};

// The shell of every result dialog: a 340 × 266 card with rounded corners (radius 10) and a soft
// shadow; the 174-high band "#F7F7F8" shows the title graphic (74 × 18) over the illustration,
// 8 apart and centred, with the close button at its top-leading corner; the 92-high white band
// below centres the dialog's texts and buttons. The card is one accessible element named after the
// outcome. Buttons only call the closures they are given: the caller removes the card.
class WorkspaceResultCard : public QWidget {
    Q_OBJECT
public:
    WorkspaceResultDialogKind kind() const { return m_kind; }
    const WorkspaceResultDialogFace& face() const { return m_face; }
    WorkspaceCreationCloseButton* closeButton() const { return m_close; }
    bool isCloseButtonHovered() const { return m_closeHovered; }
    // The band under the pictures (340 × 92).
    QWidget* actionBand() const { return m_actionBand; }
    QSize sizeHint() const override { return {kWorkspaceResultCardWidth, kWorkspaceResultCardHeight}; }

protected:
    WorkspaceResultCard(WorkspaceResultDialogKind kind, std::function<void()> onDismiss, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

    // The action band's column, its items centred, spaced by the face's spacing.
    QVBoxLayout* actionColumn() const { return m_actionColumn; }
    // A centred text line of the action band, stretched to its width; `maximumLines` 0 lets it wrap freely.
    QLabel* addTextLine(const std::string& text, const char* identifier, double pixelSize, std::string_view hex,
                        int maximumLines);
    // A button of the action band wired to `action`; `hover` may be empty (not tracked).
    WorkspaceResultActionButton* makeButton(WorkspaceResultButtonStyle style, const char* title, const char* hint,
                                            const char* identifier, WorkspaceHoverBinding hover,
                                            std::function<void()> action);
    // The two buttons "取消" (calls `onCancel`) and "联系客服", 20 apart, in one centred row.
    void addCancelAndContact(const char* cancelHint, const char* cancelIdentifier, const char* contactHint,
                             const char* contactIdentifier, std::function<void()> onCancel,
                             std::function<void()> onContact, bool& contactHovered,
                             WorkspaceResultActionButton*& cancel, WorkspaceResultActionButton*& contact);

private:
    WorkspaceResultDialogKind m_kind;
    WorkspaceResultDialogFace m_face;
    WorkspaceCreationCloseButton* m_close = nullptr;
    QWidget* m_actionBand = nullptr;
    QVBoxLayout* m_actionColumn = nullptr;
    bool m_closeHovered = false;
};

// After a creation that succeeded (maybe partly): "前往导出文件夹", with the counts line above it
// when `mixedResultSummary` is present and not empty.
class WorkspaceCreationSuccessDialog : public WorkspaceResultCard {
    Q_OBJECT
public:
    WorkspaceCreationSuccessDialog(std::optional<std::string> mixedResultSummary, std::function<void()> onOpenExportFolder,
                                   std::function<void()> onDismiss, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return m_summary; }
    WorkspaceResultActionButton* openFolderButton() const { return m_openFolder; }
    bool isButtonHovered() const { return m_buttonHovered; }

private:
    QLabel* m_summary = nullptr;
    WorkspaceResultActionButton* m_openFolder = nullptr;
    bool m_buttonHovered = false;
};

// After a creation that failed: the reason (when present and not empty) over "取消" and "联系客服".
class WorkspaceCreationFailureDialog : public WorkspaceResultCard {
    Q_OBJECT
public:
    WorkspaceCreationFailureDialog(std::optional<std::string> failureReason,
                                   std::function<void()> onContactCustomerService, std::function<void()> onDismiss,
                                   QWidget* parent = nullptr);

    QLabel* reasonLabel() const { return m_reason; }
    WorkspaceResultActionButton* cancelButton() const { return m_cancel; }
    WorkspaceResultActionButton* contactButton() const { return m_contact; }
    bool isContactHovered() const { return m_contactHovered; }

private:
    QLabel* m_reason = nullptr;
    WorkspaceResultActionButton* m_cancel = nullptr;
    WorkspaceResultActionButton* m_contact = nullptr;
    bool m_contactHovered = false;
};

// After an extraction whose document is ready: "前往导出文件夹".
class WorkspaceExtractionSuccessDialog : public WorkspaceResultCard {
    Q_OBJECT
public:
    WorkspaceExtractionSuccessDialog(std::function<void()> onOpenExportFolder, std::function<void()> onDismiss,
                                     QWidget* parent = nullptr);

    WorkspaceResultActionButton* openFolderButton() const { return m_openFolder; }
    bool isButtonHovered() const { return m_buttonHovered; }

private:
    WorkspaceResultActionButton* m_openFolder = nullptr;
    bool m_buttonHovered = false;
};

// After an extraction that did not complete: the reason (at most two lines) over "取消" and "联系客服".
class WorkspaceExtractionFailureDialog : public WorkspaceResultCard {
    Q_OBJECT
public:
    WorkspaceExtractionFailureDialog(std::optional<std::string> reason, std::function<void()> onContactCustomerService,
                                     std::function<void()> onDismiss, QWidget* parent = nullptr);

    QLabel* reasonLabel() const { return m_reason; }
    WorkspaceResultActionButton* cancelButton() const { return m_cancel; }
    WorkspaceResultActionButton* contactButton() const { return m_contact; }
    bool isContactHovered() const { return m_contactHovered; }

private:
    QLabel* m_reason = nullptr;
    WorkspaceResultActionButton* m_cancel = nullptr;
    WorkspaceResultActionButton* m_contact = nullptr;
    bool m_contactHovered = false;
};

// After an extraction of which some items were done: the counts, the reason (when present and not
// empty) and "前往导出文件夹", which is usable only when the folder is known.
class WorkspaceExtractionPartialDialog : public WorkspaceResultCard {
    Q_OBJECT
public:
    WorkspaceExtractionPartialDialog(std::int64_t successCount, std::int64_t failureCount, std::int64_t notStartedCount,
                                     std::optional<std::string> failureReason,
                                     std::optional<std::string> outputDirectoryURL,
                                     std::function<void()> onOpenExportFolder, std::function<void()> onDismiss,
                                     QWidget* parent = nullptr);

    bool canOpenExportFolder() const { return m_canOpenExportFolder; }
    const std::string& summaryText() const { return m_summaryText; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* reasonLabel() const { return m_reason; }
    WorkspaceResultActionButton* openFolderButton() const { return m_openFolder; }
    bool isButtonHovered() const { return m_buttonHovered; }

private:
    bool m_canOpenExportFolder;
    std::string m_summaryText;
    QLabel* m_summary = nullptr;
    QLabel* m_reason = nullptr;
    WorkspaceResultActionButton* m_openFolder = nullptr;
    bool m_buttonHovered = false;
};

// What the buttons of a result dialog do; the caller clears its result in them, which removes the card.
struct WorkspaceResultDialogActions {
    std::function<void()> onOpenExportFolder;
    std::function<void()> onContactCustomerService;
    std::function<void()> onDismiss;
};

// The creation dialog for `result`: the failure dialog with its reason for the kind failure,
// otherwise the success dialog with its mixed-result summary.
WorkspaceResultCard* makeWorkspaceCreationResultDialog(const WorkspaceCreationResultPresentation& result,
                                                       WorkspaceResultDialogActions actions, QWidget* parent);
// The extraction dialog for `result`: success, partial (counts, reason and the folder as a
// directory URL when the result names one) or failure (its reason).
WorkspaceResultCard* makeWorkspaceExtractionResultDialog(const WorkspaceExtractionResultPresentation& result,
                                                         WorkspaceResultDialogActions actions, QWidget* parent);

} // namespace LQBatchRename
