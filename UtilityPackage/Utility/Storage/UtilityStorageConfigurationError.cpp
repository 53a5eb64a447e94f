#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"

#include "Packages/Support/CaseText.h"

#include <array>
#include <utility>

namespace Utility {

namespace {

using Case = UtilityStorageConfigurationError::Case;

constexpr std::array kUtilityStorageConfigurationErrorNames{
    BatchRenameCore::CaseText{Case::emptyValue, "emptyValue"},
    BatchRenameCore::CaseText{Case::invalidAppGroupIdentifier, "invalidAppGroupIdentifier"},
    BatchRenameCore::CaseText{Case::incompatibleStorageMode, "incompatibleStorageMode"},
    BatchRenameCore::CaseText{Case::missingBaseDirectory, "missingBaseDirectory"},
    BatchRenameCore::CaseText{Case::invalidBaseDirectory, "invalidBaseDirectory"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUtilityStorageConfigurationErrorNames));

} // namespace

UtilityStorageConfigurationError::UtilityStorageConfigurationError(Case kind, std::string name,
                                                                   std::string storageMode, std::string distribution)
    : kind(kind), name(std::move(name)), storageMode(std::move(storageMode)), distribution(std::move(distribution)) {
    m_description = std::string(BatchRenameCore::caseText(kUtilityStorageConfigurationErrorNames, kind, "unknown")) + "(";
    if (kind == Case::incompatibleStorageMode) {
        m_description += "storageMode: " + this->storageMode + ", distribution: " + this->distribution;
    } else {
        m_description += this->name;
    }
    m_description += ")";
}

UtilityStorageConfigurationError UtilityStorageConfigurationError::emptyValue(std::string keyPath) {
    return {Case::emptyValue, std::move(keyPath), {}, {}};
}
UtilityStorageConfigurationError UtilityStorageConfigurationError::invalidAppGroupIdentifier(std::string identifier) {
    return {Case::invalidAppGroupIdentifier, std::move(identifier), {}, {}};
}
UtilityStorageConfigurationError UtilityStorageConfigurationError::incompatibleStorageMode(std::string storageMode,
                                                                                         std::string distribution) {
    return {Case::incompatibleStorageMode, {}, std::move(storageMode), std::move(distribution)};
}
UtilityStorageConfigurationError UtilityStorageConfigurationError::missingBaseDirectory(std::string fieldName) {
    return {Case::missingBaseDirectory, std::move(fieldName), {}, {}};
}
UtilityStorageConfigurationError UtilityStorageConfigurationError::invalidBaseDirectory(std::string fieldName) {
    return {Case::invalidBaseDirectory, std::move(fieldName), {}, {}};
}

} // namespace Utility
