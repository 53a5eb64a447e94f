#pragma once

#include <string>
#include <vector>

namespace LQBatchRename {

// The keys of the application's Services entry: menu item title, message, port name, send types.
// Nothing reads it at run time.
struct FinderServiceRegistrationDescriptorV1 {
    std::string menuItem;
    std::string message;
    std::string portName;
    std::vector<std::string> sendTypes;

    // "", "openInBatchRename", "$(PRODUCT_BUNDLE_IDENTIFIER)", {"NSFilenamesPboardType"}.
    static const FinderServiceRegistrationDescriptorV1& production();

    friend bool operator==(const FinderServiceRegistrationDescriptorV1&,
                           const FinderServiceRegistrationDescriptorV1&) = default;
};

} // namespace LQBatchRename
