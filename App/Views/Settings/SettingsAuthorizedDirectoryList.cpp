/*
 * Shows folder grants as table rows whose path and remove button are painted, not built from child
 * widgets. The list's setDirectories() refills the model, and the delegate works out each row's
 * geometry in parts(), which painting and click testing share, so the drawn button and its
 * clickable area stay the same. A click travels as the grant's id from the delegate's signal to
 * the list's signal of the same name. Nothing here drops the row: it stays until setDirectories()
 * is called again with a new list.
 */
#include "App/Views/Settings/SettingsAuthorizedDirectoryList.h"

#include "App/Views/Settings/SettingsCardLayout.h"
#include "App/Views/Settings/SettingsSymbols.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Resources/Localization/AppLocalization.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace LQBatchRename {

namespace Layout = SettingsCardLayout;

namespace {
constexpr int kInset = 10;
constexpr int kItemSpacing = 10;
constexpr int kMinimumGap = 8;
constexpr int kSymbolWidth = 16;
constexpr int kSymbolHeight = 14;
constexpr double kBandRadius = 6;
constexpr int kPathPixelSize = 12;
constexpr int kButtonPixelSize = 13;
// Added on both sides of the title's width, but only once in total to its height.
constexpr int kButtonPadding = 4;
} // namespace

void SettingsAuthorizedDirectoryModel::setDirectories(
    const std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>& directories, const std::string& home) {
    // The rows are replaced inside a model reset, so attached views drop every index they held.
    // Indexes and row numbers from before the call must not be used after it; the id under IdRole
    // is what identifies a grant across refreshes.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(directories.size());
    for (const auto& directory : directories) {
        m_rows.push_back(Row{QString::fromStdString(directory.id.uuidString()),
                             QString::fromStdString(directory.directoryPath),
                             QString::fromStdString(Layout::abbreviatingWithTildeInPath(directory.directoryPath, home))});
    }
    endResetModel();
}

int SettingsAuthorizedDirectoryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a row is being asked for children; a table has none, so the answer is
    // 0. columnCount() follows the same rule.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SettingsAuthorizedDirectoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant SettingsAuthorizedDirectoryModel::data(const QModelIndex& index, int role) const {
    // An index past the end, such as one kept from a longer list, yields an empty variant instead
    // of reading outside the rows.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.shownPath;
    case Qt::ToolTipRole: return row.path;
    case Qt::AccessibleDescriptionRole:
        return QString::fromStdString(AppLocalization::text("移除文件夹授权")) + QStringLiteral(": ") + row.path;
    case IdRole: return row.id;
    default: return {};
    }
}

// The fonts and the translated title are fixed here, once. parts() measures with the same font and
// title that paint() draws with; changing one without the other would let the text outgrow its
// rectangle.
SettingsAuthorizedDirectoryDelegate::SettingsAuthorizedDirectoryDelegate(Colours colours, QObject* parent)
    : QStyledItemDelegate(parent),
      m_colours(std::move(colours)),
      m_pathFont(designFont(kPathPixelSize)),
      m_buttonFont(designFont(kButtonPixelSize)),
      m_removeTitle(QString::fromStdString(AppLocalization::text("移除"))) {}

// Lays the row out from both ends: symbol from the left, button from the right, and the path gets
// what remains. For a cell at 0,0 that is 380 wide, with a button 34 wide, the symbol starts at
// 10, the path at 36 and the button at 336; the path ends 8 before the button, at 328, and so is
// 292 wide.
SettingsAuthorizedDirectoryDelegate::Parts SettingsAuthorizedDirectoryDelegate::parts(const QRect& cell) const {
    Parts result;
    // The band has a fixed height at the top of the cell, so the gap below it stays unpainted and
    // the last row, whose cell has no gap, looks like the others.
    result.band = QRect(cell.left(), cell.top(), cell.width(), Layout::kGrantRowHeight);
    const int centre = result.band.center().y();
    const int left = result.band.left() + kInset;
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, hence
    // the + 1 here and for the symbol below.
    const int right = result.band.right() + 1 - kInset;
    result.symbol = QRect(left, centre - kSymbolHeight / 2, kSymbolWidth, kSymbolHeight);
    const int buttonWidth = QFontMetrics(m_buttonFont).horizontalAdvance(m_removeTitle) + 2 * kButtonPadding;
    const int buttonHeight = QFontMetrics(m_buttonFont).height() + kButtonPadding;
    result.removeButton = QRect(right - buttonWidth, centre - buttonHeight / 2, buttonWidth, buttonHeight);
    const int pathLeft = result.symbol.right() + 1 + kItemSpacing;
    const int pathRight = result.removeButton.left() - kMinimumGap;
    // In a very narrow cell the button may reach past the path's start; the width is then held at
    // 0 instead of going negative.
    result.path = QRect(pathLeft, result.band.top(), std::max(0, pathRight - pathLeft), result.band.height());
    return result;
}

QString SettingsAuthorizedDirectoryDelegate::shownPath(const QRect& cell, const QModelIndex& index) const {
    return QFontMetrics(m_pathFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                               parts(cell).path.width());
}

void SettingsAuthorizedDirectoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    const Parts p = parts(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(p.band), kBandRadius, kBandRadius);
    painter->fillPath(band, m_colours.rowBackground);
    SettingsSymbols::drawFolder(*painter, QRectF(p.symbol), m_colours.accent);
    painter->setFont(m_pathFont);
    painter->setPen(m_colours.ink);
    painter->drawText(p.path, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownPath(option.rect, index));
    painter->setFont(m_buttonFont);
    painter->setPen(m_colours.accent);
    painter->drawText(p.removeButton, Qt::AlignCenter | Qt::TextSingleLine, m_removeTitle);
    painter->restore();
}

QSize SettingsAuthorizedDirectoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same 34 + 8 = 42 as the list's default section size. The Fixed vertical header sets the
    // real row height, so the two must be changed together.
    return {option.rect.width(), Layout::kGrantRowHeight + Layout::kGrantRowSpacing};
}

bool SettingsAuthorizedDirectoryDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only the release is acted on. Returning false for other events leaves them to the view's
    // usual handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !parts(option.rect).removeButton.contains(mouse->position().toPoint()))
        return false;
    // A receiver may refill the model during this signal, which would make the index stale, so the
    // id is read out first and the index is not used afterwards.
    emit removeRequested(index.data(SettingsAuthorizedDirectoryModel::IdRole).toString());
    return true;
}

// The view does not take ownership of the model or the delegate; both are members and live as long
// as the list.
SettingsAuthorizedDirectoryList::SettingsAuthorizedDirectoryList(SettingsAuthorizedDirectoryDelegate::Colours colours,
                                                                 QWidget* parent)
    : QTableView(parent), m_delegate(std::move(colours)) {
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum section size could otherwise be larger than a row and stretch it.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(Layout::kGrantRowHeight + Layout::kGrantRowSpacing);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // This keeps cell editors from opening; the delegate's editorEvent() still receives the mouse
    // events the remove button depends on.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The list takes no room until setDirectories() gives it a height.
    setFixedHeight(0);
    connect(&m_delegate, &SettingsAuthorizedDirectoryDelegate::removeRequested, this,
            &SettingsAuthorizedDirectoryList::removeRequested);
}

void SettingsAuthorizedDirectoryList::setDirectories(
    const std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>& directories, const std::string& home) {
    // The model comes first, because the section resized next must already exist in the header.
    m_model.setDirectories(directories, home);
    // Rows are 8 apart, so every row but the last carries the gap below it (one section resized,
    // whatever the count).
    if (!directories.empty()) verticalHeader()->resizeSection(m_model.rowCount() - 1, Layout::kGrantRowHeight);
    // One row gives 34, two give 76, and three would need 118 but are capped at 84, from where the
    // list scrolls. No rows give 0, so the list collapses.
    setFixedHeight(Layout::grantListHeight(directories.size()));
}

} // namespace LQBatchRename
