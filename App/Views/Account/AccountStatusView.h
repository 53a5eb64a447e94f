#pragma once

#include "App/Account/AppAccountCenter.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace LQBatchRename {

class AccountProgressIndicator;

// The compact account panel: a title row with the session's state, the masked subject, the centre's
// last message and one button that logs in or out. It observes the account centre and changes
// nothing itself: "登录" calls openLogin, "退出登录" starts the centre's logout on the next turn of
// the event loop. The whole panel is disabled while the centre works.
// Object name "account-status"; its parts are "account-status-title", "account-status-state"
// (with "account-status-progress", "account-status-state-symbol" and "account-status-state-title"),
// "account-status-subject", "account-status-message", "account-status-login" and
// "account-status-logout".
class AccountStatusView final : public QWidget {
    Q_OBJECT
public:
    // The centre must outlive the view.
    explicit AccountStatusView(AppAccountCenter& account, QWidget* parent = nullptr);
    ~AccountStatusView() override;

private:
    void refresh();
    void refreshStateLabel();

    AppAccountCenter& m_account;
    AccountProgressIndicator* m_progress = nullptr;
    QLabel* m_stateSymbol = nullptr;
    QLabel* m_stateTitle = nullptr;
    QLabel* m_subject = nullptr;
    QWidget* m_messageRow = nullptr;
    QLabel* m_messageText = nullptr;
    QPushButton* m_login = nullptr;
    QPushButton* m_logout = nullptr;
    AppAccountObservationToken m_observation;
};

} // namespace LQBatchRename
