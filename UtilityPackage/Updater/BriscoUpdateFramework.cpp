/*
 * Looks inside an exception_ptr by rethrowing it and catching by type, once to find the text for
 * the user and once to recognise a cancellation. Neither function lets the rethrown exception out.
 */
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"

#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <exception>
#include <string>

namespace Utility {

std::string briscoLocalizedDescription(std::exception_ptr error) {
    if (!error) return "Unknown error.";
    try {
        // The first matching handler wins, so the specific types come before std::exception;
        // otherwise a feedTooLarge error could read "feedTooLarge" instead of its sentence.
        std::rethrow_exception(error);
    } catch (const BriscoUpdateAdapterError& e) {
        return e.errorDescription();
    } catch (const BriscoUpdateEngineError& e) {
        return std::string(e.errorDescription());
    } catch (const LocalUpdateHTTPServerError& e) {
        return e.errorDescription();
    } catch (const UpdatePackageInstallError& e) {
        return std::string(e.errorDescription());
    } catch (const HTTPTransportError& e) {
        return std::string(e.errorDescription());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

bool isBriscoCancellation(std::exception_ptr error) {
    // std::rethrow_exception must not be given null, and a cycle that ended normally passes null.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const BriscoUpdateEngineError& e) {
        return e.kind == BriscoUpdateEngineError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace Utility
