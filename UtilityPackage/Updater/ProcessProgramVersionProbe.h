#pragma once

#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace Utility {

// The argument that makes the application program print its own version on standard output and
// end before anything else runs (no display, no instance, no files).
inline constexpr std::string_view programVersionArgument = "--print-version";

// Asks a program its own version: runs `program argument` with standard input from /dev/null and
// reads its standard output (at most a few hundred bytes). An answer needs the program to end with
// status 0 within `bound`; a program that runs longer is killed. Its standard error is kept (bounded)
// for the failure text, so that a library the program cannot load is named in the log.
UpdateProgramVersionAnswer probeProgramVersion(const std::filesystem::path& program, const std::string& argument,
                                               std::chrono::milliseconds bound);

} // namespace Utility
