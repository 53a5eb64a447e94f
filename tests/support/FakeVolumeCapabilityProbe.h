#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"

#include <atomic>
#include <system_error>

namespace LQBatchRename::Infrastructure::Testing {

// Answers a fixed record (the volume identity taken from the resource), or fails with an errno.
class FakeVolumeCapabilityProbe final : public VolumeCapabilityProbing {
public:
    explicit FakeVolumeCapabilityProbe(VolumeCapabilities answer, int failWith = 0)
        : m_answer(std::move(answer)), m_failWith(failWith) {}

    // A writable volume that folds case, as vfat or a casefolded folder would report it.
    static VolumeCapabilities caseInsensitive() {
        VolumeCapabilities c;
        c.isReadOnly = false;
        c.isCaseSensitive = false;
        c.unicodeComparison = UnicodeComparisonForm::canonicalDecomposition;
        c.sameVolumeRename = CapabilityStatus::conditional;
        c.crossVolumeRename = CapabilityStatus::unsupported;
        c.creationTime = CapabilityStatus::unsupported;
        c.modificationTime = CapabilityStatus::conditional;
        c.accessTime = CapabilityStatus::conditional;
        c.providerMaterialization = CapabilityStatus::conditional;
        return c;
    }

    VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const override {
        ++m_calls;
        if (m_failWith != 0) throw std::system_error(m_failWith, std::system_category(), "fake probe");
        VolumeCapabilities answer = m_answer;
        answer.volumeIdentity = resource.identity.volume;
        return answer;
    }
    int calls() const { return m_calls; }

private:
    VolumeCapabilities m_answer;
    int m_failWith;
    mutable std::atomic<int> m_calls{0};
};

} // namespace LQBatchRename::Infrastructure::Testing
