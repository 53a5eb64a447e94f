#pragma once

// Fakes shared by the rename planners' tests: bookmarks that refuse on request and small rule
// pipelines (the identity reader with a one-shot hook is support/FakeFileIdentityReader.h).

#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "support/FakeFileIdentityReader.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure::Testing {

// The Linux bookmarks, counting what was asked and refusing on request.
class CountingBookmarks final : public Infrastructure::FileBookmarking {
public:
    bool refuseSecurityScope = false;
    bool refuseAll = false;
    mutable std::atomic<int> made{0};

    std::string bookmarkData(const std::string& path, Infrastructure::BookmarkCreationOption option) const override {
        ++made;
        if (refuseAll || (refuseSecurityScope && option == Infrastructure::BookmarkCreationOption::securityScope)) {
            throw Infrastructure::FileBookmarkError(Infrastructure::FileBookmarkError::Case::itemUnreadable);
        }
        return m_real.bookmarkData(path, option);
    }
    Infrastructure::BookmarkResolution resolveBookmarkData(std::string_view data,
                                                           Infrastructure::BookmarkResolutionOption option) const override {
        return m_real.resolveBookmarkData(data, option);
    }

private:
    Infrastructure::LinuxFileBookmarks m_real;
};

// Appends `text` to every base name.
inline BatchRenameCore::RenameRulePipeline insertingAtEnd(std::string text) {
    BatchRenameCore::RenameRulePipeline pipeline;
    pipeline.baseName.edit = BatchRenameCore::NameEdit::insert(std::move(text), BatchRenameCore::RulePosition::end());
    return pipeline;
}

// A rule meant to remove "-draft" whose other branch backtracks without end on a long run of "a"
// that does not end the name: the matcher gives up on such a name at its step limit, and finishes
// at once on any other.
inline const std::string kRunawayPattern = "(a+)+$|-draft";
inline std::string runawayBaseName() { return std::string(40, 'a') + "b-draft"; }

inline BatchRenameCore::RenameRulePipeline deletingPattern(std::string pattern) {
    BatchRenameCore::RenameRulePipeline pipeline;
    pipeline.baseName.edit = BatchRenameCore::NameEdit::deleteRegularExpression(std::move(pattern));
    return pipeline;
}

} // namespace LQBatchRename::Infrastructure::Testing
