#pragma once

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <memory>

namespace LQBatchRename {

// Writes a document through any writer and then has it read back and verified, setting the
// result's openability.
class DocumentWriteAndReopenPipelineV1 {
public:
    // Neither may be null.
    DocumentWriteAndReopenPipelineV1(std::shared_ptr<Infrastructure::DocumentWriting> writer,
                                     std::shared_ptr<Infrastructure::DocumentReopening> reopener);

    // With `returnUnverifiedResult`, a journal-owned document whose reopen check failed or did
    // not confirm it comes back with openability reopenFailed or notChecked instead of an error.
    // A result that is not journal-owned always throws outputNotJournalOwned.
    Infrastructure::DocumentResult writeAndValidate(const Infrastructure::DocumentWriteRequest& request,
                                                    const DocumentDiagnosticContextV1* diagnosticContext,
                                                    const ExtractionOperationTraceV1* extractionTrace,
                                                    bool returnUnverifiedResult) const;

    const std::shared_ptr<Infrastructure::DocumentWriting>& writer() const { return m_writer; }
    const std::shared_ptr<Infrastructure::DocumentReopening>& reopener() const { return m_reopener; }

private:
    std::shared_ptr<Infrastructure::DocumentWriting> m_writer;
    std::shared_ptr<Infrastructure::DocumentReopening> m_reopener;
};

} // namespace LQBatchRename
