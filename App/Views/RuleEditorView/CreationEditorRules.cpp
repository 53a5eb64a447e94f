/*
 * Turns creation settings into the titles, hints, keys and yes/no answers that the editor's
 * widgets show. The functions keep no state, so the same arguments give the same answer. Sequence
 * choices travel as titles: the radio rows are filled from the title lists, and a clicked title is
 * mapped back to its enum value by the matching lookup. The recorded workbook name and the import
 * feedback together decide the import area, its banner and its rebuild key.
 */
#include "App/Views/RuleEditorView/CreationEditorRules.h"

namespace LQBatchRename {

std::string_view creationOutputKindTitle(CreationOutputKindV1 kind) {
    switch (kind) {
    case CreationOutputKindV1::directory: return "文件夹";
    case CreationOutputKindV1::wordDocument: return "Word";
    case CreationOutputKindV1::excelWorkbook: return "Excel";
    case CreationOutputKindV1::powerPointPresentation: return "PPT";
    case CreationOutputKindV1::pdfDocument: return "PDF";
    case CreationOutputKindV1::textFile: return "TXT";
    case CreationOutputKindV1::other: return "其他";
    }
    // Reached only by a value outside the listed enumerators; it reads like `other`.
    return "其他";
}

// The path is tested first, so a chosen template silences the hint for kinds that need one too.
std::optional<std::string_view> creationTemplateHint(CreationOutputKindV1 kind, std::string_view templatePath) {
    if (!templatePath.empty()) return std::nullopt;
    if (requiresTemplate(kind)) return std::string_view{"请导入模板文件"};
    return std::string_view{"未导入模板，生成的文件内容将为空"};
}

bool creationShowsTemplateBlock(CreationOutputKindV1 kind) { return kind != CreationOutputKindV1::directory; }

// "/a/Out//" is cut to "/a/Out" and gives "Out". The root is answered on its own, since the text
// after its only slash would be empty.
std::string creationOutputFolderTitle(bool hasAuthorizedDirectory, std::string_view outputPath) {
    if (!hasAuthorizedDirectory) return {};
    while (outputPath.size() > 1 && outputPath.back() == '/') outputPath.remove_suffix(1);
    if (outputPath == "/") return "/";
    const auto slash = outputPath.rfind('/');
    return std::string(slash == std::string_view::npos ? outputPath : outputPath.substr(slash + 1));
}

CreationImportArea creationImportArea(std::string_view importFileName) {
    return importFileName.empty() ? CreationImportArea::importButton : CreationImportArea::recordedWorkbook;
}

bool creationImportShowsBanner(std::string_view importFileName, const std::optional<WorkspaceImportFeedback>& feedback) {
    if (!feedback) return false;
    if (creationImportArea(importFileName) == CreationImportArea::recordedWorkbook) return true;
    return feedback->kind == WorkspaceImportFeedbackKind::empty || feedback->kind == WorkspaceImportFeedbackKind::blocked ||
           feedback->kind == WorkspaceImportFeedbackKind::failure;
}

// Without a workbook or feedback the key is "creation-import-false-none".
std::string creationImportEditorKey(std::string_view importFileName,
                                    const std::optional<WorkspaceImportFeedback>& feedback) {
    std::string key = "creation-import-";
    key += importFileName.empty() ? "false" : "true";
    key += "-";
    key += feedback ? std::string(rawValue(feedback->kind)) : std::string("none");
    return key;
}

std::vector<std::string_view> creationSequencePositionTitles() {
    std::vector<std::string_view> titles;
    for (const auto& [position, title] : kWorkspaceSequencePositionRaw) titles.push_back(title);
    return titles;
}

std::optional<WorkspaceSequencePosition> creationSequencePositionForTitle(std::string_view title) {
    for (const auto& [position, raw] : kWorkspaceSequencePositionRaw) {
        if (raw == title) return position;
    }
    return std::nullopt;
}

std::string_view creationSequenceModeTitle(WorkspaceSequenceMode mode) {
    return mode == WorkspaceSequenceMode::date ? creationDateSequenceTitle : rawValue(mode);
}

// The date's title is tested first because it is not the raw value that `fromRawValue` looks up.
WorkspaceSequenceMode creationSequenceModeForTitle(std::string_view title) {
    if (title == creationDateSequenceTitle) return WorkspaceSequenceMode::date;
    return fromRawValue<WorkspaceSequenceMode>(title).value_or(WorkspaceSequenceMode::number);
}

std::vector<std::vector<std::string_view>> creationSequenceModeGrid() {
    return {{creationSequenceModeTitle(WorkspaceSequenceMode::number), creationSequenceModeTitle(WorkspaceSequenceMode::letter)},
            {creationSequenceModeTitle(WorkspaceSequenceMode::random), creationSequenceModeTitle(WorkspaceSequenceMode::date)}};
}

} // namespace LQBatchRename
