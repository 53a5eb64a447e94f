#pragma once

#include "Features/Creation/CreationContentBytesV1.h"
#include "Features/Creation/CreationDomainV1.h"

namespace LQBatchRename::CreationBlankDocumentsV1 {

// What a new file of `kind` holds when no template is chosen: the smallest valid empty document of
// the office kinds (a Word document with one empty paragraph, a workbook with one empty sheet
// "Sheet1", a presentation with no slide over one blank layout), and no bytes for the others. The
// bytes are fixed: every call answers the same buffer.
const CreationContentBytesV1& content(CreationOutputKindV1 kind);

} // namespace LQBatchRename::CreationBlankDocumentsV1
