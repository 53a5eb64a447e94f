#pragma once

// The user's home of the end-to-end program: a temporary folder that HOME and every XDG folder
// point into, made when the program loads (before main, so before anything reads them) and
// removed when it ends. The real user's folders are never touched.

#include <string>

namespace LQBatchRename::Testing {

struct EndToEndHome {
    // The temporary home ("…/home"); its Desktop exists.
    static const std::string& path();
    // A fresh folder below the home's scratch area for one road's files, made now.
    static std::string freshFolder(const std::string& name);
};

} // namespace LQBatchRename::Testing
