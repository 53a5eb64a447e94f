#pragma once

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>

namespace LQBatchRename::TestSupport {

// The program's rename effect over `calls`, as the composition builds it (the Linux identity
// reader when none is given, no diagnostics unless asked).
inline std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting>
linuxRenameEffect(Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared(),
                  std::shared_ptr<const Infrastructure::FileIdentityReading> reader = nullptr,
                  BatchRenameCore::RenameDiagnosticsV1 diagnostics = BatchRenameCore::RenameDiagnosticsV1::disabled(),
                  std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> caseProbe = nullptr) {
    if (!reader) reader = std::make_shared<Infrastructure::LinuxFileIdentityReader>();
    return std::make_shared<const Infrastructure::LinuxNoOverwriteFileSystemEffect>(calls, std::move(reader),
                                                                                   std::move(diagnostics),
                                                                                   std::move(caseProbe));
}

} // namespace LQBatchRename::TestSupport
