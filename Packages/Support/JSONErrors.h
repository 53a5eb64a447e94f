#pragma once

#include "Packages/Support/LQError.h"

#include <string>

namespace BatchRenameCore {

// The JSON reader's own errors: malformed text, wrong types, missing members, values that fit
// no case. `path` names where the fault is ("items[3].eligibility"), `detail` is for developers.
struct DecodingError : LQError {
    enum class Case {
        dataCorrupted, // malformed JSON, invalid UTF-8, a raw value that matches no case, a bad UUID
        typeMismatch,  // a value of the wrong JSON type
        keyNotFound,   // a required member is missing
        valueNotFound, // a required member is null
        tooDeep,       // nesting beyond the reader's limit
        tooLarge,      // a document beyond the reader's size limit
    };
    Case kind = Case::dataCorrupted;
    std::string path;
    std::string detail;

    DecodingError() = default;
    DecodingError(Case k, std::string p, std::string d = {}) : kind(k), path(std::move(p)), detail(std::move(d)) {}

    const char* what() const noexcept override;
    friend bool operator==(const DecodingError& a, const DecodingError& b) {
        return a.kind == b.kind && a.path == b.path;
    }
};

// The canonical writer's errors.
struct EncodingError : LQError {
    enum class Case {
        nonFiniteNumber, // infinity or not-a-number
        invalidUTF8,     // a string or member name that is not well-formed UTF-8
        tooDeep,         // nesting beyond the writer's limit
    };
    Case kind = Case::nonFiniteNumber;
    std::string path;

    EncodingError() = default;
    EncodingError(Case k, std::string p) : kind(k), path(std::move(p)) {}

    const char* what() const noexcept override;
    friend bool operator==(const EncodingError&, const EncodingError&) = default;
};

} // namespace BatchRenameCore
