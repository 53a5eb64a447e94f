// Stand-in for the numbering block until its own source lands; replaced then.

#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"

namespace LQBatchRename {

RuleEditorSequenceRules::RuleEditorSequenceRules(const RuleEditorRows&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rule-sequence-rules"));
    setMinimumHeight(40);
}

RuleEditorSequenceRules* makeRuleEditorSequenceRules(const RuleEditorRows& rows, QWidget* parent) {
    return new RuleEditorSequenceRules(rows, parent);
}

} // namespace LQBatchRename

// The header of this stand-in has no source of its own yet: its meta-object comes from here.
#include "moc_RuleEditorSequenceRules.cpp"
