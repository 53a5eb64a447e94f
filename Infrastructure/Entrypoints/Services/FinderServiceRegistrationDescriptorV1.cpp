#include "Infrastructure/Entrypoints/Services/FinderServiceRegistrationDescriptorV1.h"

namespace LQBatchRename {

const FinderServiceRegistrationDescriptorV1& FinderServiceRegistrationDescriptorV1::production() {
    static const FinderServiceRegistrationDescriptorV1 descriptor{
        "", "openInBatchRename", "$(PRODUCT_BUNDLE_IDENTIFIER)", {"NSFilenamesPboardType"}};
    return descriptor;
}

} // namespace LQBatchRename
