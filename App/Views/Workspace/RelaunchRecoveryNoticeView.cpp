/*
 * Draws a panel about unfinished batches from a shared view model, with two faces: a scrolling
 * column of cards, or a one-line strip while it is put aside. A model change reaches refresh(),
 * which compares structure() with the last shape drawn and then either has rebuild() replace the
 * cards or just moves the progress bars. Button clicks only call the model; the view changes when
 * the model notifies its observer. place() works out the height into m_height, which the size
 * hints report to the parent's layout, and it runs again after a rebuild, a change of face or a
 * resize of the parent.
 */
#include "App/Views/Workspace/RelaunchRecoveryNoticeView.h"

#include "App/ViewModels/AppOperationWorkspaceViewModel/RelaunchRecoveryViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace LQBatchRename {

namespace {

using RecoveryNoticePhase = RelaunchRecoveryNoticeV1::Phase;
using RecoveryNoticeOffer = UnfinishedBatchV1::Offer;

// At most this many item rows are listed in the details; the counts say how many there are.
constexpr int kRecoveryNoticeMaximumDetailRows = 500;

QString recoveryNoticeText(const std::string& text) { return QString::fromStdString(text); }

// The text also becomes the accessible name, once, at creation; a later setText() leaves that name
// as it was.
QLabel* recoveryNoticeLabel(const std::string& text, const QString& objectName, QWidget* parent, int pixelSize = 13, bool bold = false) {
    auto* result = new QLabel(recoveryNoticeText(text), parent);
    result->setObjectName(objectName);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    result->setFont(font);
    result->setAccessibleName(recoveryNoticeText(text));
    return result;
}

QPushButton* recoveryNoticeButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(objectName);
    result->setAccessibleName(text);
    // Inside a dialog a push button is auto-default, and Return could press it; these buttons
    // change batches, so they need a deliberate click.
    result->setAutoDefault(false);
    return result;
}

// A table of rows: name, folder, state.
QTableView* recoveryNoticeRowTable(const std::vector<RelaunchRecoveryNoticeV1::Row>& rows, const QString& objectName, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setObjectName(objectName);
    // The model is a child of the table and owns the items appended to it, so deleting the table
    // releases everything.
    auto* model = new QStandardItemModel(0, 3, table);
    model->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("位置"), QStringLiteral("状态")});
    for (const auto& row : rows) {
        model->appendRow({new QStandardItem(recoveryNoticeText(row.name)), new QStandardItem(recoveryNoticeText(row.folder)), new QStandardItem(recoveryNoticeText(row.state))});
    }
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 320);
    table->setColumnWidth(1, 320);
    // Between 120 and 220 pixels high: a long list scrolls inside its own table instead of
    // stretching the card.
    table->setMinimumHeight(120);
    table->setMaximumHeight(220);
    return table;
}

} // namespace

// `model` and `parent` must both be non-null: the body calls into each without a check. Both faces
// are built before the observer is registered, because refresh() touches the scroll area, the
// strip and its label.
RelaunchRecoveryNoticeView::RelaunchRecoveryNoticeView(std::shared_ptr<RelaunchRecoveryViewModel> model, QWidget* parent)
    : QFrame(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("relaunch-recovery-notice"));
    setAccessibleName(QStringLiteral("上次未完成的批次"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // With a Maximum vertical policy the size hint is the upper limit, so the parent's layout may
    // shrink the notice but not grow it past m_height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so word-wrapped labels change height with it;
    // place() therefore measures real geometry where it can.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_scroll = scroll;
    m_content = new QWidget(scroll);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 12, 16, 12);
    m_contentLayout->setSpacing(8);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);

    // The notice put aside: one line and the way back.
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("relaunch-recovery-put-aside-line"));
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(16, 6, 16, 6);
    m_stripLine = recoveryNoticeLabel({}, QStringLiteral("relaunch-recovery-put-aside-text"), m_strip);
    strip->addWidget(m_stripLine, 1);
    auto* bringBack = recoveryNoticeButton(QStringLiteral("查看"), QStringLiteral("relaunch-recovery-bring-back"), m_strip);
    // The lambda holds its own shared pointer to the model, so the click does not depend on the
    // view's member. The other buttons do the same.
    connect(bringBack, &QPushButton::clicked, this, [model = m_model] { model->bringBack(); });
    strip->addWidget(bringBack);
    outer->addWidget(m_strip);

    // The callback uses a bare `this`, so the observation must not outlive the view; what
    // observe() returns is kept in a member.
    m_observation = m_model->observe([this] { refresh(); });
    // The height limit is a share of the parent's height, so the view has to hear of the parent's
    // resizes, which eventFilter() picks out.
    parent->installEventFilter(this);
    // Fills the view for the first time. structure() gives at least two characters, such as "0-",
    // so it differs from an empty stored shape and the cards get built.
    refresh();
}

// Only watches: the event is passed on to the base class and the parent still handles its own
// resize.
bool RelaunchRecoveryNoticeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
}

// The height is the one place() last stored, not the layout's, so a new height takes effect only
// after place() has run.
QSize RelaunchRecoveryNoticeView::sizeHint() const { return QSize(QFrame::sizeHint().width(), m_height); }

// For example, a notice 300 high may be squeezed to 96, while one 60 high keeps its 60. The zero
// width lets the parent become narrower than the text.
QSize RelaunchRecoveryNoticeView::minimumSizeHint() const {
    // Gives way to the content down to a few lines (the rest scrolls), never below the line it
    // shows when put aside.
    return QSize(0, std::min(m_height, m_model->isPutAside() ? m_height : 96));
}

// Computes the height for the face now in use, caps it and tells the parent's layout if it
// changed. It reads the model's state, not the widgets' visibility.
void RelaunchRecoveryNoticeView::place() {
    // As tall as what it shows, up to two fifths of the parent; more scrolls.
    const QWidget* parent = parentWidget();
    int height = 0;
    if (m_model->isPutAside()) {
        height = m_strip->sizeHint().height() + 2 * frameWidth();
    } else {
        // Applies pending layout changes first, so the geometries read below belong to the current
        // items.
        m_contentLayout->activate();
        // Once laid out at its width, what it shows ends where its last item ends (the stretch
        // below takes the rest); before that, the layout's own estimate.
        int content = m_contentLayout->totalSizeHint().height();
        // Wrapped text has no settled height until the width is known, so the measured positions
        // replace the estimate only once the content has a width.
        if (m_content->width() > 0) {
            int bottom = 0;
            for (int i = 0; i < m_contentLayout->count(); ++i) {
                // QRect::bottom() is the last row inside the rectangle, hence the + 1: an item at
                // y 12 with height 20 has bottom 31 and ends at 32. Spacers are skipped because
                // the trailing stretch would count all the spare height as content.
                QLayoutItem* item = m_contentLayout->itemAt(i);
                if (item->spacerItem() == nullptr) bottom = std::max(bottom, item->geometry().bottom() + 1);
            }
            if (bottom > 0) content = bottom + m_contentLayout->contentsMargins().bottom();
        }
        // A parent 800 high allows 320; one 200 high would allow 80, so the floor of 120 applies.
        // The limit caps the content and does not pad a shorter notice.
        const int most = std::max(120, parent->height() * 2 / 5);
        height = std::min(content + 2 * frameWidth() + 4, most);
    }
    setMaximumHeight(height);
    // updateGeometry() makes the parent lay out again, so it is called only for a real change;
    // repeated calls with the same result then settle.
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

RelaunchRecoveryNoticeView::~RelaunchRecoveryNoticeView() = default;

// A key for which widgets exist and what they offer. With no repairs, no problem and one notice in
// phase 1 with details open, no outcome, 3 result rows and offer 0, it is "0-|1d30". Progress
// numbers are left out on purpose, so that progress does not rebuild the cards. Anything new in
// rebuild() that can change while shown must be added here, or the old widgets stay.
std::string RelaunchRecoveryNoticeView::structure() const {
    std::string text = std::to_string(m_model->repairs().size()) + (m_model->problem() ? "p" : "-");
    for (const auto& notice : m_model->notices()) {
        text += "|" + std::to_string(static_cast<int>(notice.phase)) + (notice.showsDetails ? "d" : "-") + notice.outcome +
                std::to_string(notice.resultRows.size()) + std::to_string(static_cast<int>(notice.batch.offer));
    }
    return text;
}

// Runs on each model notification and is cheap when only progress moved: visibility and strip text
// are set again, and the cards are rebuilt only when their shape differs.
void RelaunchRecoveryNoticeView::refresh() {
    setVisible(m_model->isVisible());
    const bool putAside = m_model->isPutAside();
    // isHidden() reads the scroll area's own flag, so the test holds even while the whole notice
    // is hidden; isVisible() would then be false in both states. The two faces differ in height,
    // hence place() after the swap.
    if (m_scroll->isHidden() != putAside) {
        m_scroll->setVisible(!putAside);
        m_strip->setVisible(putAside);
        place();
    }
    // Repeated outside the branch so that the strip is right even when the scroll area already
    // was.
    m_strip->setVisible(putAside);
    m_stripLine->setText(QString::fromStdString(RelaunchRecoveryViewModel::putAsideLine(m_model->waitingCount())));
    const std::string shape = structure();
    if (shape != m_shownStructure) {
        // Stored before rebuilding. rebuild() sets the bars from the current numbers itself, so
        // nothing is left to do after it.
        m_shownStructure = shape;
        rebuild();
        return;
    }
    // Progress alone: move the bars.
    const auto& notices = m_model->notices();
    for (std::size_t index = 0; index < notices.size(); ++index) {
        // Finds the bar by the name rebuild() gave it, which carries the notice's index in the
        // model. Notices without a bar yield null and are passed over.
        if (auto* bar = m_content->findChild<QProgressBar*>(QStringLiteral("relaunch-recovery-progress-%1").arg(index))) {
            // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 is shown
            // as a maximum of 1; the text still gives the true total.
            bar->setMaximum(static_cast<int>(std::max<std::int64_t>(1, notices[index].progressTotal)));
            bar->setValue(static_cast<int>(notices[index].progressCompleted));
            bar->setFormat(QStringLiteral("已处理 %1 / %2 项").arg(notices[index].progressCompleted).arg(notices[index].progressTotal));
        }
    }
}

namespace {

// Takes every item out of `layout`, hiding and releasing its widgets, those of nested rows too: a
// widget of a nested row belongs to the content, not to the row, and would stay drawn.
void recoveryNoticeClear(QLayout& layout) {
    // takeAt() hands over ownership of the item, and deleting a widget's item does not delete the
    // widget, so both are released separately. deleteLater() matters because a rebuild may start
    // from the click of a button that is itself being removed; hide() takes it off screen at once.
    // Spacers fall through to the plain delete.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            recoveryNoticeClear(*nested);
        }
        delete item;
    }
}

} // namespace

// Empties the content and fills it again from the model: title row, problem, repairs, one card per
// notice that is not closed, then a stretch. The layout itself is kept and reused.
void RelaunchRecoveryNoticeView::rebuild() {
    recoveryNoticeClear(*m_contentLayout);
    const auto& notices = m_model->notices();
    // Closed notices stay in the model's list but get no card, so they are not counted in the
    // title.
    std::size_t open = 0;
    for (const auto& notice : notices) open += notice.phase != RecoveryNoticePhase::closed ? 1 : 0;

    {
        auto* titleRow = new QHBoxLayout();
        titleRow->addWidget(recoveryNoticeLabel(RelaunchRecoveryViewModel::panelTitle(open), QStringLiteral("relaunch-recovery-title"),
                                                m_content, 15, true),
                            1);
        auto* putAside = recoveryNoticeButton(QStringLiteral("稍后处理"), QStringLiteral("relaunch-recovery-put-aside"), m_content);
        connect(putAside, &QPushButton::clicked, this, [model = m_model] { model->putAside(); });
        titleRow->addWidget(putAside, 0, Qt::AlignTop);
        m_contentLayout->addLayout(titleRow);
    }
    if (m_model->problem()) {
        m_contentLayout->addWidget(recoveryNoticeLabel(*m_model->problem(), QStringLiteral("relaunch-recovery-problem"), m_content));
    }
    if (!m_model->repairs().empty()) {
        std::string text;
        // Joins the repairs into one label, one per line, with no line break before the first.
        for (const auto& repair : m_model->repairs()) text += (text.empty() ? "" : "\n") + repair;
        m_contentLayout->addWidget(recoveryNoticeLabel(text, QStringLiteral("relaunch-recovery-repairs"), m_content));
    }
    // One button answers for both the problem and the repairs, so either is enough to show it.
    if (!m_model->repairs().empty() || m_model->problem()) {
        auto* acknowledge = recoveryNoticeButton(QStringLiteral("知道了"), QStringLiteral("relaunch-recovery-acknowledge-repairs"), m_content);
        connect(acknowledge, &QPushButton::clicked, this, [model = m_model] { model->acknowledgeRepairs(); });
        auto* row = new QHBoxLayout();
        row->addWidget(acknowledge);
        row->addStretch(1);
        m_contentLayout->addLayout(row);
    }

    for (std::size_t index = 0; index < notices.size(); ++index) {
        const RelaunchRecoveryNoticeV1& notice = notices[index];
        // Skipping keeps the index: with notice 0 closed and notice 1 waiting, the only card is
        // numbered 1. Names and button actions rely on this number being the position in the
        // model's list.
        if (notice.phase == RecoveryNoticePhase::closed) continue;
        const UnfinishedBatchV1& batch = notice.batch;
        // Everything in the card is parented to it, so clearing the content layout only has to
        // release the card.
        auto* card = new QFrame(m_content);
        card->setObjectName(QStringLiteral("relaunch-recovery-batch-%1").arg(index));
        card->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(4);
        column->addWidget(recoveryNoticeLabel(RelaunchRecoveryViewModel::headline(batch), QStringLiteral("relaunch-recovery-headline-%1").arg(index),
                                card, 14, true));
        if (const std::string counts = RelaunchRecoveryViewModel::countsLine(batch); !counts.empty()) {
            column->addWidget(recoveryNoticeLabel(counts, QStringLiteral("relaunch-recovery-counts-%1").arg(index), card));
        }
        if (notice.phase == RecoveryNoticePhase::waiting) {
            column->addWidget(recoveryNoticeLabel(RelaunchRecoveryViewModel::offerLine(batch), QStringLiteral("relaunch-recovery-offer-%1").arg(index), card));
        }
        // Only these two phases have a bar, and refresh() moves it later. The phase is part of
        // structure(), so entering or leaving them rebuilds the card.
        if (notice.phase == RecoveryNoticePhase::running || notice.phase == RecoveryNoticePhase::undoing) {
            auto* bar = new QProgressBar(card);
            bar->setObjectName(QStringLiteral("relaunch-recovery-progress-%1").arg(index));
            bar->setMaximum(static_cast<int>(std::max<std::int64_t>(1, notice.progressTotal)));
            bar->setValue(static_cast<int>(notice.progressCompleted));
            bar->setFormat(QStringLiteral("已处理 %1 / %2 项").arg(notice.progressCompleted).arg(notice.progressTotal));
            bar->setTextVisible(true);
            column->addWidget(recoveryNoticeLabel(notice.phase == RecoveryNoticePhase::running ? "正在继续完成这个批次…" : "正在撤销整个批次…",
                                    QStringLiteral("relaunch-recovery-running-%1").arg(index), card));
            column->addWidget(bar);
        }
        if (!notice.outcome.empty()) {
            column->addWidget(recoveryNoticeLabel(notice.outcome, QStringLiteral("relaunch-recovery-outcome-%1").arg(index), card));
        }
        // The card's controls come before its lists, so the panel's edge never cuts them off.
        auto* buttons = new QHBoxLayout();
        // `action` is a view model method taking the notice's index, and %1 in `name` becomes that
        // index. The click handler copies model, index and action, since it runs long after this
        // loop has ended.
        const auto add = [&](const QString& text, const QString& name, auto action) {
            auto* control = recoveryNoticeButton(text, name.arg(index), card);
            connect(control, &QPushButton::clicked, this, [model = m_model, index, action] { ((*model).*action)(index); });
            buttons->addWidget(control);
        };
        // A resumable batch gets resume and, if it has items, details; the others get accept in
        // place of resume. A blocked batch has a different caption but calls the same accept().
        if (notice.phase == RecoveryNoticePhase::waiting) {
            if (batch.offer == RecoveryNoticeOffer::resume) {
                add(QStringLiteral("继续完成"), QStringLiteral("relaunch-recovery-resume-%1"), &RelaunchRecoveryViewModel::resume);
            }
            if (!batch.items.empty()) {
                add(notice.showsDetails ? QStringLiteral("收起详情") : QStringLiteral("查看详情"),
                    QStringLiteral("relaunch-recovery-details-%1"), &RelaunchRecoveryViewModel::toggleDetails);
            }
            if (batch.offer != RecoveryNoticeOffer::resume) {
                add(batch.offer == RecoveryNoticeOffer::blocked ? QStringLiteral("知道了") : QStringLiteral("确认并关闭"),
                    QStringLiteral("relaunch-recovery-accept-%1"), &RelaunchRecoveryViewModel::accept);
            }
        }
        // Undo needs a finished batch of this kind whose manifest renames in place. The manifest
        // is tested before it is dereferenced, so a batch without one gets no undo button.
        if (notice.phase == RecoveryNoticePhase::finished && batch.kind == UnfinishedBatchV1::Kind::batch && batch.manifest &&
            batch.manifest->renamesInPlace()) {
            add(QStringLiteral("撤销整个批次"), QStringLiteral("relaunch-recovery-undo-%1"), &RelaunchRecoveryViewModel::undoWholeBatch);
        }
        // A finished batch can show undo and close together; after an undo only close remains.
        // While running or undoing, a card has no buttons.
        if (notice.phase == RecoveryNoticePhase::finished || notice.phase == RecoveryNoticePhase::undone) {
            add(QStringLiteral("关闭"), QStringLiteral("relaunch-recovery-close-%1"), &RelaunchRecoveryViewModel::close);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        // Results are held back while work is going on, so rows from before an undo are not shown
        // beside its progress.
        if (!notice.resultRows.empty() && notice.phase != RecoveryNoticePhase::running && notice.phase != RecoveryNoticePhase::undoing) {
            column->addWidget(recoveryNoticeRowTable(notice.resultRows, QStringLiteral("relaunch-recovery-results-%1").arg(index), card));
        }
        if (notice.showsDetails && notice.phase == RecoveryNoticePhase::waiting) {
            std::vector<RelaunchRecoveryNoticeV1::Row> rows;
            for (const auto& item : batch.items) {
                // Tested before adding, so the table stops at exactly 500 rows however many items
                // the batch has.
                if (static_cast<int>(rows.size()) >= kRecoveryNoticeMaximumDetailRows) break;
                // "/a/b/old.txt" with the new name "new.txt" gives "old.txt → new.txt" in folder
                // "/a/b". Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so the
                // whole path is the name. An empty path falls back to the item's ID with an empty
                // folder.
                std::string name = item.path.empty() ? item.itemID : item.path.substr(item.path.rfind('/') + 1);
                if (!item.name.empty()) name += " → " + item.name;
                rows.push_back({std::move(name), item.path.empty() ? std::string() : item.path.substr(0, item.path.rfind('/')),
                                RelaunchRecoveryViewModel::itemStateWords(item.state)});
            }
            column->addWidget(recoveryNoticeRowTable(rows, QStringLiteral("relaunch-recovery-details-table-%1").arg(index), card));
        }

        m_contentLayout->addWidget(card);
    }
    // Takes up spare height so the cards are not pulled apart; place() leaves it out of its
    // measurement.
    m_contentLayout->addStretch(1);
    // Gives a usable height right away, though the new cards may not have their final sizes yet.
    place();
    // Again once the new cards are laid out (their sizes settle on the event loop).
    QTimer::singleShot(0, this, [this] { place(); });
}

} // namespace LQBatchRename
