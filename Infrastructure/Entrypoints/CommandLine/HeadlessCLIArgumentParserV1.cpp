#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIArgumentParserV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename {

namespace {

constexpr std::array kHeadlessCLIArgumentErrorV1CaseNames{
    BatchRenameCore::CaseText{HeadlessCLIArgumentErrorV1::Case::unknownArgument, "unknownArgument"},
    BatchRenameCore::CaseText{HeadlessCLIArgumentErrorV1::Case::duplicateArgument, "duplicateArgument"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kHeadlessCLIArgumentErrorV1CaseNames));

} // namespace

const char* HeadlessCLIArgumentErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kHeadlessCLIArgumentErrorV1CaseNames, kind, "unknownArgument").data();
}

namespace HeadlessCLIArgumentParserV1 {

namespace {
constexpr const char* kExecuteOption = "--execute";
constexpr const char* kJSONOption = "--json";
} // namespace

HeadlessCLIInvocationV1 parse(const std::vector<std::string>& arguments) {
    HeadlessCLIInvocationV1 invocation;
    bool sawExecute = false;
    for (const std::string& argument : arguments) {
        if (argument == kExecuteOption) {
            if (sawExecute) throw HeadlessCLIArgumentErrorV1::duplicateArgument(kExecuteOption);
            sawExecute = true;
            invocation.mode = BatchRenameCore::OperationModeV1::execute;
        } else if (argument == kJSONOption) {
            if (invocation.jsonOutput) throw HeadlessCLIArgumentErrorV1::duplicateArgument(kJSONOption);
            invocation.jsonOutput = true;
        } else {
            throw HeadlessCLIArgumentErrorV1::unknownArgument(argument);
        }
    }
    return invocation;
}

} // namespace HeadlessCLIArgumentParserV1

} // namespace LQBatchRename
