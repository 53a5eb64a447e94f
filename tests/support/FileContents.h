#pragma once

// Whole-file reads and writes for tests.

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace LQBatchRename::TestSupport {

inline void writeFile(const std::string& path, const std::string& content = "content") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

// The bytes of the file at `path`; nothing when it cannot be opened.
inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace LQBatchRename::TestSupport
