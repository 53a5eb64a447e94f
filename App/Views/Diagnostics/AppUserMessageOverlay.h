#pragma once

#include "App/Diagnostics/UserMessageCenter.h"

#include <QPointer>
#include <QWidget>

namespace LQBatchRename {

// Lays the oldest message of a user message centre as a small card over the wrapped content, in
// its top trailing corner, with a close control. It holds no state of its own: what it shows
// follows the centre's list, and closing the card removes that message from the centre. The centre
// must outlive the overlay (the composition root owns both).
class AppUserMessageOverlay final : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child; the content fills the overlay.
    AppUserMessageOverlay(AppUserMessageCenter& messages, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // The card on show, or none when the centre's list is empty.
    QWidget* banner() const { return m_banner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeBanner();

    AppUserMessageCenter& m_messages;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_banner;
    AppUserMessageObservationToken m_observation;
};

} // namespace LQBatchRename
