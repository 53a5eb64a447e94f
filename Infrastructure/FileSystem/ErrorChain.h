#pragma once

#include <exception>
#include <system_error>

// The errno behind an error is found the way the diagnostics find it
// (RenameDiagnosticEventV1::nativeErrno): a std::system_error of the generic or system category
// carries one; any other error is followed to the exception nested in it.
namespace LQBatchRename::Infrastructure::ErrorChain {

// True when the errno behind the error is EACCES or EPERM.
bool isPermissionError(const std::exception& error);

// Throws `error` with a std::system_error of `errnoValue` nested in it, so that the errno can be
// read back through the chain.
template <class Error>
[[noreturn]] void throwWithErrno(const Error& error, int errnoValue) {
    try {
        throw std::system_error(errnoValue, std::system_category());
    } catch (...) {
        std::throw_with_nested(error);
    }
}

} // namespace LQBatchRename::Infrastructure::ErrorChain
