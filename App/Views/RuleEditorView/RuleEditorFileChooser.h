#pragma once

#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "Features/Creation/CreationDomainV1.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QObject;
class QWidget;

namespace LQBatchRename {

// One file to choose: the panel's window title, accept button caption and message, and the name
// globs it lists ("*.xlsx"; none lists every file). Globs match whatever the letter case.
struct RuleEditorFileChoice {
    std::string title;
    std::string prompt;
    std::string message;
    std::vector<std::string> nameGlobs;

    friend bool operator==(const RuleEditorFileChoice&, const RuleEditorFileChoice&) = default;
};

// The panel of a workbook name import: its texts and the five workbook globs.
RuleEditorFileChoice workbookImportFileChoice(WorkbookNameImportTarget target);
// The creation template panel for `kind`: prompt "导入", no title or message, and the kind's globs
// (templateNameGlobs).
RuleEditorFileChoice creationTemplateFileChoice(CreationOutputKindV1 kind);
// The globs a creation template of `kind` may match, in order: Word "*.docx" then "*.doc", Excel
// "*.xlsx" then "*.xls", PowerPoint "*.pptx" then "*.ppt" (each only when the MIME database knows the
// extension), PDF and plain text the globs of "application/pdf" and "text/plain" in the MIME
// database; none for folders and other kinds (the panel then lists every file).
std::vector<std::string> templateNameGlobs(CreationOutputKindV1 kind);

// Port: asks the user for one existing file. `answer` runs later on the main thread, once: with the
// file's absolute path, or with nothing when the panel is cancelled, chooses nothing or is closed.
class RuleEditorFileChoosing {
public:
    virtual ~RuleEditorFileChoosing() = default;
    virtual void chooseFile(QWidget* window, const RuleEditorFileChoice& choice,
                            std::function<void(std::optional<std::string>)> answer) = 0;
    // Closes the panel on screen, if any, without an answer.
    virtual void closePanel() {}
};

// The chooser on a non-native QFileDialog (so the title, the accept caption and the message show
// exactly as given), window-modal and shown with open(). While a panel shows, another request is
// answered with nothing at once.
class QtRuleEditorFileChooser final : public RuleEditorFileChoosing {
public:
    void chooseFile(QWidget* window, const RuleEditorFileChoice& choice,
                    std::function<void(std::optional<std::string>)> answer) override;
    void closePanel() override;
    // The panel on screen, if any.
    QFileDialog* openPanel() const;

private:
    RuleEditorChooserPanel m_panel;
};

} // namespace LQBatchRename
