#pragma once

#include "Packages/Support/SecureRandom.h"

namespace Utility {

// The random numbers of request-signing nonces: the core's port (the kernel's source in the
// application, scripted values in tests).
using SigningRandomSource = BatchRenameCore::RandomNumberSource;
using SystemSigningRandomSource = BatchRenameCore::SecureRandomNumberSource;

} // namespace Utility
