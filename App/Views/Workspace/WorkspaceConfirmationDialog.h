#pragma once

#include "App/Workspace/WorkspaceFeature.h"

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QLabel;

namespace LQBatchRename {

// ---- Plain texts and colours of the two-button confirmation (no Qt) ----

enum class WorkspaceConfirmationButtonKind : std::uint8_t { cancel, confirm };

struct WorkspaceConfirmationTexts {
    std::string title;
    std::string message;
    std::string accessibilityIdentifier;
    std::string cancelAccessibilityIdentifier;
    std::string confirmAccessibilityIdentifier;
};

// "清空列表" asked before the task list is cleared.
WorkspaceConfirmationTexts workspaceClearListConfirmationTexts();
// The undo question for `feature`: the time-attribute row for attribute features, the naming row
// otherwise; the identifiers are the same for both.
WorkspaceConfirmationTexts workspaceUndoConfirmationTexts(WorkspaceFeature feature);

// Button fill as "#RRGGBB".
std::string_view workspaceConfirmationButtonBackgroundHex(WorkspaceConfirmationButtonKind kind, bool hovered);
std::string_view workspaceConfirmationButtonForegroundHex(WorkspaceConfirmationButtonKind kind);
std::string_view workspaceConfirmationButtonTitle(WorkspaceConfirmationButtonKind kind);

// ---- Qt views ----

// "取消" or "确定": 58 × 32, the title at 14 px on a rounded shape (radius 6) filled by kind and hover;
// the cancel button keeps a 1 px "#747579" outline.
class WorkspaceConfirmationActionButton : public QAbstractButton {
    Q_OBJECT
public:
    using Kind = WorkspaceConfirmationButtonKind;
    static constexpr int kWidth = 58;
    static constexpr int kHeight = 32;

    WorkspaceConfirmationActionButton(Kind kind, const QString& accessibilityIdentifier, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isHovered() const { return m_hovered; }
    QColor backgroundColor() const;
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind m_kind;
    bool m_hovered = false;
};

// The generic window-modal sheet: title, message, "取消" and "确定" at the right edge, fixed
// 320 × 176. Show it with open() (never exec()). Return and keypad Enter confirm, Escape cancels.
// Either answer first closes the sheet and runs its action on a later turn of the event loop, exactly
// once per showing; later answers do nothing. The sheet then releases itself. An action still waiting
// when the sheet's owner is deleted never runs.
class WorkspaceConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 176;
    static constexpr int kTextWidth = 280;

    WorkspaceConfirmationDialog(const WorkspaceConfirmationTexts& texts, std::function<void()> onCancel,
                                std::function<void()> onConfirm, QWidget* parent = nullptr);

    WorkspaceConfirmationActionButton* cancelButton() const { return m_cancel; }
    WorkspaceConfirmationActionButton* confirmButton() const { return m_confirm; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }

    // Presents the sheet window-modal on its parent window.
    void present();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void answer(bool confirmed);
    void runAnswerAction();

    std::function<void()> m_onCancel;
    std::function<void()> m_onConfirm;
    std::function<void()> m_action;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    WorkspaceConfirmationActionButton* m_cancel = nullptr;
    WorkspaceConfirmationActionButton* m_confirm = nullptr;
    bool m_answered = false;
};

// The clear-list sheet: the clear texts with the two actions passed through unchanged.
WorkspaceConfirmationDialog* makeWorkspaceClearListConfirmation(std::function<void()> onCancel,
                                                                std::function<void()> onConfirm,
                                                                QWidget* parent);
// The undo sheet for `feature`.
WorkspaceConfirmationDialog* makeWorkspaceUndoConfirmation(WorkspaceFeature feature, std::function<void()> onCancel,
                                                           std::function<void()> onConfirm, QWidget* parent);

} // namespace LQBatchRename
