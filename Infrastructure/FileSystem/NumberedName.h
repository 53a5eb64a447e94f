#pragma once

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The name a taken name gives way to: «stem(n)suffix», where a file «report.txt» has stem «report»
// and suffix «.txt» («archive.tar.gz»: «archive.tar» + «.gz»), and a folder, a name without
// extension or one that starts with its only dot keeps its whole name as stem. No space before
// the parenthesis.
std::string numberedName(std::string_view name, bool isDirectory, long long ordinal);

} // namespace LQBatchRename::Infrastructure
