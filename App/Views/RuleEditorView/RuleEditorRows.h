#pragma once

// The row builders every section of the rule editor is made of: a 14 px caption on the left, a
// control of the workbench kit on the right, the editor's palette and the theme's accent. A builder
// keeps no state: it answers new widgets (the caller places them and sets their objectName where a
// row needs an identifier), each control reads and writes its binding, and the editor's binding hub
// shows the bound value again whenever one of the binding's sources changes. Main thread only.

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"
#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;

namespace LQBatchRename {

class Clock;
class FormalWorkbenchLineField;
class FormalWorkbenchNumberField;
class FormalWorkbenchTextArea;
class RuleEditorView;

// ---- Pure rules of the rows (no Qt) ----

// Number boxes: the field plus 7 px on each side and the 16 px stepper column (40 → 70, 33 → 63);
// 32 high.
inline constexpr int ruleEditorNumberBoxChrome = 30;
inline constexpr int ruleEditorNumberBoxHeight = 32;
inline constexpr int ruleEditorDefaultNumberFieldWidth = 40;
// Dropdowns without a width are never narrower than this.
inline constexpr int ruleEditorFlexibleDropdownMinimumWidth = 168;
// Radio grids line their choices up in columns this wide; radio captions are this wide.
inline constexpr int ruleEditorRadioGridColumnWidth = 100;
inline constexpr int ruleEditorRadioCaptionWidth = 48;

// A value the rows only show (a path, a visibility): read again whenever one of `sources` changes.
template <class T>
RuleEditorBinding<T> ruleEditorReading(std::function<T()> read, std::vector<WorkspacePublishedProperty> sources) {
    return RuleEditorBinding<T>(std::move(read), [](T) {}, std::move(sources));
}

// ---- Widgets answered by the builders ----

// `compactNumber`: the number field and its two steppers on a rounded `fieldFill`, field width + 30
// wide and 32 high. The steppers write the value stepped by formalWorkbenchSteppedValue().
class RuleEditorNumberBox final : public QWidget {
    Q_OBJECT
public:
    RuleEditorNumberBox(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range, int fieldWidth,
                        const QColor& fill, QWidget* parent = nullptr);

    FormalWorkbenchNumberField* field() const { return m_field; }
    FormalWorkbenchStepperButton* upButton() const { return m_up; }
    FormalWorkbenchStepperButton* downButton() const { return m_down; }
    WorkbenchIntegerRange range() const { return m_range; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RuleEditorBinding<std::int64_t> m_value;
    WorkbenchIntegerRange m_range;
    QColor m_fill;
    FormalWorkbenchNumberField* m_field = nullptr;
    FormalWorkbenchStepperButton* m_up = nullptr;
    FormalWorkbenchStepperButton* m_down = nullptr;
};

// `customCharacterOffsetRow`: "prefix [number box] 个字符后", collapsed while hidden. Hidden, it
// keeps its objectName but has zero height, shows nothing, takes no clicks and is left out of
// accessibility; shown, it has 8 px above it again.
class RuleEditorCollapsingRow final : public QWidget {
    Q_OBJECT
public:
    RuleEditorCollapsingRow(QWidget* content, int leadingPadding, QWidget* parent = nullptr);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    QWidget* content() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QWidget* m_content = nullptr;
    bool m_shown = true;
};

// A caption and a line of radio choices (or several lines for the grid), selected by display
// text: the caller maps its options to texts and back in its binding. Clicking the choice already
// selected writes nothing.
class RuleEditorRadioGroup final : public QWidget {
    Q_OBJECT
public:
    RuleEditorRadioGroup(QWidget* parent = nullptr);

    const std::vector<FormalWorkbenchRadioOption*>& options() const { return m_options; }
    // The choice showing `title`, or nullptr.
    FormalWorkbenchRadioOption* option(const QString& title) const;

private:
    friend class RuleEditorRows;
    void showSelected(const QString& selected);
    std::vector<FormalWorkbenchRadioOption*> m_options;
};

// `pathPicker`: the path button ("选择路径") and the reveal button ("打开所在位置",
// objectName "workbench-path-reveal-button").
class RuleEditorPathPicker final : public QWidget {
    Q_OBJECT
public:
    explicit RuleEditorPathPicker(QWidget* parent = nullptr);

    FormalWorkbenchPathButton* pathButton() const { return m_path; }
    FormalWorkbenchIconButton* revealButton() const { return m_reveal; }

private:
    friend class RuleEditorRows;
    FormalWorkbenchPathButton* m_path = nullptr;
    FormalWorkbenchIconButton* m_reveal = nullptr;
};

// ---- The builders ----

class RuleEditorRows {
public:
    // The editor's palette, accent and binding hub. `clock` times the dropdowns' wheel paging (the
    // rows page no menu); without one the system clock is used. It must outlive the rows' widgets.
    explicit RuleEditorRows(RuleEditorView& editor, const Clock* clock = nullptr);
    RuleEditorRows(RuleEditorBindingHub& bindings, RuleEditorPalette palette, QColor accent,
                   const Clock* clock = nullptr);

    const RuleEditorPalette& palette() const { return m_palette; }
    const QColor& accent() const { return m_accent; }
    RuleEditorBindingHub& bindings() const { return m_bindings; }

    // A 14 px caption in `titleInk` at its natural width (never cut or wrapped).
    QLabel* caption(const QString& text) const;
    // A section title: 14 px at `weight`, `titleInk`, 15 px above it.
    QWidget* sectionTitle(const QString& title, QFont::Weight weight = QFont::DemiBold) const;
    // A 1 px `hairline` rule across the width, 20 px above it.
    QWidget* sectionDivider() const;

    // A line field bound to a text (its refresh registered with the hub), 14 px.
    FormalWorkbenchLineField* lineField(RuleEditorBinding<std::string> text, const QString& placeholder = {}) const;
    // `field` on a rounded `fieldFill`, 10 px inset left and right, 34 high.
    QWidget* grayInput(QWidget* field) const;
    // A text area bound to `text`, exactly `height` high on a rounded `fieldFill`, 10 px above it.
    // The area is the answer's FormalWorkbenchTextArea child.
    QWidget* grayTextArea(const QString& placeholder, RuleEditorBinding<std::string> text, int height) const;

    // Caption (at least `width` wide, wider for a longer caption) and `content` taking the rest,
    // 12 px apart, centred vertically, 10 px below what precedes the row. Takes `content` over.
    QWidget* selectRow(const QString& title, int width, QWidget* content) const;

    // The workbench dropdown over `options`, titled by `title` (Option → QString), choosing through
    // `selection`. With `width` it is exactly width × height; without, at least 168 wide and
    // stretching. Choosing the current option writes nothing.
    template <class Option, class Title>
    FormalWorkbenchDropdown* formalDropdown(RuleEditorBinding<Option> selection, std::vector<Option> options,
                                            Title title, std::optional<int> width, std::optional<int> menuWidth,
                                            int height,
                                            FormalWorkbenchDropdownPlacement placement =
                                                FormalWorkbenchDropdownPlacement::below) const {
        auto* dropdown = makeDropdown(width, menuWidth, height, placement);
        auto shared = std::make_shared<std::vector<Option>>(std::move(options));
        auto titleOf = std::function<QString(const Option&)>(std::move(title));
        m_bindings.bind(
            dropdown, &FormalWorkbenchDropdown::activated, selection,
            [shared, selection](int row) {
                return row >= 0 && static_cast<std::size_t>(row) < shared->size() ? (*shared)[static_cast<std::size_t>(row)]
                                                                                   : selection.value();
            },
            [shared, titleOf](FormalWorkbenchDropdown& field, const Option& value) {
                field.setContent(formalWorkbenchDropdownContent(*shared, value, titleOf));
            });
        return dropdown;
    }
    // A caption at its natural width, 6 px, then a dropdown of exactly width × height opening below.
    template <class Option, class Title>
    QWidget* compactLabeledDropdown(const QString& title, RuleEditorBinding<Option> selection,
                                    std::vector<Option> options, Title titleFor, int width,
                                    std::optional<int> menuWidth, int height) const {
        return captioned(title, 6,
                         formalDropdown(std::move(selection), std::move(options), std::move(titleFor), width,
                                        menuWidth, height, FormalWorkbenchDropdownPlacement::below));
    }

    // The number box (70 × 32 with the default 40 px field, 63 × 32 with a 33 px field).
    RuleEditorNumberBox* compactNumber(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range,
                                       int fieldWidth = ruleEditorDefaultNumberFieldWidth) const;
    // A caption at its natural width, `labelSpacing`, then a number box `controlWidth` wide (its
    // field controlWidth − 30).
    QWidget* compactLabeledNumber(const QString& title, RuleEditorBinding<std::int64_t> value,
                                  WorkbenchIntegerRange range, int labelSpacing, int controlWidth) const;
    // "prefix [0…999, 40 px field] 个字符后" at 14 px, `leadingPadding` from the left, shown while
    // `isVisible` reads true; objectName `identifier` whether shown or not.
    RuleEditorCollapsingRow* customCharacterOffsetRow(RuleEditorBinding<bool> isVisible,
                                                      RuleEditorBinding<std::int64_t> value, const QString& prefix,
                                                      int leadingPadding, const QString& identifier) const;

    // One radio choice in `controlInk` with the accent; `action` runs on a click.
    FormalWorkbenchRadioOption* radioOption(const QString& title, bool selected, std::function<void()> action) const;
    // A 48 × 32 caption, 12 px, then the choices 16 px apart on one line.
    RuleEditorRadioGroup* labeledRadioRow(const QString& title, const QStringList& options,
                                          RuleEditorBinding<QString> selected) const;
    // As labeledRadioRow with one line per entry of `rows`, each choice in a 100 px column.
    RuleEditorRadioGroup* labeledTwoRowRadioGrid(const QString& title, const std::vector<QStringList>& rows,
                                                 RuleEditorBinding<QString> selected) const;

    // The path button (the placeholder, greyed, while the path is empty) and the reveal button,
    // disabled while `canReveal` reads false; 8 px apart.
    RuleEditorPathPicker* pathPicker(RuleEditorBinding<QString> path, const QString& placeholder,
                                     Qt::TextElideMode truncationMode, std::function<void()> chooseAction,
                                     std::function<void()> revealAction, RuleEditorBinding<bool> canReveal) const;

private:
    FormalWorkbenchDropdown* makeDropdown(std::optional<int> width, std::optional<int> menuWidth, int height,
                                          FormalWorkbenchDropdownPlacement placement) const;
    QWidget* captioned(const QString& title, int spacing, QWidget* control) const;
    RuleEditorRadioGroup* radioGroup(const QString& title, const std::vector<QStringList>& rows, int columnWidth,
                                     RuleEditorBinding<QString> selected) const;

    RuleEditorBindingHub& m_bindings;
    RuleEditorPalette m_palette;
    QColor m_accent;
    const Clock* m_clock;
};

} // namespace LQBatchRename
