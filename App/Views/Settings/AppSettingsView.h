#pragma once

#include "App/Settings/AppSettingsViewModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace LQBatchRename {

class SettingsAuthorizedDirectoryList;
class SettingsCheckboxRow;
class SettingsDialogButton;

// The settings card: a white card with fixed colours (not the design theme) that edits the view
// model's draft through four checkboxes, lists the persistent folder grants with a remove button
// each (only when the view model keeps grants; the card is then 420 × 456, else 320 × 324), and
// closes through "settings-cancel" (Escape) or "settings-confirm" (Return or keypad Enter).
// Cancel discards the draft and closes; confirm saves and closes, but a failed save keeps the card
// open with the failure's message under the buttons, the edits still in the draft. A confirm that
// changes the file-manager integration closes the card once that succeeded; a failure of the
// integration (from confirm or from the menu checkbox's install) shows its message there too. Each time the
// card is shown it reads the menu flag and the grants again. Closing calls `onDismiss` when given,
// else closes the widget; `onDismiss` runs last in the button's handler, so a host may drop the
// card there with deleteLater().
class AppSettingsView : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(std::shared_ptr<AppSettingsViewModel> viewModel, std::function<void()> onDismiss = {},
                    QWidget* parent = nullptr);
    // Without a view model: the card makes its own the first time it is shown, from `dependencies`
    // without a folder-grant store and without a revoke function.
    AppSettingsView(AppSettingsViewModelDependencies dependencies, std::function<void()> onDismiss = {},
                    QWidget* parent = nullptr);
    ~AppSettingsView() override;

    // Null until the card has a view model (see the second constructor).
    const std::shared_ptr<AppSettingsViewModel>& viewModel() const { return m_viewModel; }
    // The message of the last failed save while the card stays open; empty otherwise.
    QString saveFailureMessage() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void install();
    void refresh(AppSettingsPublishedProperty property);
    void refreshCheckboxes();
    void refreshOutcome();
    void refreshAuthorizedDirectories();
    void setDraftSwitch(bool AppSettingsSnapshot::*field, bool value);
    void removeAuthorization(const QString& id);
    void showSaveFailure(const QString& message);
    void cancel();
    void confirm();
    void closePanel();

    std::shared_ptr<AppSettingsViewModel> m_viewModel;
    std::optional<AppSettingsViewModelDependencies> m_ownDependencies;
    std::function<void()> m_onDismiss;
    AppSettingsObservationToken m_observation;
    QWidget* m_body = nullptr;
    QLabel* m_title = nullptr;
    struct DraftRow {
        SettingsCheckboxRow* row;
        bool AppSettingsSnapshot::*field;
    };
    std::vector<DraftRow> m_draftRows;
    SettingsCheckboxRow* m_finderMenuRow = nullptr;
    QWidget* m_grantSection = nullptr;
    QLabel* m_grantEmpty = nullptr;
    SettingsAuthorizedDirectoryList* m_grantList = nullptr;
    QLabel* m_saveFailure = nullptr;
    SettingsDialogButton* m_cancel = nullptr;
    SettingsDialogButton* m_confirm = nullptr;
    // A confirm saved and waits for the file-manager integration before the card closes.
    bool m_closeWhenSettled = false;
};

} // namespace LQBatchRename
