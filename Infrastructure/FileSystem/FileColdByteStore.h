#pragma once

#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>
#include <string>

namespace LQBatchRename::Infrastructure {

// Keeps bytes in files of a folder that have no name (O_TMPFILE): nothing else can open them, and
// they vanish when the last reference is dropped or the process ends, a crash included, so no
// file is ever left behind. What was kept is read back with its SHA-256 checked. A folder whose
// file system cannot make unnamed files, a full disk or any failed call keeps nothing (`keep`
// answers null).
class FileColdByteStore final : public BatchRenameCore::ColdByteStore {
public:
    FileColdByteStore(std::string folder, FileSystemCalling& calls);

    std::shared_ptr<const BatchRenameCore::ColdBytes> keep(std::string_view bytes) noexcept override;

private:
    std::string m_folder;
    FileSystemCalling& m_calls;
};

} // namespace LQBatchRename::Infrastructure
