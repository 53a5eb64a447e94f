#pragma once

namespace BatchRenameCore::BatchRenameCoreBuild {

// The oldest major version of the original desktop platform the core was written for. No
// component reads it; it is kept so that stored build facts stay comparable.
inline constexpr int minimumMacOSMajorVersion = 13;

} // namespace BatchRenameCore::BatchRenameCoreBuild
