#pragma once

#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"

#include <string>
#include <vector>

namespace LQBatchRename {

// What the command line's options ask for.
struct HeadlessCLIInvocationV1 {
    BatchRenameCore::OperationModeV1 mode = BatchRenameCore::OperationModeV1::preview; // execute with "--execute"
    bool jsonOutput = false;                                                           // true with "--json"

    friend bool operator==(const HeadlessCLIInvocationV1&, const HeadlessCLIInvocationV1&) = default;
};

// The first option the parser refuses, verbatim.
struct HeadlessCLIArgumentErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        unknownArgument,   // neither "--execute" nor "--json"
        duplicateArgument, // the second occurrence of an option
    };
    Case kind = Case::unknownArgument;
    std::string argument;

    HeadlessCLIArgumentErrorV1(Case k, std::string a) : kind(k), argument(std::move(a)) {}
    static HeadlessCLIArgumentErrorV1 unknownArgument(std::string argument) {
        return {Case::unknownArgument, std::move(argument)};
    }
    static HeadlessCLIArgumentErrorV1 duplicateArgument(std::string option) {
        return {Case::duplicateArgument, std::move(option)};
    }

    // "unknownArgument" or "duplicateArgument".
    const char* what() const noexcept override;
    friend bool operator==(const HeadlessCLIArgumentErrorV1&, const HeadlessCLIArgumentErrorV1&) = default;
};

namespace HeadlessCLIArgumentParserV1 {

// The options without the program path, left to right. Only the whole strings "--execute" and
// "--json" are options (case-sensitive, nothing attached), each at most once, in either order.
// The first offending argument throws HeadlessCLIArgumentErrorV1; nothing after it is looked at.
HeadlessCLIInvocationV1 parse(const std::vector<std::string>& arguments);

} // namespace HeadlessCLIArgumentParserV1

} // namespace LQBatchRename
