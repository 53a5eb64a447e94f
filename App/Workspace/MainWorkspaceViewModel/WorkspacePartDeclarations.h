#pragma once

// The workbench's parts, declared: code that uses one includes its header.

namespace LQBatchRename {

class WorkspaceCreationPart;
class WorkspaceExtractionPart;
class WorkspaceImportPart;
class WorkspaceListPart;
class WorkspaceNoticesPart;
class WorkspacePreviewPart;
class WorkspaceResultsPart;
class WorkspaceUndoPart;

} // namespace LQBatchRename
