#pragma once

#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTableView>

#include <vector>

namespace LQBatchRename {

// The persistent folder grants of the settings card, one row each in list order: the path with
// the home folder as "~" for display, the full path as tooltip and accessible description, the
// grant's id under IdRole.
class SettingsAuthorizedDirectoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit SettingsAuthorizedDirectoryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Replaces the list; `home` is the folder written as "~".
    void setDirectories(const std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>& directories,
                        const std::string& home);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString id;
        QString path;
        QString shownPath;
    };
    std::vector<Row> m_rows;
};

// Paints a grant row: a 34-high rounded band with the folder symbol, the path on one line
// shortened in the middle, and the borderless "移除" button at its end, whose click asks for the
// grant's removal.
class SettingsAuthorizedDirectoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Colours {
        QColor ink;
        QColor accent;
        QColor rowBackground;
    };
    // Where the parts of a row go inside its cell.
    struct Parts {
        QRect band;
        QRect symbol;
        QRect path;
        QRect removeButton;
    };

    SettingsAuthorizedDirectoryDelegate(Colours colours, QObject* parent = nullptr);

    Parts parts(const QRect& cell) const;
    // The path as drawn in `cell`: shortened in the middle to the room it has.
    QString shownPath(const QRect& cell, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void removeRequested(const QString& id);

private:
    Colours m_colours;
    QFont m_pathFont;
    QFont m_buttonFont;
    QString m_removeTitle;
};

// The scrolling list of grant rows: 8 between rows, at most 84 high (see grantListHeight()).
class SettingsAuthorizedDirectoryList : public QTableView {
    Q_OBJECT
public:
    explicit SettingsAuthorizedDirectoryList(SettingsAuthorizedDirectoryDelegate::Colours colours,
                                             QWidget* parent = nullptr);

    void setDirectories(const std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>& directories,
                        const std::string& home);
    SettingsAuthorizedDirectoryModel& directoryModel() { return m_model; }
    SettingsAuthorizedDirectoryDelegate& directoryDelegate() { return m_delegate; }

signals:
    void removeRequested(const QString& id);

private:
    SettingsAuthorizedDirectoryModel m_model;
    SettingsAuthorizedDirectoryDelegate m_delegate;
};

} // namespace LQBatchRename
