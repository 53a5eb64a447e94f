#pragma once

// The Ed25519 key pair that signs the test packages (made with tools/update-package). It exists in
// the tests only: no build of the application trusts it.

namespace LQBatchRename::TestSupport {

inline constexpr const char* kTestUpdatePublicKey = "kUDyXR+NJLmD7A7qDI5WfABAj2D33eJWQ+sDbvybg+k=";
inline constexpr const char* kTestUpdatePrivateKey = "8WsvhfHuBla3tV8xqX9rIVSzslAQvtJGWkPp44+v/4c=";

} // namespace LQBatchRename::TestSupport
