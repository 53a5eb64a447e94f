#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Features/Creation/CreationPlannerV1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// What each check of a new file name accepts today, side by side: the rename planners' target
// check, the name the user types in the workbench, and the creation planner's name. Where a row
// differs between the columns, the forms disagree; a change to any of them shows up here.
struct NameRow {
    std::string name;
    bool renameTarget;
    bool typedName;
    bool createdName;
};

bool renameTargetAccepts(const std::string& name) {
    try {
        FileRenameOperationPlannerV1::validate(name, "item");
        return true;
    } catch (...) {
        return false;
    }
}

std::string printable(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c < 0x20 || c >= 0x7F) {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(FileNameRuleForms, WhatEachFormAcceptsToday) {
    const std::vector<NameRow> rows = {
        {"a.txt", true, true, true},
        {"", false, false, false},
        {".hidden", false, false, false},
        {"..", false, false, false},
        {"a/b", false, false, false},
        {"a\\b", false, false, false},
        {"a:b", false, false, false},
        {std::string("a\0b", 3), false, false, false},
        {"a*b", true, false, false},
        {"a?b", true, false, false},
        {"a|b", true, false, false},
        {"a<b>", true, false, false},
        {"a\"b", true, false, false},
        {"a\x01" "b", true, false, false},
        {"a\nb", true, false, false},
        {"a\x7F", true, false, false},
        {" a", true, false, false},
        {"a ", true, false, false},
        {"a\xE3\x80\x80", true, false, false}, // ideographic space at the end
        {"a.", true, false, false},
        {"a\xE2\x80\xA8" "b", true, true, true}, // line separator inside
        {"\xFF", false, true, false},            // not UTF-8
        {std::string(255, 'a'), true, true, true},
        {std::string(256, 'a'), false, false, false},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(printable(row.name));
        EXPECT_EQ(renameTargetAccepts(row.name), row.renameTarget);
        EXPECT_EQ(!WorkspaceRuleDraft::filenameValidationMessage(row.name).has_value(), row.typedName);
        EXPECT_EQ(CreationPlannerV1::isValidName(row.name), row.createdName);
    }
}

} // namespace
} // namespace LQBatchRename
