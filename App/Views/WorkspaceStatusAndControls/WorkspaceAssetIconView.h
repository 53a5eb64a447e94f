#pragma once

#include <QWidget>

#include <string>
#include <string_view>

class QPainter;
class QRectF;

namespace LQBatchRename {

// A square picture from the design system's assets, drawn in its own colours and fitted into the
// square with its aspect ratio kept (a picture that is not square leaves transparent space on two
// sides). Nothing is drawn for a name the assets lack.
class WorkspaceAssetIconView : public QWidget {
    Q_OBJECT
public:
    WorkspaceAssetIconView(std::string name, int size, QWidget* parent = nullptr);

    const std::string& name() const { return m_name; }
    int side() const { return m_side; }

    // Draws the asset `name` fitted into `square`.
    static void paint(QPainter& painter, const QRectF& square, std::string_view name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_name;
    int m_side;
};

} // namespace LQBatchRename
