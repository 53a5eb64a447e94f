#include "UtilityPackage/Utility/Models/APIError.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include <utility>

namespace Utility {

APIError APIError::httpError(int statusCode) {
    APIError error;
    error.kind = Case::httpError;
    error.statusCode = statusCode;
    return error;
}

APIError APIError::businessError(std::string message) {
    APIError error;
    error.kind = Case::businessError;
    error.message = std::move(message);
    return error;
}

APIError APIError::invalidURL() {
    return APIError{};
}

namespace {

constexpr std::array kAPIErrorNames{
    BatchRenameCore::CaseText{APIError::Case::httpError, "httpError"},
    BatchRenameCore::CaseText{APIError::Case::businessError, "businessError"},
    BatchRenameCore::CaseText{APIError::Case::invalidURL, "invalidURL"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kAPIErrorNames));

} // namespace

const char* APIError::what() const noexcept {
    return BatchRenameCore::caseText(kAPIErrorNames, kind, "APIError").data();
}

std::string APIError::errorDescription() const {
    switch (kind) {
    case Case::httpError: return "HTTP " + std::to_string(statusCode);
    case Case::businessError: return message;
    case Case::invalidURL: return "Invalid URL";
    }
    return {};
}

bool operator==(const APIError& a, const APIError& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case APIError::Case::httpError: return a.statusCode == b.statusCode;
    case APIError::Case::businessError: return a.message == b.message;
    case APIError::Case::invalidURL: return true;
    }
    return false;
}

} // namespace Utility
