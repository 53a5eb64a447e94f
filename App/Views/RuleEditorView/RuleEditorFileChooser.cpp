/*
 * Describes which files may be picked for a purpose and shows a dialog that offers them. The two
 * choice functions fill a RuleEditorFileChoice with texts and name globs, one for workbook import
 * and one for templates, and chooseFile turns it into a dialog. Empty fields have a meaning there:
 * a default title, no message, or no name filter. For templates the globs depend on the system's
 * MIME database.
 */
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>

#include <utility>

namespace LQBatchRename {

RuleEditorFileChoice workbookImportFileChoice(WorkbookNameImportTarget target) {
    const auto texts = workbookImportPanelTexts(target);
    RuleEditorFileChoice choice{std::string(texts.title), std::string(texts.prompt), std::string(texts.message), {}};
    // Extensions are expected without a dot: "xlsx" would give "*.xlsx".
    for (const auto extension : kExcelImportExtensions) choice.nameGlobs.push_back("*." + std::string(extension));
    return choice;
}

namespace {

// "*.<extension>" when the MIME database maps the extension onto a type of its own.
void appendExtensionGlob(std::vector<std::string>& globs, const QMimeDatabase& database, const char* extension) {
    // The name is made up and MatchExtension looks at nothing else, so no such file has to exist.
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("template.") + QLatin1String(extension), QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, application/octet-stream, and then adds no
    // glob.
    if (type.isValid() && !type.isDefault()) globs.push_back(std::string("*.") + extension);
}

// Adds every pattern the database lists for the type, so text/plain can bring in more than
// "*.txt". A type name the database does not know adds nothing.
void appendTypeGlobs(std::vector<std::string>& globs, const QMimeDatabase& database, const char* typeName) {
    const QMimeType type = database.mimeTypeForName(QLatin1String(typeName));
    if (!type.isValid()) return;
    for (const QString& glob : type.globPatterns()) globs.push_back(glob.toStdString());
}

} // namespace

std::vector<std::string> templateNameGlobs(CreationOutputKindV1 kind) {
    const QMimeDatabase database;
    std::vector<std::string> globs;
    switch (kind) {
    // These kinds leave the list empty, which chooseFile takes as no restriction on the name.
    case CreationOutputKindV1::directory:
    case CreationOutputKindV1::other: break;
    case CreationOutputKindV1::wordDocument:
        // Each extension is looked up by itself, so if the database lacks one, the other is still
        // offered.
        appendExtensionGlob(globs, database, "docx");
        appendExtensionGlob(globs, database, "doc");
        break;
    case CreationOutputKindV1::excelWorkbook:
        appendExtensionGlob(globs, database, "xlsx");
        appendExtensionGlob(globs, database, "xls");
        break;
    case CreationOutputKindV1::powerPointPresentation:
        appendExtensionGlob(globs, database, "pptx");
        appendExtensionGlob(globs, database, "ppt");
        break;
    case CreationOutputKindV1::pdfDocument: appendTypeGlobs(globs, database, "application/pdf"); break;
    case CreationOutputKindV1::textFile: appendTypeGlobs(globs, database, "text/plain"); break;
    }
    return globs;
}

RuleEditorFileChoice creationTemplateFileChoice(CreationOutputKindV1 kind) {
    // The empty title makes chooseFile use its own default, and the empty message leaves out the
    // label.
    return RuleEditorFileChoice{{}, "导入", {}, templateNameGlobs(kind)};
}

void QtRuleEditorFileChooser::chooseFile(QWidget* window, const RuleEditorFileChoice& choice,
                                         std::function<void(std::optional<std::string>)> answer) {
    if (m_panel.panel()) {
        if (answer) answer(std::nullopt);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("rule-editor-file-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // Keeps the dialog from changing the file system, such as by renaming, deleting or making
    // folders.
    panel->setOption(QFileDialog::ReadOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setWindowTitle(choice.title.empty() ? QStringLiteral("选择文件") : QString::fromStdString(choice.title));
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
    if (!choice.nameGlobs.empty()) {
        QStringList globs;
        for (const auto& glob : choice.nameGlobs) globs << QString::fromStdString(glob);
        // Joined by spaces the globs form one filter: "*.docx" and "*.doc" become "*.docx *.doc",
        // and files of both kinds show together.
        panel->setNameFilter(globs.join(QLatin1Char(' ')));
    }
    // "Book.XLSX" is as much a workbook as "book.xlsx".
    panel->setFilter(panel->filter() & ~QDir::CaseSensitive);
    if (!choice.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(choice.message), panel);
        message->setObjectName(QStringLiteral("rule-editor-file-panel-message"));
        message->setWordWrap(true);
        // The widget-based dialog lays itself out in a grid. rowCount() is the index just past the
        // last row, so the message gets a new row at the bottom, across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    m_panel.open(
        panel,
        [](QFileDialog& accepted) -> std::optional<std::string> {
            const QStringList files = accepted.selectedFiles();
            // An accepted dialog without a usable path is answered like a cancelled one, so
            // callers never get an empty string from here.
            if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
            return files.front().toStdString();
        },
        std::move(answer));
}

// Closing answers nothing through the panel's own finished signal.
void QtRuleEditorFileChooser::closePanel() { m_panel.close(); }

QFileDialog* QtRuleEditorFileChooser::openPanel() const { return m_panel.panel(); }

} // namespace LQBatchRename
