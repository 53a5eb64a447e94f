#pragma once

// A file manager for tests: records the items it was asked to show selected and the folders it was
// asked to open, and never reaches the desktop. With `onlyExistingFolders` it takes only folders that
// exist now, as the desktop's adapter does.

#include "App/Workspace/WorkspaceFileManagerRevealing.h"

#include <filesystem>
#include <string>
#include <vector>

namespace LQBatchRename::Fakes {

class RecordingFileManager : public WorkspaceFileManagerRevealing {
public:
    explicit RecordingFileManager(bool onlyExistingFolders = false) : m_onlyExistingFolders(onlyExistingFolders) {}

    bool revealItem(const std::string& itemPath) override {
        revealed.push_back(itemPath);
        return true;
    }
    bool openFolder(const std::string& directoryPath) override {
        if (m_onlyExistingFolders && (directoryPath.empty() || !std::filesystem::is_directory(directoryPath))) {
            return false;
        }
        opened.push_back(directoryPath);
        return true;
    }

    std::vector<std::string> revealed;
    std::vector<std::string> opened;

private:
    bool m_onlyExistingFolders;
};

} // namespace LQBatchRename::Fakes
