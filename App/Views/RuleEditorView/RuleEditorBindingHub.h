#pragma once

// Connects the editor's controls to their bindings: a control's user signal writes through its
// binding, and whenever a property the binding reads changes, the control shows the value again
// with its signals blocked (so a refresh is never taken for an edit). Lives on the main thread.

#include "App/Views/RuleEditorView/RuleEditorBinding.h"

#include <QObject>
#include <QPointer>
#include <QSignalBlocker>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace LQBatchRename {

class RuleEditorBindingHub final : public QObject {
    Q_OBJECT
public:
    explicit RuleEditorBindingHub(WorkspaceRuleEditing& viewModel, QObject* parent = nullptr);
    ~RuleEditorBindingHub() override;

    WorkspaceRuleEditing& viewModel() const { return m_viewModel; }

    // Runs `refresh` (with `control`'s signals blocked) whenever one of `sources` changes, for as
    // long as `control` lives. The hub hears the sources its controls name and no other change. Controls that read their binding themselves (the kit's text and
    // number fields) register their own refresh() here.
    void addRefresh(QObject* control, std::vector<WorkspacePublishedProperty> sources, std::function<void()> refresh);

    // `userSignal` of `control` writes `toValue(arguments…)` through `binding` (an unchanged value
    // writes nothing); `show(control, value)` shows the binding's value now, after every change of
    // its sources when the value differs from the one last shown, and after every user edit (the
    // model may keep another value than the one entered without announcing a change: a typed
    // sequence token dropped again, an edit refused). `show` leaves a control that already shows
    // the value as it is.
    template <class T, class Control, class Signal, class ToValue, class Show>
    void bind(Control* control, Signal userSignal, RuleEditorBinding<T> binding, ToValue toValue, Show show) {
        auto lastShown = std::make_shared<std::optional<T>>();
        QPointer<Control> guarded(control);
        auto refresh = [guarded, binding, show, lastShown] {
            if (!guarded) return;
            T value = binding.value();
            if (*lastShown && **lastShown == value) return;
            show(*guarded, value);
            *lastShown = std::move(value);
        };
        QObject::connect(control, userSignal, control, [binding, toValue, refresh, lastShown, guarded](auto... arguments) {
            binding.write(T(toValue(arguments...)));
            lastShown->reset();
            if (!guarded) return;
            const QSignalBlocker blocker(guarded.data());
            refresh();
        });
        addRefresh(control, binding.sources(), refresh);
    }

    // Runs every registered refresh whose control still lives (after building a section).
    void refreshAll();
    // The number of controls registered and alive.
    std::size_t registeredCount() const;

private:
    struct Entry {
        QPointer<QObject> control;
        std::vector<WorkspacePublishedProperty> sources;
        std::function<void()> refresh;
    };
    void propertyDidChange(WorkspacePublishedProperty property);
    static void runBlocked(const Entry& entry);
    // Registers with the view model for the sources named so far.
    void observeSources();

    WorkspaceRuleEditing& m_viewModel;
    std::vector<std::shared_ptr<Entry>> m_entries;
    WorkspacePropertySet m_sources{};
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
