#include "UtilityPackage/Utility/API/ServiceErrorDescription.h"

#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

namespace Utility {

std::string describeServiceError(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const APIError& failure) {
        return failure.errorDescription();
    } catch (const HTTPTransportError& failure) {
        return std::string(failure.errorDescription());
    } catch (const BatchRenameCore::DecodingError&) {
        return "The data couldn't be read because it isn't in the correct format.";
    } catch (const BatchRenameCore::EncodingError&) {
        return "The data couldn't be written because it isn't in the correct format.";
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace Utility
