#pragma once

// The user's home of the end-to-end program: a temporary folder that HOME and every XDG folder
// point into, made when the program loads (before main, so before anything reads them) and
// removed when it ends. The real user's folders are never touched.
//
// Each test (each road) gets a home of its own, made empty when it starts: the program's data
// (journals of batches a road left unfinished, settings, remembered places) never reaches a later
// road's window. Road files made by `freshFolder` live beside the homes, not in them.

#include <string>

namespace LQBatchRename::Testing {

struct EndToEndHome {
    // The home of the road that runs now ("…/homes/<n>-<road>/home"); its Desktop exists.
    static std::string path();
    // A fresh folder below the program's scratch area for one road's files, made now.
    static std::string freshFolder(const std::string& name);
    // Points HOME and every XDG folder at a new, empty home for the road `road`, and removes the
    // previous road's home. Called before each test starts; a road may call it to stand for the
    // next road.
    static void beginRoad(const std::string& road);
    // Points HOME and every XDG folder at `home`, another process's road home, as it is: a child
    // process that plays a step of that road (a batch killed midway) works on its data.
    static void adopt(const std::string& home);
};

} // namespace LQBatchRename::Testing
