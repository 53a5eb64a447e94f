/*
 * Lays out a form over a shared view model and keeps the two in step. An edit goes from a
 * control's callback through editDraft to the model's setDraft; the observer then calls refresh,
 * which puts the model's values back into the controls. The show calls used there do not raise the
 * edit callbacks, so a redraw cannot come back as an edit. Preview items are copied as text into a
 * small table model that also carries the muted colour of its second column. The constructor
 * creates the widgets before it observes the model, because refresh uses their pointers without
 * checks.
 */
#include "App/Views/FeatureForms/CreationViewV1.h"

#include "App/Views/FeatureForms/FeatureFormControls.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace LQBatchRename {

namespace {

constexpr int kRowSpacing = 8;
constexpr int kPreviewListMinimumHeight = 160;
constexpr int kPreviewRowHeight = 24;
// Title 3, semibold.
constexpr double kTitlePixelSize = 15;

QString text(std::string_view utf8) { return featureFormText(utf8); }

// The picker row of a kind is its index in kindOptions, the same order the picker was filled in. A
// kind that is not listed gives -1, which showRow passes on to the combo box as "no selection".
int kindRow(CreationOutputKindV1 kind) {
    const auto& options = CreationFormV1::kindOptions;
    const auto found = std::find_if(options.begin(), options.end(), [kind](const auto& option) { return option.first == kind; });
    return found == options.end() ? -1 : static_cast<int>(found - options.begin());
}

} // namespace

// The preview list's rows: the final name, and the write policy's raw value in the secondary colour.
class CreationPreviewListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Converts the text once, so data() only hands out stored strings while the view paints. The
    // rows are swapped between begin and end of a reset, since the number of rows may change and
    // the view must drop its old indexes.
    void setItems(const std::vector<CreationPlanItemV1>& items) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(items.size());
        for (const CreationPlanItemV1& item : items) {
            m_rows.push_back({text(item.finalName), text(BatchRenameCore::rawValue(item.writePolicy))});
        }
        endResetModel();
    }
    // An equal colour returns early, so repeated palette events cost no repaint. Otherwise only
    // column 1 is announced: with three rows the range runs from (0, 1) to (2, 1). Without rows
    // the last row would be -1 and its index invalid, hence the check for empty.
    void setSecondaryColor(const QColor& color) {
        if (color == m_secondary) return;
        m_secondary = color;
        if (!m_rows.empty()) Q_EMIT dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::ForegroundRole});
    }

    // A valid parent means a cell, and cells of a table have no children, so both counts are 0
    // there.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    // The row is checked again because it indexes a vector directly; the column is taken as 0 for
    // the name and anything else for the policy.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
        const Row& row = m_rows[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return index.column() == 0 ? row.finalName : row.writePolicy;
        // An empty variant for column 0 leaves the name in the view's own text colour.
        case Qt::ForegroundRole: return index.column() == 1 ? QVariant(m_secondary) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 1 ? Qt::AlignRight : Qt::AlignLeft));
        default: return {};
        }
    }

private:
    // One preview line, already converted for display; it keeps no link to the plan item it came
    // from.
    struct Row {
        QString finalName;
        QString writePolicy;
    };
    std::vector<Row> m_rows;
    QColor m_secondary;
};

// The view model must not be null: it is dereferenced before the constructor ends. The two chooser
// callbacks may be empty.
CreationViewV1::CreationViewV1(std::shared_ptr<CreationViewModelV1> viewModel, std::string requestID,
                               std::function<void()> chooseDestination, std::function<void()> chooseTemplate,
                               QWidget* parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_requestID(std::move(requestID)),
      m_chooseDestination(std::move(chooseDestination)), m_chooseTemplate(std::move(chooseTemplate)) {
    setObjectName(text(CreationFormV1::accessibilityIdentifier));
    setAccessibleName(text(CreationFormV1::title));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_title = new QLabel(text(CreationFormV1::title), this);
    m_title->setObjectName(QStringLiteral("creation-title"));
    m_title->setFont(designFont(kTitlePixelSize, QFont::DemiBold));
    layout->addWidget(m_title);

    // Row: the kind picker.
    auto* kindRowLayout = new QHBoxLayout;
    auto* kindLabel = new QLabel(text(CreationFormV1::kindPickerTitle), this);
    kindLabel->setFont(designControlFont());
    QStringList kindTitles;
    for (const auto& option : CreationFormV1::kindOptions) kindTitles.push_back(text(option.second));
    // Titles are added in the order of kindOptions, so a picker row can be used as an index into
    // that array in onChosen.
    m_kindPicker = new FeatureFormPicker(text(CreationFormV1::kindPickerTitle), kindTitles, this);
    m_kindPicker->setObjectName(QStringLiteral("creation-kind"));
    kindLabel->setBuddy(m_kindPicker);
    kindRowLayout->addWidget(kindLabel);
    kindRowLayout->addWidget(m_kindPicker, 1);
    layout->addLayout(kindRowLayout);

    // Row: the naming pattern and the count.
    auto* patternRow = new QHBoxLayout;
    m_namingPattern = new FeatureFormTextField(text(CreationFormV1::namingPatternTitle), this);
    m_namingPattern->setObjectName(QStringLiteral("creation-naming-pattern"));
    // Bounds come from CreationFormV1 and one click moves by 1. The stepper shows its lower bound
    // until the first refresh puts the draft's count in.
    m_count = new FeatureFormStepper(text(CreationFormV1::countLabelPrefix),
                                     {CreationFormV1::minimumCount, CreationFormV1::maximumCount}, 1, this);
    m_count->setObjectName(QStringLiteral("creation-count"));
    patternRow->addWidget(m_namingPattern, 1);
    patternRow->addWidget(m_count);
    layout->addLayout(patternRow);

    // Row: the sequence width, then the two choosers at the trailing edge.
    auto* widthRow = new QHBoxLayout;
    m_sequenceWidth = new FeatureFormStepper(text(CreationFormV1::sequenceWidthLabelPrefix),
                                             {CreationFormV1::minimumSequenceWidth, CreationFormV1::maximumSequenceWidth}, 1,
                                             this);
    m_sequenceWidth->setObjectName(QStringLiteral("creation-sequence-width"));
    m_chooseDestinationButton = new QPushButton(text(CreationFormV1::chooseDestinationButton), this);
    m_chooseDestinationButton->setObjectName(QStringLiteral("creation-choose-destination"));
    m_chooseTemplateButton = new QPushButton(text(CreationFormV1::chooseTemplateButton), this);
    m_chooseTemplateButton->setObjectName(QStringLiteral("creation-choose-template"));
    widthRow->addWidget(m_sequenceWidth);
    widthRow->addStretch(1);
    widthRow->addWidget(m_chooseDestinationButton);
    widthRow->addWidget(m_chooseTemplateButton);
    layout->addLayout(widthRow);

    // The preview list: painted rows of one table, one fixed row height for all.
    m_previewModel = new CreationPreviewListModel(this);
    // Set while the model has no rows, so this only stores the colour and announces nothing.
    m_previewModel->setSecondaryColor(designQColor(designRuntimeTheme(this).colors.inkMuted));
    m_previewList = new QTableView(this);
    m_previewList->setObjectName(QStringLiteral("creation-preview-list"));
    // The model has to be attached before the resize modes below: the horizontal header has no
    // sections 0 and 1 until a model supplies two columns.
    m_previewList->setModel(m_previewModel);
    m_previewList->setMinimumHeight(kPreviewListMinimumHeight);
    m_previewList->setShowGrid(false);
    m_previewList->setSelectionMode(QAbstractItemView::NoSelection);
    m_previewList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table only displays, so it stays out of the tab order between the form's controls.
    m_previewList->setFocusPolicy(Qt::NoFocus);
    m_previewList->horizontalHeader()->hide();
    // The name takes the width that is left over, while the policy column is just as wide as its
    // contents.
    m_previewList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_previewList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_previewList->verticalHeader()->hide();
    m_previewList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_previewList->verticalHeader()->setDefaultSectionSize(kPreviewRowHeight);
    m_previewList->setFont(designBodyFont());
    layout->addWidget(m_previewList);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("creation-message"));
    m_message->setFont(designBodyFont());
    m_message->setWordWrap(true);
    featureFormUseSecondaryStyle(m_message);
    layout->addWidget(m_message);

    // Row: the two actions at the trailing edge.
    auto* actionRow = new QHBoxLayout;
    m_previewButton = new QPushButton(text(CreationFormV1::previewButton), this);
    m_previewButton->setObjectName(QStringLiteral("creation-preview"));
    m_executeButton = new QPushButton(text(CreationFormV1::executeButton), this);
    m_executeButton->setObjectName(QStringLiteral("creation-execute"));
    featureFormUseProminentStyle(m_executeButton);
    actionRow->addStretch(1);
    actionRow->addWidget(m_previewButton);
    actionRow->addWidget(m_executeButton);
    layout->addLayout(actionRow);

    for (QPushButton* button : {m_chooseDestinationButton, m_chooseTemplateButton, m_previewButton, m_executeButton}) {
        button->setFont(designControlFont());
        // Inside a dialog, push buttons are auto-default, and Enter in the pattern field could
        // then press one of them.
        button->setAutoDefault(false);
    }

    // The row is checked against the options before it is used as an index, so -1 or a row past
    // the end changes nothing. Row 0 writes the kind stored in kindOptions[0].
    m_kindPicker->onChosen = [this](int row) {
        if (row < 0 || row >= static_cast<int>(CreationFormV1::kindOptions.size())) return;
        const CreationOutputKindV1 kind = CreationFormV1::kindOptions[static_cast<std::size_t>(row)].first;
        editDraft([kind](CreationDraftV1& draft) { draft.kind = kind; });
    };
    m_namingPattern->onEdited = [this](const QString& pattern) {
        // The pattern is stored as UTF-8 and captured by value. The field holds back edits while
        // an input method is composing, so half-typed text does not reach the draft.
        editDraft([value = pattern.toStdString()](CreationDraftV1& draft) { draft.namingPattern = value; });
    };
    // The stepper already shows the new count when this runs; the model's answer then confirms or
    // replaces it through refresh.
    m_count->onStepped = [this](std::int64_t count) {
        editDraft([count](CreationDraftV1& draft) { draft.count = count; });
    };
    m_sequenceWidth->onStepped = [this](std::int64_t width) {
        editDraft([width](CreationDraftV1& draft) { draft.sequenceWidth = width; });
    };
    connect(m_chooseDestinationButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a form built without a chooser ignores the
        // click.
        if (m_chooseDestination) m_chooseDestination();
    });
    connect(m_chooseTemplateButton, &QPushButton::clicked, this, [this] {
        if (m_chooseTemplate) m_chooseTemplate();
    });
    // Both actions return at once; the model drops one asked for while another runs.
    connect(m_previewButton, &QPushButton::clicked, this, [this] { m_viewModel->preview(m_requestID); });
    connect(m_executeButton, &QPushButton::clicked, this, [this] { m_viewModel->execute(m_requestID); });

    // The callback captures this, so the token lives in a member and is reset in the destructor.
    m_observation = m_viewModel->observe([this](const CreationViewModelChangeV1& change) { refresh(change); });
    // Sets all four flags to fill the whole form from the model's present state, without relying
    // on observe to report it.
    refresh({.draft = true, .previewItems = true, .isBusy = true, .message = true});
}

// Lets the observation go first, while the child widgets that refresh writes to still exist;
// QWidget's destructor deletes them later.
CreationViewV1::~CreationViewV1() { m_observation.reset(); }

void CreationViewV1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme change reaches the form as a new palette; the list's secondary colour follows it.
    if (event->type() == QEvent::PaletteChange) {
        m_previewModel->setSecondaryColor(designQColor(designRuntimeTheme(this).colors.inkMuted));
    }
}

// Changes one field on a copy of the draft and writes the copy back whole. With a count of 3 and a
// step to 4, the copy differs only in its count and is written; an edit that sets 3 again leaves
// it equal and ends here.
void CreationViewV1::editDraft(const std::function<void(CreationDraftV1&)>& edit) {
    CreationDraftV1 draft = m_viewModel->draft();
    edit(draft);
    // The model ignores an equal draft; checked here too, so an unchanged value is never written.
    if (draft == m_viewModel->draft()) return;
    // This may run refresh before it returns, and the local draft has been moved from, so nothing
    // should follow that uses it.
    m_viewModel->setDraft(std::move(draft));
}

// Updates only the groups whose flags are set. A change in the model that arrives without its flag
// therefore stays unseen until a later change carries it.
void CreationViewV1::refresh(const CreationViewModelChangeV1& change) {
    if (change.draft) {
        const CreationDraftV1& draft = m_viewModel->draft();
        m_kindPicker->showRow(kindRow(draft.kind));
        // During an input method composition the field keeps this text aside instead of replacing
        // what is being typed.
        m_namingPattern->showText(text(draft.namingPattern));
        m_count->showValue(draft.count);
        m_sequenceWidth->showValue(draft.sequenceWidth);
        // Read only together with the draft, so whatever decides the button's visibility has to be
        // reported as a draft change.
        m_chooseTemplateButton->setVisible(m_viewModel->showsTemplateButton());
    }
    if (change.previewItems) {
        m_previewModel->setItems(m_viewModel->previewItems());
        // Hidden without items, so the minimum height takes no room in an empty form.
        m_previewList->setVisible(!m_viewModel->previewItems().empty());
    }
    if (change.message) {
        // A missing message clears and hides the label; a message that is present but empty would
        // still show the label.
        const auto& message = m_viewModel->message();
        m_message->setText(message ? text(*message) : QString());
        m_message->setVisible(message.has_value());
    }
    if (change.isBusy) {
        // Only the two actions are locked while the model is busy; the fields and choosers stay
        // usable.
        const bool idle = !m_viewModel->isBusy();
        m_previewButton->setEnabled(idle);
        m_executeButton->setEnabled(idle);
    }
}

} // namespace LQBatchRename
