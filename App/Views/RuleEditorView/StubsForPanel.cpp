// Stand-ins for the editor's row builders, so that the creation page builds and runs on its own.

#include "App/Views/RuleEditorView/RuleEditorRows.h"

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace LQBatchRename {

std::int64_t ruleEditorSteppedValue(std::int64_t value, WorkbenchIntegerRange range, RuleEditorStep step) {
    if (step == RuleEditorStep::up) {
        if (value >= range.upperBound) return value;
        const auto clamped = std::max(value, range.lowerBound);
        return clamped == value ? value + 1 : clamped;
    }
    if (value <= range.lowerBound) return value < range.lowerBound ? range.lowerBound : value;
    const auto clamped = std::min(value, range.upperBound);
    return clamped == value ? value - 1 : clamped;
}

namespace {
const Clock& defaultClock() {
    static SystemClock clock;
    return clock;
}
QHBoxLayout* line(QWidget* host, int spacing) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

RuleEditorNumberBox::RuleEditorNumberBox(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range, int fieldWidth,
                                         const QColor& fill, QWidget* parent)
    : QWidget(parent), m_value(value), m_range(range), m_fill(fill) {
    setFixedSize(fieldWidth + ruleEditorNumberBoxChrome, ruleEditorNumberBoxHeight);
    auto* layout = line(this, 0);
    layout->setContentsMargins(7, 0, 7, 0);
    m_field = new FormalWorkbenchNumberField(
        WorkbenchIntegerBinding{[value] { return value.value(); }, [value](std::int64_t v) { value.write(v); }}, range);
    m_field->setFixedWidth(fieldWidth);
    layout->addWidget(m_field);
    auto* steppers = new QWidget;
    auto* column = new QVBoxLayout(steppers);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_up = new FormalWorkbenchStepperButton("chevron.up", [this] {
        m_value.write(ruleEditorSteppedValue(m_value.value(), m_range, RuleEditorStep::up));
        refresh();
    });
    m_down = new FormalWorkbenchStepperButton("chevron.down", [this] {
        m_value.write(ruleEditorSteppedValue(m_value.value(), m_range, RuleEditorStep::down));
        refresh();
    });
    column->addWidget(m_up);
    column->addWidget(m_down);
    layout->addWidget(steppers);
}

void RuleEditorNumberBox::refresh() { m_field->refresh(); }

void RuleEditorNumberBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(rect(), 6, 6);
}

RuleEditorCollapsingRow::RuleEditorCollapsingRow(QWidget* content, int leadingPadding, QWidget* parent)
    : QWidget(parent), m_content(content) {
    auto* layout = line(this, 0);
    layout->setContentsMargins(leadingPadding, 8, 0, 0);
    layout->addWidget(content);
}

void RuleEditorCollapsingRow::setShown(bool shown) {
    m_shown = shown;
    m_content->setVisible(shown);
    setEnabled(shown);
    setFixedHeight(shown ? QWIDGETSIZE_MAX : 0);
    if (shown) setMinimumHeight(0), setMaximumHeight(QWIDGETSIZE_MAX);
    updateGeometry();
}

QSize RuleEditorCollapsingRow::sizeHint() const { return m_shown ? QWidget::sizeHint() : QSize(0, 0); }
QSize RuleEditorCollapsingRow::minimumSizeHint() const { return m_shown ? QWidget::minimumSizeHint() : QSize(0, 0); }

RuleEditorRadioGroup::RuleEditorRadioGroup(QWidget* parent) : QWidget(parent) {}

FormalWorkbenchRadioOption* RuleEditorRadioGroup::option(const QString& title) const {
    for (auto* option : m_options) {
        if (option->title() == title) return option;
    }
    return nullptr;
}

void RuleEditorRadioGroup::showSelected(const QString& selected) {
    for (auto* option : m_options) option->setSelected(option->title() == selected);
}

RuleEditorPathPicker::RuleEditorPathPicker(QWidget* parent) : QWidget(parent) {}

RuleEditorRows::RuleEditorRows(RuleEditorView& editor, const Clock* clock)
    : m_bindings(editor.bindings()), m_palette(editor.editorPalette()), m_accent(designQColor(editor.theme().accent)),
      m_clock(clock) {}

QLabel* RuleEditorRows::caption(const QString& text) const {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    return label;
}

QWidget* RuleEditorRows::sectionDivider() const {
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 20, 0, 0);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, designQColor(m_palette.hairline));
    rule->setPalette(palette);
    layout->addWidget(rule);
    return host;
}

QWidget* RuleEditorRows::grayTextArea(const QString& placeholder, RuleEditorBinding<std::string> text, int height) const {
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 10, 0, 0);
    auto* area = new FormalWorkbenchTextArea(
        WorkbenchTextBinding{[text] { return text.value(); }, [text](const std::string& value) { text.write(value); }},
        placeholder);
    area->setFixedHeight(height);
    layout->addWidget(area);
    m_bindings.addRefresh(area, text.sources(), [area] { area->refresh(); });
    return host;
}

QWidget* RuleEditorRows::selectRow(const QString& title, int width, QWidget* content) const {
    auto* host = new QWidget;
    auto* layout = line(host, 12);
    QLabel* label = caption(title);
    label->setMinimumWidth(width);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return host;
}

FormalWorkbenchDropdown* RuleEditorRows::makeDropdown(std::optional<int> width, std::optional<int> menuWidth, int height,
                                                      FormalWorkbenchDropdownPlacement placement) const {
    auto* dropdown = new FormalWorkbenchDropdown(m_clock ? *m_clock : defaultClock());
    FormalWorkbenchDropdownConfiguration configuration;
    configuration.fieldWidth = width;
    configuration.menuWidth = menuWidth;
    configuration.placement = placement;
    dropdown->setConfiguration(configuration);
    if (width) {
        dropdown->setFixedSize(*width, height);
    } else {
        dropdown->setMinimumWidth(ruleEditorFlexibleDropdownMinimumWidth);
        dropdown->setFixedHeight(height);
    }
    return dropdown;
}

QWidget* RuleEditorRows::captioned(const QString& title, int spacing, QWidget* control) const {
    auto* host = new QWidget;
    auto* layout = line(host, spacing);
    layout->addWidget(caption(title));
    layout->addWidget(control);
    return host;
}

RuleEditorNumberBox* RuleEditorRows::compactNumber(RuleEditorBinding<std::int64_t> value, WorkbenchIntegerRange range,
                                                   int fieldWidth) const {
    auto* box = new RuleEditorNumberBox(value, range, fieldWidth, designQColor(m_palette.fieldFill));
    m_bindings.addRefresh(box, value.sources(), [box] { box->refresh(); });
    return box;
}

QWidget* RuleEditorRows::compactLabeledNumber(const QString& title, RuleEditorBinding<std::int64_t> value,
                                              WorkbenchIntegerRange range, int labelSpacing, int controlWidth) const {
    return captioned(title, labelSpacing, compactNumber(value, range, controlWidth - ruleEditorNumberBoxChrome));
}

RuleEditorCollapsingRow* RuleEditorRows::customCharacterOffsetRow(RuleEditorBinding<bool> isVisible,
                                                                  RuleEditorBinding<std::int64_t> value, const QString& prefix,
                                                                  int leadingPadding, const QString& identifier) const {
    auto* content = new QWidget;
    auto* layout = line(content, 6);
    layout->addWidget(caption(prefix));
    layout->addWidget(compactNumber(value, {0, 999}));
    layout->addWidget(caption(QStringLiteral("个字符后")));
    auto* row = new RuleEditorCollapsingRow(content, leadingPadding);
    row->setObjectName(identifier);
    m_bindings.addRefresh(row, isVisible.sources(), [row, isVisible] { row->setShown(isVisible.value()); });
    return row;
}

RuleEditorRadioGroup* RuleEditorRows::labeledRadioRow(const QString& title, const QStringList& options,
                                                      RuleEditorBinding<QString> selected) const {
    return radioGroup(title, {options}, 0, selected);
}

RuleEditorRadioGroup* RuleEditorRows::labeledTwoRowRadioGrid(const QString& title, const std::vector<QStringList>& rows,
                                                             RuleEditorBinding<QString> selected) const {
    return radioGroup(title, rows, ruleEditorRadioGridColumnWidth, selected);
}

RuleEditorRadioGroup* RuleEditorRows::radioGroup(const QString& title, const std::vector<QStringList>& rows, int columnWidth,
                                                 RuleEditorBinding<QString> selected) const {
    auto* group = new RuleEditorRadioGroup;
    auto* layout = line(group, 12);
    QLabel* label = caption(title);
    label->setFixedSize(ruleEditorRadioCaptionWidth, 32);
    layout->addWidget(label, 0, Qt::AlignTop);
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(columnWidth ? 0 : 16);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c) {
            const QString text = rows[static_cast<std::size_t>(r)][c];
            auto* option = radioOption(text, false, [selected, text] { selected.write(text); });
            if (columnWidth) option->setFixedWidth(columnWidth);
            group->m_options.push_back(option);
            gridLayout->addWidget(option, r, c);
        }
    }
    layout->addWidget(grid);
    layout->addStretch(1);
    m_bindings.addRefresh(group, selected.sources(), [group, selected] { group->showSelected(selected.value()); });
    return group;
}

FormalWorkbenchRadioOption* RuleEditorRows::radioOption(const QString& title, bool selected, std::function<void()> action) const {
    return new FormalWorkbenchRadioOption(title, selected, m_accent, designQColor(m_palette.controlInk), std::move(action));
}

RuleEditorPathPicker* RuleEditorRows::pathPicker(RuleEditorBinding<QString> path, const QString& placeholder,
                                                 Qt::TextElideMode truncationMode, std::function<void()> chooseAction,
                                                 std::function<void()> revealAction, RuleEditorBinding<bool> canReveal) const {
    auto* picker = new RuleEditorPathPicker;
    auto* layout = line(picker, 8);
    picker->m_path = new FormalWorkbenchPathButton(placeholder, true, truncationMode, designQColor(m_palette.titleInk),
                                                   std::move(chooseAction));
    picker->m_reveal = new FormalWorkbenchIconButton("folder", std::move(revealAction));
    picker->m_reveal->setObjectName(QStringLiteral("workbench-path-reveal-button"));
    layout->addWidget(picker->m_path, 1);
    layout->addWidget(picker->m_reveal);
    auto sources = path.sources();
    sources.insert(sources.end(), canReveal.sources().begin(), canReveal.sources().end());
    m_bindings.addRefresh(picker, sources, [picker, path, canReveal, placeholder] {
        const QString shown = path.value();
        picker->m_path->setTitle(shown.isEmpty() ? placeholder : shown, shown.isEmpty());
        picker->m_reveal->setEnabled(canReveal.value());
    });
    return picker;
}

} // namespace LQBatchRename

#include "moc_RuleEditorRows.cpp"
