/*
 * Builds the extraction page from top to bottom and ties its controls to the view model. A control
 * writes through its binding into the extraction draft or the subfolder setting, and the published
 * property of that value brings the result back to the control. The folder takes another way: the
 * picker opens the chooser, and the answer goes to the view model's extraction part, from where
 * the draft refreshes the picker. The constructor sets all of this up once; afterwards only
 * bindings, refreshes and the picker's callbacks run, so the editor, the view model and the
 * services must stay alive as long as the page.
 */
#include "App/Views/RuleEditorView/ExtractionEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchHelp.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlash.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorBinding.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Packages/Support/EnumRawValue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace {

constexpr int kLabelColumnWidth = 60;
constexpr int kDropdownHeight = 34;
constexpr int kNameAreaHeight = 72;

QLabel* titleLabel(const QString& text, QFont::Weight weight, const RuleEditorPalette& palette, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(designFont(14, weight));
    // The label's palette is copied and only its text colour replaced, so the other colour roles
    // stay as they were.
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, designQColor(palette.titleInk));
    label->setPalette(ink);
    return label;
}

// A draft field as a check box of the workbench's style, written through `binding`.
FormalWorkbenchCheckBox* boundCheckBox(RuleEditorBindingHub& bindings, const QString& title, const QString& identifier,
                                       const QColor& accent, RuleEditorBinding<bool> binding, QWidget* parent) {
    auto* box = new FormalWorkbenchCheckBox(title, FormalWorkbenchCheckboxStyle{accent, designQColor(kWorkbenchControlOutlineHex)},
                                            parent);
    box->setObjectName(identifier);
    box->setLabelPixelSize(14);
    // The binding listens to clicked, which Qt emits for a click but not for setChecked(). A
    // refresh that sets the box from the model therefore does not come back as a write to the
    // model.
    bindings.bind(
        box, &QAbstractButton::clicked, std::move(binding), [](bool checked) { return checked; },
        [](FormalWorkbenchCheckBox& control, bool value) { control.setChecked(value); });
    return box;
}

// A widget with `padding` px of room above it.
QWidget* paddedAbove(QWidget* content, int padding) {
    // The holder is made without a parent and takes over the content, so whoever calls this must
    // put the holder into a layout that adopts it, as the page's column does.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, padding, 0, 0);
    layout->setSpacing(0);
    content->setParent(holder);
    layout->addWidget(content);
    return holder;
}

} // namespace

std::string extractionDirectoryDisplayName(const std::string& targetDirectoryPath) {
    if (targetDirectoryPath.empty()) return {};
    // Trailing slashes are skipped by finding the last other character. For "/a/b//" end is 3, the
    // slash before it is at 2, start becomes 3, and one character, "b", is returned.
    const auto end = targetDirectoryPath.find_last_not_of('/');
    // A path made of slashes alone has no last component, so "/" and "//" both show as "/".
    if (end == std::string::npos) return "/";
    const auto slash = targetDirectoryPath.find_last_of('/', end);
    // A path without a slash before its last component is taken from its beginning: "docs/" has
    // end 3 and no earlier slash, so the result is "docs".
    const auto start = slash == std::string::npos ? 0 : slash + 1;
    return targetDirectoryPath.substr(start, end + 1 - start);
}

ExtractionEditor::ExtractionEditor(RuleEditorView& editor, ExtractionEditorServices services, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_services(services) {
    WorkspaceRuleEditing& viewModel = editor.viewModel();
    // The callbacks below run long after the constructor has returned. They copy this pointer and
    // read the draft anew on each call, so they see its present state and not the one at
    // construction.
    WorkspaceRuleEditing* model = &viewModel;
    RuleEditorBindingHub& bindings = editor.bindings();
    const RuleEditorPalette& palette = editor.editorPalette();
    const QColor accent = designQColor(editor.theme().accent);
    const RuleEditorRows rows(editor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // "提取内容" with its help icon.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 18, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(titleLabel(QStringLiteral("提取内容"), QFont::Bold, palette, header), 0, Qt::AlignVCenter);
    const QString help = QStringLiteral("勾选的内容将与文件名一并提取");
    auto* helpIcon = new FormalWorkbenchHelpIcon(help, [](bool) {}, header);
    helpIcon->setObjectName(QStringLiteral("extraction-fields-help"));
    helpIcon->setAccessibleName(help);
    headerRow->addWidget(helpIcon, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    column->addWidget(header);

    // The fields that go into the document besides the name (which always does).
    auto* fields = new QWidget(this);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 18, 0, 0);
    fieldColumn->setSpacing(14);
    m_extension = boundCheckBox(bindings, QStringLiteral("包括扩展名"), QStringLiteral("extraction-includes-extension"),
                                accent, extractionDraftBinding(viewModel, &WorkspaceExtractionDraft::includesExtension),
                                fields);
    m_path = boundCheckBox(bindings, QStringLiteral("提取文件路径"), QStringLiteral("extraction-includes-path"), accent,
                           extractionDraftBinding(viewModel, &WorkspaceExtractionDraft::includesPath), fields);
    m_creationTime = boundCheckBox(bindings, QStringLiteral("提取文件创建时间"),
                                   QStringLiteral("extraction-includes-creation-time"), accent,
                                   extractionDraftBinding(viewModel, &WorkspaceExtractionDraft::includesCreationTime),
                                   fields);
    m_modificationTime = boundCheckBox(
        bindings, QStringLiteral("提取文件修改时间"), QStringLiteral("extraction-includes-modification-time"), accent,
        extractionDraftBinding(viewModel, &WorkspaceExtractionDraft::includesModificationTime), fields);
    // The order here is the order on the page. The left alignment keeps each box at its own width;
    // without it the box would stretch over the column, and so would the area that belongs to it.
    for (auto* box : {m_extension, m_path, m_creationTime, m_modificationTime}) {
        fieldColumn->addWidget(box, 0, Qt::AlignLeft);
    }
    column->addWidget(fields);
    // Folders have no extension: the row goes while a folder extraction is open (the draft keeps
    // its value).
    bindings.addRefresh(m_extension, {WorkspacePublishedProperty::selectedFeature}, [this] { showFeature(); });

    // The document's name, as typed.
    auto* nameTitle = titleLabel(QStringLiteral("导出名称"), QFont::DemiBold, palette, nullptr);
    column->addWidget(paddedAbove(nameTitle, 12));
    QWidget* nameArea = rows.grayTextArea(QStringLiteral("请输入导出文件名称"),
                                          extractionDraftBinding(viewModel, &WorkspaceExtractionDraft::outputName),
                                          kNameAreaHeight);
    // The row builder returns the outer widget, so the text area is looked up among its
    // descendants. If none is found, m_name stays null and nameArea() returns null, which is why
    // the naming below is conditional.
    m_name = nameArea->findChild<FormalWorkbenchTextArea*>();
    if (m_name) {
        m_name->setObjectName(QStringLiteral("extraction-output-name"));
        m_name->setAccessibleName(QStringLiteral("导出名称"));
    }
    column->addWidget(nameArea);

    // The format: choosing one also drops a typed document extension from the name, in the same
    // draft write.
    RuleEditorBinding<ExtractionOutputFormat> format(
        [model] { return model->extractionDraft().outputFormat; },
        [model](ExtractionOutputFormat value) {
            // The whole draft is copied at the moment of choosing, so writing it back keeps what
            // was edited in the other fields since the page was built.
            WorkspaceExtractionDraft draft = model->extractionDraft();
            draft.setOutputFormat(value);
            model->setExtractionDraft(std::move(draft));
        },
        {WorkspacePublishedProperty::extractionDraft});
    m_format = rows.formalDropdown(
        std::move(format),
        std::vector<ExtractionOutputFormat>{ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx,
                                            ExtractionOutputFormat::txt},
        [](const ExtractionOutputFormat& value) {
            // The length is passed along with the pointer, so the conversion does not depend on a
            // terminating zero.
            return QString::fromUtf8(BatchRenameCore::rawValue(value).data(),
                                     static_cast<qsizetype>(BatchRenameCore::rawValue(value).size()));
        },
        std::nullopt, std::nullopt, kDropdownHeight);
    m_format->setObjectName(QStringLiteral("extraction-output-format"));
    m_format->setAccessibleName(QStringLiteral("导出格式"));
    column->addWidget(paddedAbove(rows.selectRow(QStringLiteral("导出格式"), kLabelColumnWidth, m_format), 16));

    // The folder the document goes to: shown by its last name, chosen through the chooser,
    // revealed in the file manager.
    m_picker = rows.pathPicker(
        ruleEditorReading<QString>(
            [model] {
                return QString::fromStdString(extractionDirectoryDisplayName(model->extractionDraft().targetDirectoryPath));
            },
            {WorkspacePublishedProperty::extractionDraft}),
        // Until a folder is chosen the field asks for one (a name here would read as a chosen folder).
        QStringLiteral("请选择保存路径"), Qt::ElideMiddle,
        [this, model] {
            if (!m_services.folderChooser) return;
            // The window is looked up when the button is pressed, because during construction the
            // page has not been placed in the editor yet.
            chooseRuleEditorOutputFolder(*m_services.folderChooser, window(), *model,
                                         [](WorkspaceRuleEditing& target, const std::string& folder) {
                                             // This handler captures nothing and works on the view
                                             // model handed to it, so applying the folder does not
                                             // need the page itself.
                                             target.extraction().applyAuthorizedOutputDirectory(folder);
                                         });
        },
        [this, model] {
            // The full path is opened, not the shortened name in the field, from which the folder
            // could not be found again.
            const std::string folder = model->extractionDraft().targetDirectoryPath;
            if (folder.empty() || !m_services.fileManager) return;
            m_services.fileManager->openFolder(folder);
        },
        ruleEditorReading<bool>([model] { return !model->extractionDraft().targetDirectoryPath.empty(); },
                                {WorkspacePublishedProperty::extractionDraft}));
    // Both services are dereferenced here, so having only one of them is not enough to install the
    // flash.
    if (m_services.mainExecutor && m_services.clock) {
        m_flash = WorkbenchAttentionFlash::install(m_picker, *m_services.mainExecutor, *m_services.clock,
                                                   static_cast<int>(viewModel.extraction().extractionOutputPathAttentionID()));
        auto* flash = m_flash;
        // The flash is installed with the attention ID of this moment, and the refresh hands it
        // the later ones. The lambda captures the flash and the view model, not the page.
        bindings.addRefresh(flash, {WorkspacePublishedProperty::extractionOutputPathAttentionID}, [flash, model] {
            flash->setToken(static_cast<int>(model->extraction().extractionOutputPathAttentionID()));
        });
    }
    QWidget* pathRow = rows.selectRow(QStringLiteral("保存路径"), kLabelColumnWidth, m_picker);
    pathRow->setObjectName(QStringLiteral("extraction-output-path"));
    pathRow->setAccessibleName(QStringLiteral("保存路径"));
    column->addWidget(paddedAbove(pathRow, 21));

    // Whether the document goes into the application's own subfolder: an application setting
    // shared by every extraction, not part of the draft.
    m_createsFolder = boundCheckBox(bindings, QStringLiteral("自动创建软件文件夹"),
                                    QStringLiteral("extraction-create-output-folder"), accent,
                                    extractionCreatesOutputFolderBinding(viewModel), nullptr);
    auto* folderRow = paddedAbove(m_createsFolder, 8);
    // The cast holds because paddedAbove() always gives its holder a QVBoxLayout. The box must
    // already be in that layout, since Qt ignores an alignment set for a widget the layout does
    // not contain.
    static_cast<QVBoxLayout*>(folderRow->layout())->setAlignment(m_createsFolder, Qt::AlignLeft);
    column->addWidget(folderRow);

    // Applies the feature selected now, so the extension row is right before selectedFeature first
    // changes. It needs m_extension, so it cannot move above the check boxes.
    showFeature();
}

ExtractionEditor::~ExtractionEditor() = default;

void ExtractionEditor::showFeature() {
    const bool fileExtraction = m_editor.viewModel().selectedFeature() == WorkspaceFeature::fileExtraction;
    // isVisible() would be false for as long as the page itself is not on screen.
    // isVisibleTo(this) leaves the page out of the question: on a new page with a folder
    // extraction selected it answers true, which differs from false, so the row is hidden. When
    // both agree, nothing is touched.
    if (m_extension->isVisibleTo(this) != fileExtraction) m_extension->setVisible(fileExtraction);
}

ExtractionEditor* registerExtractionSection(RuleEditorView& editor, ExtractionEditorServices services) {
    // The page is built without a parent and is complete, bindings included, before the editor
    // receives it.
    auto* page = new ExtractionEditor(editor, services);
    editor.registerSection(RuleEditorSection::extraction, page);
    return page;
}

} // namespace LQBatchRename
