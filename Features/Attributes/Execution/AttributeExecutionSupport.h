#pragma once

// Helpers shared by the attribute executor and its write verification (not a public interface).

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace LQBatchRename::Infrastructure::AttributeExecutionSupport {

// The texts every line of one item names.
struct ItemTexts {
    std::string request; // upper-case UUID
    std::string item;    // item hash, never the identifier itself
    std::string object;  // raw value of the object's kind
    std::string scope;   // raw value of the requested scope
};
ItemTexts itemTexts(const AttributeExecutionContext& context, const std::string& itemID, FileObjectKind kind);

// The platform's account of an error: a classified write error's own three fields, else the
// error's platform form and its label.
struct SystemFields {
    std::string domain;
    std::int64_t code = 0;
    std::string label;
};
SystemFields systemFields(const std::exception_ptr& error);

// A result of `kind` ending at `stage`, with the system fields when given.
AttributeFieldResult fieldResult(AttributeTimestampKind kind, AttributeFieldOutcome outcome, std::string_view stage,
                                 const std::optional<SystemFields>& system = std::nullopt);

} // namespace LQBatchRename::Infrastructure::AttributeExecutionSupport
