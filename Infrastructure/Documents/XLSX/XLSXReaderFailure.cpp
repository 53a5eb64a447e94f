#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

namespace LQBatchRename::Infrastructure {

const char* XLSXReaderFailure::what() const noexcept {
    switch (kind) {
    case Case::encrypted: return "encrypted";
    case Case::corrupt: return "corrupt";
    case Case::unsupportedFeature: return "unsupportedFeature";
    case Case::readFailed: return "readFailed";
    case Case::cancelled: return "cancelled";
    }
    return "corrupt";
}

} // namespace LQBatchRename::Infrastructure
