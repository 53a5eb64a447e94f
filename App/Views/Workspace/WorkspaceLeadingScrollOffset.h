#pragma once

#include <QObject>

namespace LQBatchRename {

// The list's horizontal scroll offset, kept up to date by the scroll controller; the pinned header
// follows it.
class WorkspaceLeadingScrollOffset : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceLeadingScrollOffset(QObject* parent = nullptr);

    double value() const { return m_value; }
    // Signals only a changed value.
    void setValue(double value);

Q_SIGNALS:
    void valueChanged(double value);

private:
    double m_value = 0;
};

} // namespace LQBatchRename
