#pragma once

// An entry made in a scratch folder from fuzzed bytes, for targets that write something about a
// real file and read it back: its name is the input's first bytes (a slash or NUL byte becomes
// "_", nothing or a dot entry becomes "x"), a folder when `folder` is set, else an empty file.

#include "FuzzSupport.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace LQFuzz {

inline std::string makeScratchEntry(const ScratchFolder& scratch, std::string_view bytes, bool folder) {
    std::string name(bytes.substr(0, 64));
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") name = "x";
    scratch.clear();
    const std::string path = (scratch.path() / name).string();
    if (folder) {
        if (::mkdir(path.c_str(), 0700) != 0) fail("cannot make a scratch folder entry");
    } else {
        scratch.write(name, {});
    }
    return path;
}

} // namespace LQFuzz
