/*
 * Builds the rows that make up the rule editor's pages: captions, text inputs, number boxes,
 * dropdowns, radio groups and path pickers. The builders return widgets without a parent, which
 * the caller places in a layout or hands to a wrapping builder such as captioned, selectRow or
 * grayInput that adopts them. A control built over a binding writes the user's input through it,
 * and its builder registers a refresh with the binding hub for the binding's sources, so that the
 * control also follows changes made elsewhere. Fonts, margins and palette colours are set here,
 * which keeps rows of different pages alike.
 */
#include "App/Views/RuleEditorView/RuleEditorRows.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace LQBatchRename {

namespace {

// Created on first use and shared by the row builders that were given no clock. Being static, it
// stays valid for the pointer they keep.
const Clock& sharedSystemClock() {
    static const SystemClock clock;
    return clock;
}

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent, and
// not while another painter is active on it.
void paintRoundedFill(QWidget& widget, const QRectF& area, const QColor& fill, double radius) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    painter.fillPath(path, fill);
}

// Sets both text roles in all three groups, so a caption keeps its colour in an inactive window
// and in a disabled row.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    widget.setPalette(palette);
}

// Right and bottom margins are always 0; a row sets its distance to its neighbours on the left and
// top.
QHBoxLayout* rowLayout(QWidget* owner, int spacing, int left = 0, int top = 0) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(left, top, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A plain child drawn as a rounded fill behind its children (number boxes, grey inputs).
class RoundedFill final : public QWidget {
public:
    RoundedFill(const QColor& fill, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override { paintRoundedFill(*this, QRectF(rect()), m_fill, 6); }

private:
    QColor m_fill;
};

// A 1 px rule filling its width.
class Hairline final : public QWidget {
public:
    Hairline(const QColor& color, QWidget* parent = nullptr) : QWidget(parent), m_color(color) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

} // namespace

// ---- RuleEditorNumberBox ----

RuleEditorNumberBox::RuleEditorNumberBox(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range,
                                         int fieldWidth, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_range(range), m_fill(fill) {
    auto* layout = new QHBoxLayout(this);
    // These margins and the 16 px stepper column take 30 px beside the field. The box is sized
    // below as fieldWidth plus ruleEditorNumberBoxChrome, so a change here has to be matched
    // there.
    layout->setContentsMargins(7, 0, 7, 0);
    layout->setSpacing(0);
    // Uses m_value because the parameter has already been moved from. Field and arrows thus share
    // one binding.
    m_field = new FormalWorkbenchNumberField(WorkbenchIntegerBinding{m_value.reader(), m_value.writer()}, range, this);
    m_field->setFixedWidth(fieldWidth);
    m_field->setCursor(Qt::IBeamCursor);
    layout->addWidget(m_field, 0, Qt::AlignVCenter);

    auto* steppers = new QWidget(this);
    steppers->setFixedWidth(16);
    auto* column = new QVBoxLayout(steppers);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    // Makes the click handler for one direction. The handler reads the value when it is clicked,
    // not when it is made, so it steps from whatever the binding holds by then.
    const auto step = [this](WorkbenchStepDirection direction) {
        return [this, direction] {
            // A step ends any typing in the field, so that it shows the stepped value.
            if (window()->focusWidget() == m_field) m_field->clearFocus();
            // The value is read after the focus is gone, so anything the field may write on losing
            // it is stepped from and not overwritten.
            m_value.write(formalWorkbenchSteppedValue(m_value.value(), m_range, direction));
            // Refreshed directly, so a step shows even when the box is not registered with a
            // binding hub.
            m_field->refresh();
        };
    };
    m_up = new FormalWorkbenchStepperButton("chevron.up", step(WorkbenchStepDirection::up), steppers);
    m_down = new FormalWorkbenchStepperButton("chevron.down", step(WorkbenchStepDirection::down), steppers);
    m_up->setAccessibleName(QStringLiteral("增加"));
    m_down->setAccessibleName(QStringLiteral("减少"));
    // The keyboard steps with the arrow keys in the field: the arrows are no Tab stops of their own.
    m_up->setFocusPolicy(Qt::NoFocus);
    // Clicking an arrow with this policy does not move the focus to it, which is why the handler
    // has to clear the field's focus itself.
    m_down->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_up);
    column->addWidget(m_down);
    column->addStretch(1);
    layout->addWidget(steppers);

    setFixedSize(fieldWidth + ruleEditorNumberBoxChrome, ruleEditorNumberBoxHeight);
}

void RuleEditorNumberBox::refresh() { m_field->refresh(); }

void RuleEditorNumberBox::paintEvent(QPaintEvent*) { paintRoundedFill(*this, QRectF(rect()), m_fill, 6); }

// ---- RuleEditorCollapsingRow ----

RuleEditorCollapsingRow::RuleEditorCollapsingRow(QWidget* content, int leadingPadding, QWidget* parent)
    : QWidget(parent), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    // Starts in the shown layout, with 8 px above the content; setShown removes and restores that
    // gap.
    layout->setContentsMargins(leadingPadding, 8, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    // The Fixed policy makes the height from sizeHint() binding, which is what lets the row close
    // to nothing.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RuleEditorCollapsingRow::setShown(bool shown) {
    // Refreshes may call this repeatedly with the same value; stopping here spares the page a new
    // layout.
    if (shown == m_shown) return;
    m_shown = shown;
    auto* rowLayout = layout();
    QMargins margins = rowLayout->contentsMargins();
    // The gap has to go along with the content, or the layout would still ask for 8 px in a hidden
    // row.
    margins.setTop(shown ? 8 : 0);
    rowLayout->setContentsMargins(margins);
    // Hidden content takes no space, draws nothing, gets no clicks and no accessibility entry; the
    // row itself stays in place (zero high) with its objectName.
    m_content->setVisible(shown);
    setEnabled(shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) {
        // Undoes setFixedHeight(0), which had set minimum and maximum to 0. Lifting the maximum is
        // enough, as a minimum of 0 restricts nothing; without it a row once hidden would stay
        // closed.
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(0);
    }
    // The hints below depend on m_shown, so the parent layout must be told to ask for them again.
    updateGeometry();
}

QSize RuleEditorCollapsingRow::sizeHint() const {
    if (!m_shown) return {QWidget::sizeHint().width(), 0};
    return QWidget::sizeHint();
}

QSize RuleEditorCollapsingRow::minimumSizeHint() const {
    // Needed besides sizeHint(): a layout respects the minimum hint too, and a hidden row must not
    // hold the page open in width or height.
    if (!m_shown) return {0, 0};
    return QWidget::minimumSizeHint();
}

// ---- RuleEditorRadioGroup / RuleEditorPathPicker ----

RuleEditorRadioGroup::RuleEditorRadioGroup(QWidget* parent) : QWidget(parent) {}

// Titles serve as keys and must match exactly. With two equal titles the first one is returned,
// with no match null, so callers have to check.
FormalWorkbenchRadioOption* RuleEditorRadioGroup::option(const QString& title) const {
    const auto found = std::find_if(m_options.begin(), m_options.end(),
                                    [&](const FormalWorkbenchRadioOption* option) { return option->title() == title; });
    return found == m_options.end() ? nullptr : *found;
}

// Goes through all options, so the old mark is cleared in the same pass that sets the new one. A
// value that matches no title leaves the group without a selection.
void RuleEditorRadioGroup::showSelected(const QString& selected) {
    for (auto* option : m_options) option->setSelected(option->title() == selected);
}

RuleEditorPathPicker::RuleEditorPathPicker(QWidget* parent) : QWidget(parent) {}

// ---- RuleEditorRows ----

RuleEditorRows::RuleEditorRows(RuleEditorView& editor, const Clock* clock)
    : RuleEditorRows(editor.bindings(), editor.editorPalette(), designQColor(editor.theme().accent), clock) {}

// A given clock is kept by pointer and not copied, so it must live as long as dropdowns are built
// here; null selects the shared system clock.
RuleEditorRows::RuleEditorRows(RuleEditorBindingHub& bindings, RuleEditorPalette palette, QColor accent,
                               const Clock* clock)
    : m_bindings(bindings), m_palette(std::move(palette)), m_accent(std::move(accent)),
      m_clock(clock != nullptr ? clock : &sharedSystemClock()) {}

QLabel* RuleEditorRows::caption(const QString& text) const {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(designFont(14));
    setTextColor(*label, designQColor(m_palette.titleInk));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Pins the text's natural width so that a narrow row cannot cut it off. The width is measured
    // once: whoever changes the font or text afterwards must measure again.
    label->setMinimumWidth(label->sizeHint().width());
    return label;
}

QWidget* RuleEditorRows::sectionTitle(const QString& title, QFont::Weight weight) const {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 15, 0, 0);
    layout->setSpacing(0);
    auto* label = caption(title);
    label->setFont(designFont(14, weight));
    // caption() measured the text in the default weight. A heavier weight can be wider, so the
    // minimum is taken again after the font change.
    label->setMinimumWidth(label->sizeHint().width());
    layout->addWidget(label, 0, Qt::AlignLeft);
    return holder;
}

// The 20 px above the line belong to the holder, so callers need no spacing of their own.
QWidget* RuleEditorRows::sectionDivider() const {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new Hairline(designQColor(m_palette.hairline), holder));
    return holder;
}

// The field reads and writes through the binding itself; the registered refresh is for changes
// that reach the binding's sources from another control or from the model.
FormalWorkbenchLineField* RuleEditorRows::lineField(RuleEditorBinding<std::string> text,
                                                    const QString& placeholder) const {
    auto* field = new FormalWorkbenchLineField(WorkbenchTextBinding{text.reader(), text.writer()}, placeholder);
    field->setCursor(Qt::IBeamCursor);
    m_bindings.addRefresh(field, text.sources(), [field] { field->refresh(); });
    return field;
}

QWidget* RuleEditorRows::grayInput(QWidget* field) const {
    auto* box = new RoundedFill(designQColor(m_palette.fieldFill));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    field->setFont(designFont(14));
    // The layout makes the box the field's parent, so the caller no longer owns the field after
    // this call.
    layout->addWidget(field);
    box->setFixedHeight(34);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

QWidget* RuleEditorRows::grayTextArea(const QString& placeholder, RuleEditorBinding<std::string> text,
                                      int height) const {
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(0);
    auto* box = new RoundedFill(designQColor(m_palette.fieldFill), holder);
    // The height is that of the grey box alone. With the 10 px above it, a height of 90 gives a
    // holder 100 px tall.
    box->setFixedHeight(height);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* area = new FormalWorkbenchTextArea(WorkbenchTextBinding{text.reader(), text.writer()}, placeholder, box);
    // The viewport is the child that lies under the pointer in a scroll area, so the cursor is set
    // there and not on the area.
    area->viewport()->setCursor(Qt::IBeamCursor);
    inner->addWidget(area);
    outer->addWidget(box);
    m_bindings.addRefresh(area, text.sources(), [area] { area->refresh(); });
    return holder;
}

QWidget* RuleEditorRows::selectRow(const QString& title, int width, QWidget* content) const {
    auto* row = new QWidget;
    // The row keeps 10 px from whatever stands above it.
    auto* layout = rowLayout(row, 12, 0, 10);
    auto* label = caption(title);
    // The width is a lower limit, so that captions of rows built with the same width line up. With
    // 70, a caption of 56 px gets 70, and one of 84 px keeps 84 and moves its content right.
    label->setMinimumWidth(std::max(width, label->sizeHint().width()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    content->setParent(row);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    return row;
}

// Sets size and look only. No entries are filled in and no refresh is registered, so the caller
// must do both.
FormalWorkbenchDropdown* RuleEditorRows::makeDropdown(std::optional<int> width, std::optional<int> menuWidth,
                                                      int height, FormalWorkbenchDropdownPlacement placement) const {
    auto* dropdown = new FormalWorkbenchDropdown(*m_clock);
    FormalWorkbenchDropdownConfiguration configuration;
    configuration.fieldWidth = width;
    configuration.menuWidth = menuWidth;
    configuration.placement = placement;
    configuration.titleLeadingInset = 10;
    configuration.chevronReserve = 24;
    configuration.compactMenu = false;
    dropdown->setConfiguration(std::move(configuration));
    if (width) {
        // With a width the dropdown never changes size; without one it grows with its row from a
        // common minimum width.
        dropdown->setFixedSize(*width, height);
    } else {
        dropdown->setMinimumWidth(ruleEditorFlexibleDropdownMinimumWidth);
        dropdown->setFixedHeight(height);
        dropdown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return dropdown;
}

QWidget* RuleEditorRows::captioned(const QString& title, int spacing, QWidget* control) const {
    // A number field is named by its caption for a screen reader.
    if (auto* box = dynamic_cast<RuleEditorNumberBox*>(control); box && box->field()->accessibleName().isEmpty()) {
        // Only an empty name is filled in, so one set earlier is kept. Controls that are not
        // number boxes pass through unnamed.
        box->field()->setAccessibleName(title);
    }
    auto* row = new QWidget;
    auto* layout = rowLayout(row, spacing);
    layout->addWidget(caption(title), 0, Qt::AlignVCenter);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, keeping caption and control together on the left.
    layout->addStretch(1);
    return row;
}

RuleEditorNumberBox* RuleEditorRows::compactNumber(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range,
                                                   int fieldWidth) const {
    // The binding is copied into the box and not moved, because its sources are still needed for
    // the refresh.
    auto* box = new RuleEditorNumberBox(value, range, fieldWidth, designQColor(m_palette.fieldFill));
    m_bindings.addRefresh(box->field(), value.sources(), [box] { box->refresh(); });
    return box;
}

QWidget* RuleEditorRows::compactLabeledNumber(const QString& title, RuleEditorBinding<std::int64_t> value,
                                              WorkbenchIntegerRange range, int labelSpacing, int controlWidth) const {
    // controlWidth covers the whole box, so the chrome is taken off here and added again by the
    // box. A width smaller than the chrome gives a field of 0, and the box then ends up as wide as
    // the chrome, more than was asked for.
    return captioned(title, labelSpacing,
                     compactNumber(std::move(value), range, std::max(0, controlWidth - ruleEditorNumberBoxChrome)));
}

RuleEditorCollapsingRow* RuleEditorRows::customCharacterOffsetRow(RuleEditorBinding<bool> isVisible,
                                                                  RuleEditorBinding<std::int64_t> value,
                                                                  const QString& prefix, int leadingPadding,
                                                                  const QString& identifier) const {
    auto* content = new QWidget;
    auto* layout = rowLayout(content, 6);
    layout->addWidget(caption(prefix), 0, Qt::AlignVCenter);
    RuleEditorNumberBox* number = compactNumber(std::move(value), {0, 999}, ruleEditorDefaultNumberFieldWidth);
    // This row does not go through captioned(), so the field gets its spoken name here.
    number->field()->setAccessibleName(prefix + QStringLiteral("的字符数"));
    layout->addWidget(number, 0, Qt::AlignVCenter);
    layout->addWidget(caption(QStringLiteral("个字符后")), 0, Qt::AlignVCenter);
    auto* row = new RuleEditorCollapsingRow(content, leadingPadding);
    row->setObjectName(identifier);
    // Sets the state at build time, as the refresh below runs only on later changes. The number
    // keeps its own binding and refresh while the row is hidden, so it is current when the row
    // opens.
    row->setShown(isVisible.value());
    m_bindings.addRefresh(row, isVisible.sources(), [row, isVisible] { row->setShown(isVisible.value()); });
    return row;
}

FormalWorkbenchRadioOption* RuleEditorRows::radioOption(const QString& title, bool selected,
                                                        std::function<void()> action) const {
    return new FormalWorkbenchRadioOption(title, selected, m_accent, designQColor(m_palette.controlInk),
                                          std::move(action));
}

RuleEditorRadioGroup* RuleEditorRows::radioGroup(const QString& title, const std::vector<QStringList>& rows,
                                                 int columnWidth, RuleEditorBinding<QString> selected) const {
    auto* group = new RuleEditorRadioGroup;
    auto* layout = rowLayout(group, 12);
    layout->setAlignment(Qt::AlignTop);
    auto* label = caption(title);
    label->setMinimumWidth(std::max(ruleEditorRadioCaptionWidth, label->sizeHint().width()));
    // The caption is centred in a fixed 32 px and aligned to the top, so with several lines it
    // stands beside the first one and not beside the middle.
    label->setFixedHeight(32);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignTop);

    auto* lines = new QWidget(group);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString current = selected.value();
    for (const QStringList& entries : rows) {
        auto* line = new QWidget(lines);
        // A column width means a grid, whose fixed option widths already do the spacing; without
        // one the options are set 16 px apart.
        auto* lineLayout = rowLayout(line, columnWidth > 0 ? 0 : 16);
        for (const QString& entry : entries) {
            // The click only writes the title to the binding. The marks of the whole group are set
            // by the refresh registered below, through showSelected().
            auto* option = radioOption(entry, entry == current, [selected, entry] { selected.write(entry); });
            option->setParent(line);
            // Long titles win over the grid: in a column of 120, an option that needs 134 gets
            // 134, and the options after it on that line shift by 14.
            if (columnWidth > 0) option->setFixedWidth(std::max(columnWidth, option->sizeHint().width()));
            lineLayout->addWidget(option, 0, Qt::AlignLeft | Qt::AlignVCenter);
            // All lines share one list, so selecting an option in one line clears the mark in the
            // others.
            group->m_options.push_back(option);
        }
        lineLayout->addStretch(1);
        column->addWidget(line);
    }
    layout->addWidget(lines, 0, Qt::AlignTop);
    layout->addStretch(1);
    m_bindings.addRefresh(group, selected.sources(), [group, selected] { group->showSelected(selected.value()); });
    return group;
}

RuleEditorRadioGroup* RuleEditorRows::labeledRadioRow(const QString& title, const QStringList& options,
                                                      RuleEditorBinding<QString> selected) const {
    return radioGroup(title, {options}, 0, std::move(selected));
}

RuleEditorRadioGroup* RuleEditorRows::labeledTwoRowRadioGrid(const QString& title, const std::vector<QStringList>& rows,
                                                             RuleEditorBinding<QString> selected) const {
    return radioGroup(title, rows, ruleEditorRadioGridColumnWidth, std::move(selected));
}

RuleEditorPathPicker* RuleEditorRows::pathPicker(RuleEditorBinding<QString> path, const QString& placeholder,
                                                 Qt::TextElideMode truncationMode, std::function<void()> chooseAction,
                                                 std::function<void()> revealAction,
                                                 RuleEditorBinding<bool> canReveal) const {
    auto* picker = new RuleEditorPathPicker;
    auto* layout = rowLayout(picker, 8);
    // An empty path shows the placeholder, and the flag passed along tells the button which of the
    // two it has. The refresh below repeats the same rule, so the two must stay alike.
    const QString shown = path.value();
    picker->m_path = new FormalWorkbenchPathButton(shown.isEmpty() ? placeholder : shown, shown.isEmpty(),
                                                   truncationMode, designQColor("#25262C"), std::move(chooseAction),
                                                   picker);
    picker->m_path->setAccessibleName(QStringLiteral("选择路径"));
    picker->m_path->setSizePolicy(QSizePolicy::Expanding, picker->m_path->sizePolicy().verticalPolicy());
    picker->m_reveal = new FormalWorkbenchIconButton("folder", std::move(revealAction), picker);
    picker->m_reveal->setAccessibleName(QStringLiteral("打开所在位置"));
    picker->m_reveal->setObjectName(QStringLiteral("workbench-path-reveal-button"));
    picker->m_reveal->setEnabled(canReveal.value());
    layout->addWidget(picker->m_path, 1, Qt::AlignVCenter);
    layout->addWidget(picker->m_reveal, 0, Qt::AlignVCenter);

    auto* button = picker->m_path;
    // Path and reveal state have separate refreshes because their bindings may have different
    // sources. The lambda copies the placeholder, since it runs long after the caller's string may
    // be gone.
    m_bindings.addRefresh(button, path.sources(), [button, path, placeholder] {
        const QString value = path.value();
        button->setTitle(value.isEmpty() ? placeholder : value, value.isEmpty());
    });
    auto* reveal = picker->m_reveal;
    m_bindings.addRefresh(reveal, canReveal.sources(), [reveal, canReveal] { reveal->setEnabled(canReveal.value()); });
    return picker;
}

} // namespace LQBatchRename
