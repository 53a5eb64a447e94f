#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"

#include <utility>

namespace Utility {

namespace {

const char* caseText(UtilityStorageConfigurationError::Case kind) {
    using Case = UtilityStorageConfigurationError::Case;
    switch (kind) {
    case Case::emptyValue: return "emptyValue";
    case Case::invalidAppGroupIdentifier: return "invalidAppGroupIdentifier";
    case Case::incompatibleStorageMode: return "incompatibleStorageMode";
    case Case::missingBaseDirectory: return "missingBaseDirectory";
    case Case::invalidBaseDirectory: return "invalidBaseDirectory";
    }
    return "unknown";
}

} // namespace

UtilityStorageConfigurationError::UtilityStorageConfigurationError(Case kind, std::string name,
                                                                   std::string storageMode, std::string distribution)
    : kind(kind), name(std::move(name)), storageMode(std::move(storageMode)), distribution(std::move(distribution)) {
    m_description = std::string(caseText(kind)) + "(";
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
