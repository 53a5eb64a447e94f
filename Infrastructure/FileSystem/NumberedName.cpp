#include "Infrastructure/FileSystem/NumberedName.h"

namespace LQBatchRename::Infrastructure {

std::string numberedName(std::string_view name, bool isDirectory, long long ordinal) {
    std::size_t stemLength = name.size();
    if (!isDirectory) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0 && dot + 1 != name.size()) stemLength = dot;
    }
    std::string out(name.substr(0, stemLength));
    out += '(';
    out += std::to_string(ordinal);
    out += ')';
    out += name.substr(stemLength);
    return out;
}

} // namespace LQBatchRename::Infrastructure
