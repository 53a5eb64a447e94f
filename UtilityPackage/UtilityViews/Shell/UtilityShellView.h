#pragma once

#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"
#include "UtilityPackage/UtilityViews/Shell/ContentShellView.h"

#include <QWidget>

#include <memory>

namespace Utility {

// The inputs of the content shell for the root model's current state: its overlays, a fresh context
// with the view's action table, the version text, the home page, the reminder store, and close
// actions that reach the model while it lives (and do nothing after).
ContentShellInputs contentShellInputs(const std::shared_ptr<UtilityShellRootModel>& model);

// The root view of the shell's main window: the content shell over the root model. It redraws on
// every change of the model's state and tells the model each time it is shown. Main
// thread only.
class UtilityShellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameText = "utility.shell.root";

    UtilityShellView(std::shared_ptr<UtilityShellRootModel> model, ContentShellViewFactories factories,
                     HomeShellHostViewBuilder slidePanel, HomeShellHostViewBuilder mainContent, QWidget* parent = nullptr);
    ~UtilityShellView() override;

    ContentShellView* contentView() const { return m_content; }
    const std::shared_ptr<UtilityShellRootModel>& model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::shared_ptr<UtilityShellRootModel> m_model;
    ContentShellView* m_content = nullptr;
    UtilityObservationToken m_observation;
    bool m_isRefreshing = false;
    bool m_needsRefresh = false;
};

} // namespace Utility
