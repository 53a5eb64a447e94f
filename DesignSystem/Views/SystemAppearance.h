#pragma once

#include "DesignSystem/Core/DesignTheme.h"

#include <QObject>

namespace LQBatchRename {

// The desktop's appearance settings as the theme reads them.
struct SystemAppearanceState {
    DesignColorScheme colorScheme = DesignColorScheme::light;
    DesignColorSchemeContrast contrast = DesignColorSchemeContrast::standard;
    bool reduceMotion = false;

    friend bool operator==(const SystemAppearanceState&, const SystemAppearanceState&) = default;
};

// The port through which the design system reads the desktop's appearance. `changed` is emitted on
// the object's thread (the main thread) after `current()` has taken the new value, and only when
// the value differs.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemAppearance() override = default;

    virtual SystemAppearanceState current() const = 0;

signals:
    void changed();
};

} // namespace LQBatchRename
