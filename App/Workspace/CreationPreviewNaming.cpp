#include "App/Workspace/CreationPreviewNaming.h"

#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"

#include <algorithm>
#include <string_view>

namespace LQBatchRename::CreationPreviewNaming {

std::string makeRandomToken(std::int64_t width, WorkspaceRandomRule rule, WorkspaceRandomSource& random) {
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigitsAndLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string_view alphabet = rule == WorkspaceRandomRule::digits    ? kDigits
                                      : rule == WorkspaceRandomRule::letters ? kLetters
                                                                             : kDigitsAndLetters;
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(width, 1, 12));
    std::string token;
    token.reserve(count);
    for (std::size_t i = 0; i < count; ++i) token.push_back(alphabet[uniformRandomBelow(random, alphabet.size())]);
    return token;
}

std::string formatDate(BatchRenameCore::RuleDate date, BatchRenameCore::WindowsDateFormat format,
                       const BatchRenameCore::RuleTimeZone& timeZone) {
    // One bounded cache of formatters for the whole process; it is safe to share between threads.
    static BatchRenameCore::RulePipelineCache cache;
    return cache.formatDate(date, format, timeZone).value_or(std::string());
}

std::string letterToken(std::int64_t value) {
    std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 1));
    std::string reversed;
    for (;;) {
        const std::uint64_t d = n - 1;
        reversed.push_back(static_cast<char>('a' + d % 26));
        if (d <= 25) break;
        n = d / 26;
    }
    return {reversed.rbegin(), reversed.rend()};
}

} // namespace LQBatchRename::CreationPreviewNaming
