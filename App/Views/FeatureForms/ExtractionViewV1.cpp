/*
 * Builds an extraction form over a shared view model and redraws it from that model. User edits
 * are compared with the model's value and written through a setter per value; the model's observer
 * calls refresh, which reads everything again because the notification does not say what changed.
 * The optional check boxes are tied to the model by pairs of member function pointers: addToggle
 * connects the setter and keeps the getter for refresh. Widgets must exist before the model is
 * observed, and the group's layout before the first addToggle.
 */
#include "App/Views/FeatureForms/ExtractionViewV1.h"

#include "App/Views/FeatureForms/FeatureFormControls.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace LQBatchRename {

using Infrastructure::ExtractionOutputFormat;

namespace {

constexpr int kExtractionViewRowSpacing = 8;
constexpr double kExtractionViewTitlePixelSize = 14;
constexpr double kCaptionPixelSize = 10;
// Covers the label and the picker together, since it is set on the box that holds both.
constexpr int kFormatPickerWidth = 150;

// The format picker's options, in menu order.
constexpr std::array kFormatOptions{
    std::pair{ExtractionOutputFormat::xlsx, std::string_view{"Excel (.xlsx)"}},
    std::pair{ExtractionOutputFormat::docx, std::string_view{"Word (.docx)"}},
    std::pair{ExtractionOutputFormat::txt, std::string_view{"文本 (.txt)"}},
};

QString extractionViewText(std::string_view utf8) { return featureFormText(utf8); }

// Inverse of the lookup in onChosen: xlsx gives 0, docx 1 and txt 2. A format missing from the
// table gives -1, which leaves the picker without a selection.
int formatRow(ExtractionOutputFormat format) {
    for (std::size_t row = 0; row < kFormatOptions.size(); ++row) {
        if (kFormatOptions[row].first == format) return static_cast<int>(row);
    }
    return -1;
}

// A count of 3 reads "共 3 项"; an empty list reads "共 0 项".
QString sourceCountText(std::size_t count) { return QStringLiteral("共 %1 项").arg(count); }

} // namespace

// The view model must not be null, as the body reads it from the start. The chooser callbacks may
// be empty. Widgets that refresh never touches stay local variables; their Qt parent owns them.
ExtractionViewV1::ExtractionViewV1(std::shared_ptr<ExtractionViewModelV1> viewModel, std::string requestID,
                                   std::function<void()> chooseSources, std::function<void()> chooseDestination,
                                   QWidget* parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_requestID(std::move(requestID)),
      m_chooseSources(std::move(chooseSources)), m_chooseDestination(std::move(chooseDestination)) {
    setObjectName(QStringLiteral("extraction-workspace-v1"));
    // Read once. It decides whether the extension box is created at all, so a form does not follow
    // a later change of the source kind.
    const bool files = m_viewModel->sourceKind() == ExtractionSourceKindV1::file;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kExtractionViewRowSpacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* title = new QLabel(extractionViewText(m_viewModel->title()), this);
    title->setObjectName(QStringLiteral("extraction-title"));
    title->setFont(designFont(kExtractionViewTitlePixelSize, QFont::Bold));
    setAccessibleName(title->text());
    layout->addWidget(title);

    // Row: add items and their count.
    auto* sourcesRow = new QHBoxLayout;
    auto* addSources = new QPushButton(QStringLiteral("添加项目"), this);
    addSources->setObjectName(QStringLiteral("extraction-choose-sources"));
    m_sourceCount = new QLabel(this);
    m_sourceCount->setObjectName(QStringLiteral("extraction-source-count"));
    m_sourceCount->setFont(designBodyFont());
    featureFormUseSecondaryStyle(m_sourceCount);
    sourcesRow->addWidget(addSources);
    sourcesRow->addWidget(m_sourceCount);
    sourcesRow->addStretch(1);
    layout->addLayout(sourcesRow);

    // The fields to extract.
    auto* fields = new QGroupBox(QStringLiteral("提取内容"), this);
    fields->setObjectName(QStringLiteral("extraction-fields"));
    fields->setFont(designControlFont());
    // Must be installed before the toggles are added, because addToggle finds it through the
    // group's layout().
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* name = new QCheckBox(QStringLiteral("名称"), fields);
    name->setObjectName(QStringLiteral("extraction-include-name"));
    // The name is always part of the output: the box is checked, disabled and connected to
    // nothing, and it is not in m_toggles, so refresh leaves it alone.
    name->setChecked(true);
    name->setEnabled(false);
    fieldsLayout->addWidget(name);
    if (files) {
        addToggle(fields, "扩展名", "extraction-include-extension", &ExtractionViewModelV1::includesExtension,
                  &ExtractionViewModelV1::setIncludesExtension);
    }
    // The order of these calls is the order of the boxes in the group and of the entries in
    // m_toggles.
    addToggle(fields, "路径", "extraction-include-path", &ExtractionViewModelV1::includesPath,
              &ExtractionViewModelV1::setIncludesPath);
    addToggle(fields, "创建时间", "extraction-include-creation-time", &ExtractionViewModelV1::includesCreationTime,
              &ExtractionViewModelV1::setIncludesCreationTime);
    addToggle(fields, "修改时间", "extraction-include-modification-time",
              &ExtractionViewModelV1::includesModificationTime, &ExtractionViewModelV1::setIncludesModificationTime);
    layout->addWidget(fields);

    // Row: output name, format and destination.
    auto* outputRow = new QHBoxLayout;
    m_outputName = new FeatureFormTextField(QStringLiteral("输出文件名"), this);
    m_outputName->setObjectName(QStringLiteral("extraction-output-name"));
    auto* formatBox = new QWidget(this);
    formatBox->setObjectName(QStringLiteral("extraction-output-format"));
    formatBox->setFixedWidth(kFormatPickerWidth);
    auto* formatLayout = new QHBoxLayout(formatBox);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(4);
    auto* formatLabel = new QLabel(QStringLiteral("输出格式"), formatBox);
    formatLabel->setFont(designControlFont());
    QStringList formatTitles;
    // Filled in table order, so the picker's row is an index into kFormatOptions.
    for (const auto& option : kFormatOptions) formatTitles.push_back(extractionViewText(option.second));
    m_formatPicker = new FeatureFormPicker(QStringLiteral("输出格式"), formatTitles, formatBox);
    m_formatPicker->setObjectName(QStringLiteral("extraction-output-format-picker"));
    m_formatPicker->setMinimumContentsLength(4);
    // Sizes the picker by the four characters set above instead of its longest title, so that it
    // can share the narrow fixed box with its label.
    m_formatPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    formatLabel->setBuddy(m_formatPicker);
    formatLayout->addWidget(formatLabel);
    formatLayout->addWidget(m_formatPicker, 1);
    auto* chooseDestinationButton = new QPushButton(QStringLiteral("选择位置"), this);
    chooseDestinationButton->setObjectName(QStringLiteral("extraction-choose-destination"));
    outputRow->addWidget(m_outputName, 1);
    outputRow->addWidget(formatBox);
    outputRow->addWidget(chooseDestinationButton);
    layout->addLayout(outputRow);

    auto* note = new QLabel(QStringLiteral("支持 .xlsx、.docx 和 .txt；旧版 .xls 暂不可用"), this);
    note->setObjectName(QStringLiteral("legacy-xls-unavailable"));
    note->setFont(designFont(kCaptionPixelSize));
    featureFormUseSecondaryStyle(note);
    layout->addWidget(note);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("extraction-message"));
    m_message->setFont(designBodyFont());
    m_message->setWordWrap(true);
    featureFormUseSecondaryStyle(m_message);
    layout->addWidget(m_message);

    // Row: the two actions at the trailing edge.
    auto* actionRow = new QHBoxLayout;
    m_previewButton = new QPushButton(QStringLiteral("预览"), this);
    m_previewButton->setObjectName(QStringLiteral("extraction-preview"));
    m_exportButton = new QPushButton(QStringLiteral("导出"), this);
    m_exportButton->setObjectName(QStringLiteral("extraction-export"));
    featureFormUseProminentStyle(m_exportButton);
    actionRow->addStretch(1);
    actionRow->addWidget(m_previewButton);
    actionRow->addWidget(m_exportButton);
    layout->addLayout(actionRow);

    for (QPushButton* button : {addSources, chooseDestinationButton, m_previewButton, m_exportButton}) {
        button->setFont(designControlFont());
        // Keeps Enter in the output name field from pressing a button when the form sits in a
        // dialog.
        button->setAutoDefault(false);
    }

    connect(addSources, &QPushButton::clicked, this, [this] {
        // An empty callback would throw when called, so the click is dropped instead.
        if (m_chooseSources) m_chooseSources();
    });
    connect(chooseDestinationButton, &QPushButton::clicked, this, [this] {
        if (m_chooseDestination) m_chooseDestination();
    });
    // Converted to UTF-8 first, so that it can be compared with the model's own string. Text equal
    // to the model's is not written, which avoids a needless round of notifications.
    m_outputName->onEdited = [this](const QString& value) {
        std::string outputName = value.toStdString();
        if (outputName != m_viewModel->outputName()) m_viewModel->setOutputName(std::move(outputName));
    };
    // Row 2 selects txt. The picker also reports a choice of the row already shown, so a format
    // equal to the model's is dropped here.
    m_formatPicker->onChosen = [this](int row) {
        if (row < 0 || row >= static_cast<int>(kFormatOptions.size())) return;
        const ExtractionOutputFormat format = kFormatOptions[static_cast<std::size_t>(row)].first;
        if (format != m_viewModel->outputFormat()) m_viewModel->setOutputFormat(format);
    };
    // The plan itself is not shown: its records and message land in the model.
    connect(m_previewButton, &QPushButton::clicked, this, [this] { (void)m_viewModel->preview(m_requestID); });
    connect(m_exportButton, &QPushButton::clicked, this, [this] { m_viewModel->exportDocument(m_requestID); });

    // The callback captures this; the destructor resets the token that stands for it.
    m_observation = m_viewModel->observe([this] { refresh(); });
    // First fill: until now the toggles are unchecked, the count is blank and the buttons are
    // enabled whatever the model says.
    refresh();
}

// The token goes before the members and the child widgets, so the observation does not outlast
// what refresh uses.
ExtractionViewV1::~ExtractionViewV1() { m_observation.reset(); }

// Adds one check box bound to a model property through its getter and setter. The group must
// already have a layout. The title is read as UTF-8 because it holds Chinese text, while the
// object name is plain Latin-1.
QCheckBox* ExtractionViewV1::addToggle(QGroupBox* group, const char* title, const char* name,
                                       bool (ExtractionViewModelV1::*read)() const,
                                       void (ExtractionViewModelV1::*write)(bool)) {
    auto* box = new QCheckBox(QString::fromUtf8(title), group);
    box->setObjectName(QString::fromLatin1(name));
    group->layout()->addWidget(box);
    // Uses clicked, not toggled: clicked comes from the user, and setChecked in refresh does not
    // raise it. The getter is asked first, so the setter runs only for a real change; a box ticked
    // while the model already holds true writes nothing.
    connect(box, &QCheckBox::clicked, this, [this, read, write](bool checked) {
        if (((*m_viewModel).*read)() != checked) ((*m_viewModel).*write)(checked);
    });
    // Only the getter is kept, since refresh reads and never writes. The box pointer is not owned
    // here; the group deletes the box.
    m_toggles.push_back({box, read});
    return box;
}

// Copies the model's whole state into the widgets. It runs on every notification, so each part
// either checks for a difference first or can be repeated without effect.
void ExtractionViewV1::refresh() {
    const ExtractionViewModelV1& model = *m_viewModel;
    for (const Toggle& toggle : m_toggles) {
        const bool checked = (model.*toggle.read)();
        if (toggle.box->isChecked() != checked) {
            // Also silences toggled, so that no listener takes a redraw for a change by the user.
            const QSignalBlocker blocker(toggle.box);
            toggle.box->setChecked(checked);
        }
    }
    const QString count = sourceCountText(model.sources().size());
    if (m_sourceCount->text() != count) m_sourceCount->setText(count);
    // Leaves the text alone while an input method is composing and skips equal text, so the cursor
    // does not jump as the user types and the model answers.
    m_outputName->showText(extractionViewText(model.outputName()));
    m_formatPicker->showRow(formatRow(model.outputFormat()));

    const auto& message = model.message();
    // No message gives an empty string here, and the label is hidden below.
    const QString messageText = message ? extractionViewText(*message) : QString();
    if (m_message->text() != messageText) m_message->setText(messageText);
    m_message->setVisible(message.has_value());

    // The model decides each button separately, so one can be enabled while the other is not. Both
    // answers are read only here, so the model has to notify when either of them changes.
    m_previewButton->setEnabled(model.canPreview());
    m_exportButton->setEnabled(model.canExport());
}

} // namespace LQBatchRename
