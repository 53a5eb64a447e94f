#pragma once

#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <QObject>

namespace LQBatchRename::Views {

// The colour scheme of the desktop's panel, where the status icon is drawn. The panel is the
// desktop's, not the program's: it follows the desktop's scheme even where the program keeps a
// palette of its own. `changed` is emitted on the main thread after current() has taken a new value.
class QtPanelScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QtPanelScheme() override;

    virtual Utility::UtilityStatusBarAppearance current() const = 0;

signals:
    void changed();
};

} // namespace LQBatchRename::Views
