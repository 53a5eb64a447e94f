// Stand-ins for the editor's row builders until their own sources land; replaced then.

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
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

// Picks the caller's clock, or else one SystemClock shared by such calls. The static is created
// once and lives until the program ends, so that reference stays valid; a clock passed in must
// outlive whatever keeps the reference.
const Clock& stubClock(const Clock* clock) {
    static const SystemClock system;
    return clock != nullptr ? *clock : system;
}

// Rounded background for the fields placed inside it: Qt paints a parent before its children, so
// the fill lies beneath them.
class StubFill final : public QWidget {
public:
    StubFill(QColor fill, QWidget* parent = nullptr) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
};

} // namespace

// Moves the value one step and brings it into the range. With 0 to 999, up turns 5 into 6 and -5
// into 0, and leaves 999 or 1200 as they are; down turns 5 into 4, 0 or -5 into 0, and 1200 into
// 999. The bounds need a spare integer beyond them, as lowerBound - 1 and upperBound + 1 are
// computed.
std::int64_t ruleEditorSteppedValue(std::int64_t value, WorkbenchIntegerRange range, RuleEditorStep step) {
    if (step == RuleEditorStep::up) {
        // Tested first, so value + 1 below cannot overflow. A value above the range is returned
        // unchanged, not lowered.
        if (value >= range.upperBound) return value;
        // Since value is below the upper bound here, the first branch is taken just when the lower
        // bound exceeds the upper one.
        return std::max(value, range.lowerBound - 1) + 1 > range.upperBound ? range.upperBound
                                                                           : std::max(value + 1, range.lowerBound);
    }
    if (value <= range.lowerBound) return range.lowerBound;
    // Clamping to upperBound + 1 before subtracting lands a value that is too high exactly on the
    // upper bound.
    return std::min(value, range.upperBound + 1) - 1;
}

RuleEditorNumberBox::RuleEditorNumberBox(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range,
                                         int fieldWidth, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_range(range), m_fill(fill) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 0, 7, 0);
    layout->setSpacing(0);
    // The parameter was moved from in the initialiser list, so the field's reader and writer come
    // from m_value. Field and steppers thus work on the same bound value.
    m_field = new FormalWorkbenchNumberField(WorkbenchIntegerBinding{m_value.reader(), m_value.writer()}, range, this);
    m_field->setFixedWidth(fieldWidth);
    layout->addWidget(m_field);
    auto* steppers = new QVBoxLayout;
    steppers->setContentsMargins(0, 0, 0, 0);
    steppers->setSpacing(0);
    // The value is read at the click, not stored when the box is built, so changes made in between
    // count. The press only writes; refresh is what updates the field, and compactNumber registers
    // it with the hub.
    m_up = new FormalWorkbenchStepperButton("chevron.up", [this] {
        m_value.write(ruleEditorSteppedValue(m_value.value(), m_range, RuleEditorStep::up));
    }, this);
    m_down = new FormalWorkbenchStepperButton("chevron.down", [this] {
        m_value.write(ruleEditorSteppedValue(m_value.value(), m_range, RuleEditorStep::down));
    }, this);
    m_up->setFixedSize(16, 14);
    m_down->setFixedSize(16, 14);
    steppers->addWidget(m_up);
    steppers->addWidget(m_down);
    layout->addLayout(steppers);
    // Beside the field the margins take 14 pixels and the steppers 16, so
    // ruleEditorNumberBoxChrome has to cover 30; the two steppers need 28 in height.
    setFixedSize(fieldWidth + ruleEditorNumberBoxChrome, ruleEditorNumberBoxHeight);
}

void RuleEditorNumberBox::refresh() { m_field->refresh(); }

void RuleEditorNumberBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, m_fill);
}

RuleEditorCollapsingRow::RuleEditorCollapsingRow(QWidget* content, int leadingPadding, QWidget* parent)
    : QWidget(parent), m_content(content) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(leadingPadding, 8, 0, 0);
    layout->addWidget(content);
    layout->addStretch(1);
}

// Folding hides the content but leaves the row itself in its layout with no height. The row is
// also disabled and lets mouse events through, and updateGeometry makes the parent layout ask for
// the size hints again.
void RuleEditorCollapsingRow::setShown(bool shown) {
    m_shown = shown;
    m_content->setVisible(shown);
    setEnabled(shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
    updateGeometry();
}

QSize RuleEditorCollapsingRow::sizeHint() const {
    // The layout's top margin of 8 would still count with the content hidden, hence the explicit
    // height of 0.
    return m_shown ? QWidget::sizeHint() : QSize(QWidget::sizeHint().width(), 0);
}
QSize RuleEditorCollapsingRow::minimumSizeHint() const {
    return m_shown ? QWidget::minimumSizeHint() : QSize(0, 0);
}

RuleEditorRows::RuleEditorRows(RuleEditorView& editor, const Clock* clock)
    : m_bindings(editor.bindings()), m_palette(editor.editorPalette()), m_accent(designQColor(editor.theme().accent)),
      m_clock(clock) {}

// The hub is held by reference, as a QObject cannot be copied, and must outlive this object. A
// null clock is allowed: makeDropdown then gets the shared one from stubClock.
RuleEditorRows::RuleEditorRows(RuleEditorBindingHub& bindings, RuleEditorPalette palette, QColor accent,
                               const Clock* clock)
    : m_bindings(bindings), m_palette(palette), m_accent(std::move(accent)), m_clock(clock) {}

// Returned without a parent, so it belongs to the caller until a layout on a widget adopts it.
QLabel* RuleEditorRows::caption(const QString& text) const {
    auto* label = new QLabel(text);
    label->setFont(designFont(14));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, designQColor(m_palette.titleInk));
    label->setPalette(colours);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

QWidget* RuleEditorRows::sectionTitle(const QString& title, QFont::Weight weight) const {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 15, 0, 0);
    auto* label = caption(title);
    label->setFont(designFont(14, weight));
    layout->addWidget(label);
    return holder;
}

QWidget* RuleEditorRows::sectionDivider() const {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 20, 0, 0);
    auto* rule = new QWidget(holder);
    rule->setFixedHeight(1);
    // A plain child widget does not paint its Window colour unless this is set, and the line would
    // not show.
    rule->setAutoFillBackground(true);
    QPalette colours = rule->palette();
    colours.setColor(QPalette::Window, designQColor(m_palette.hairline));
    rule->setPalette(colours);
    layout->addWidget(rule);
    return holder;
}

FormalWorkbenchLineField* RuleEditorRows::lineField(RuleEditorBinding<std::string> text,
                                                    const QString& placeholder) const {
    auto* field = new FormalWorkbenchLineField(WorkbenchTextBinding{text.reader(), text.writer()}, placeholder);
    // The hub tracks the field itself as the control, so the captured raw pointer is not used
    // after the field is destroyed. Registering also runs the first refresh.
    m_bindings.addRefresh(field, text.sources(), [field] { field->refresh(); });
    return field;
}

QWidget* RuleEditorRows::grayInput(QWidget* field) const {
    auto* fill = new StubFill(designQColor(m_palette.fieldFill));
    auto* layout = new QHBoxLayout(fill);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(field);
    fill->setFixedHeight(34);
    return fill;
}

QWidget* RuleEditorRows::grayTextArea(const QString& placeholder, RuleEditorBinding<std::string> text,
                                      int height) const {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 10, 0, 0);
    auto* fill = new StubFill(designQColor(m_palette.fieldFill), holder);
    fill->setFixedHeight(height);
    auto* fillLayout = new QVBoxLayout(fill);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    auto* area = new FormalWorkbenchTextArea(WorkbenchTextBinding{text.reader(), text.writer()}, placeholder, fill);
    fillLayout->addWidget(area);
    layout->addWidget(fill);
    m_bindings.addRefresh(area, text.sources(), [area] { area->refresh(); });
    return holder;
}

QWidget* RuleEditorRows::selectRow(const QString& title, int width, QWidget* content) const {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(12);
    auto* label = caption(title);
    // A common minimum width lines up the controls of several rows; a longer title still widens
    // its label.
    label->setMinimumWidth(width);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    return row;
}

FormalWorkbenchDropdown* RuleEditorRows::makeDropdown(std::optional<int> width, std::optional<int> menuWidth,
                                                      int height, FormalWorkbenchDropdownPlacement placement) const {
    auto* dropdown = new FormalWorkbenchDropdown(stubClock(m_clock));
    FormalWorkbenchDropdownConfiguration configuration;
    configuration.fieldWidth = width;
    configuration.menuWidth = menuWidth;
    configuration.placement = placement;
    dropdown->setConfiguration(configuration);
    // With a width the dropdown is fixed in both directions; without one it grows with the row
    // from a minimum width.
    if (width) {
        dropdown->setFixedSize(*width, height);
    } else {
        dropdown->setMinimumWidth(ruleEditorFlexibleDropdownMinimumWidth);
        dropdown->setFixedHeight(height);
        dropdown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return dropdown;
}

QWidget* RuleEditorRows::captioned(const QString& title, int spacing, QWidget* control) const {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(caption(title));
    layout->addWidget(control);
    return row;
}

RuleEditorNumberBox* RuleEditorRows::compactNumber(RuleEditorBinding<std::int64_t> value,
                                                   WorkbenchIntegerRange range, int fieldWidth) const {
    // Copied, not moved, because value.sources() is read on the next line.
    auto* box = new RuleEditorNumberBox(value, range, fieldWidth, designQColor(m_palette.fieldFill));
    m_bindings.addRefresh(box, value.sources(), [box] { box->refresh(); });
    return box;
}

RuleEditorCollapsingRow* RuleEditorRows::customCharacterOffsetRow(RuleEditorBinding<bool> isVisible,
                                                                  RuleEditorBinding<std::int64_t> value,
                                                                  const QString& prefix, int leadingPadding,
                                                                  const QString& identifier) const {
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(caption(prefix));
    layout->addWidget(compactNumber(std::move(value), WorkbenchIntegerRange{0, 999}));
    layout->addWidget(caption(QStringLiteral("个字符后")));
    auto* row = new RuleEditorCollapsingRow(content, leadingPadding);
    row->setObjectName(identifier);
    // Two registrations drive the row: the number follows its own sources through compactNumber,
    // and the folding follows isVisible. As addRefresh runs its callback at once, the row starts
    // folded or open as isVisible says.
    m_bindings.addRefresh(row, isVisible.sources(), [row, isVisible] { row->setShown(isVisible.value()); });
    return row;
}

FormalWorkbenchRadioOption* RuleEditorRows::radioOption(const QString& title, bool selected,
                                                        std::function<void()> action) const {
    // The selected state is passed once and nothing is registered with the hub, so a later change
    // of selection is up to the caller.
    return new FormalWorkbenchRadioOption(title, selected, m_accent, designQColor(m_palette.controlInk),
                                          std::move(action));
}

RuleEditorRadioGroup::RuleEditorRadioGroup(QWidget* parent) : QWidget(parent) {}
RuleEditorPathPicker::RuleEditorPathPicker(QWidget* parent) : QWidget(parent) {}

} // namespace LQBatchRename

// The header of these stand-ins has no source of its own yet: its meta-objects come from here.
#include "moc_RuleEditorRows.cpp"
