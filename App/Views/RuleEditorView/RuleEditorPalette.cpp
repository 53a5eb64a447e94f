#include "App/Views/RuleEditorView/RuleEditorPalette.h"

namespace LQBatchRename {

RuleEditorPalette RuleEditorPalette::standard() {
    return {designHex("#25262C"), designHex("#F6F6F7"), designHex("#F6F6F8"), designHex("#5F5F64"),
            designHex("#F2F3F8"), designHex("#E7E7E9"), designHex("#626266"), designHex("#E6E7E8"),
            designHex("#ABACAD"), designHex("#606266")};
}

} // namespace LQBatchRename
