/*
 * Runs a table of file names through predicates taken from several parts of the program and checks
 * that they agree. A row carries one expected answer per layer of the naming rule, and a form ties
 * a predicate to the layer it must match. The test crosses every row with every form, so two
 * checks of the same layer cannot drift apart unnoticed. In the rows the layers nest: a typed name
 * is also writable, and a writable one is also a system name.
 */
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Features/Extraction/ExtractionPlannerV1.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/FileSystem/FolderRenameExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// The file-name rule in its three layers, and every check of a name that stands on one of them.
// A row gives the answer of each layer; each form must give the answer of the layer it stands on.
struct NameRow {
    std::string name;
    bool system;  // one entry of a folder on this system
    bool written; // a name the tool writes
    bool typed;   // a name a person gives
};

// Picks which of the three answers in a row a form is compared with.
enum class Layer { system, written, typed };

struct Form {
    const char* name;
    Layer layer;
    // True means the name is accepted. Checks that throw or return a complaint are wrapped to fit
    // this sense.
    std::function<bool(const std::string&)> accepts;
};

// The validator reports a refusal by throwing, so a plain return counts as acceptance and an
// exception of any type as refusal.
bool renameTargetAccepts(const std::string& name) {
    try {
        FileRenameOperationPlannerV1::validate(name, "item");
        return true;
    } catch (...) {
        return false;
    }
}

// Makes a name readable in a failure trace by writing control and non-ASCII bytes as hex: byte
// 0xE3 gives digits[14] and digits[3], so \xE3. The loop variable is unsigned because a negative
// char would index before the digits.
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
    // The cut applies to the escaped text, while the count is that of the raw name. That count
    // tells the rows of 255 and 256 letters apart, since both show the same 40 characters.
    return out.size() > 40 ? out.substr(0, 40) + "… (" + std::to_string(name.size()) + " bytes)" : out;
}

// Repeats a whole multi-byte character, which the fill constructor of std::string cannot do.
std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(FileNameRuleForms, EachFormAcceptsWhatItsLayerOfTheRuleAccepts) {
    // The length limit counts bytes, not characters: 86 characters of 3 bytes make 258 and are
    // refused, while 85 make 255 and pass. The NUL row passes its length explicitly, because a
    // plain literal would end at the NUL. Literals are split before a "b" so that the hex escape
    // does not swallow it.
    const std::vector<NameRow> rows = {
        {"a.txt", true, true, true},
        {"", false, false, false},
        {".", false, false, false},
        {"..", false, false, false},
        {".hidden", true, false, false},
        {"a/b", false, false, false},
        {std::string("a\0b", 3), false, false, false},
        {"a\\b", true, false, false},
        {"a:b", true, false, false},
        {"a*b", true, true, false},
        {"a?b", true, true, false},
        {"a|b", true, true, false},
        {"a<b>", true, true, false},
        {"a\"b", true, true, false},
        {"a\x01" "b", true, true, false},
        {"a\nb", true, true, false},
        {"a\x7F", true, true, false},
        {" a", true, true, false},
        {"a ", true, true, false},
        {"a\xC2\x85", true, true, false},        // next line at the end
        {"a\xE3\x80\x80", true, true, false},    // ideographic space at the end
        {"a.", true, true, false},
        {"a\xE2\x80\xA8" "b", true, true, true}, // line separator inside
        {"\xFF", true, false, false},            // not UTF-8
        {"a\xC0\x80", true, false, false},       // an over-long NUL
        {"a\xED\xA0\x80", true, false, false},   // a lone surrogate
        {std::string(255, 'a'), true, true, true},
        {std::string(256, 'a'), false, false, false},
        {repeated("名", 85), true, true, true},  // 255 bytes
        {repeated("名", 86), false, false, false},
        {repeated("\xF0\x9F\x98\x80", 63), true, true, true}, // 252 bytes, 126 UTF-16 units
    };
    // A new check of names belongs here with the layer it stands on. Checks that return an
    // optional message accept a name when there is no message, hence the negations.
    const std::vector<Form> forms = {
        {"isFileSystemName", Layer::system, [](const std::string& n) { return BatchRenameCore::isFileSystemName(n); }},
        {"isWritableName", Layer::written, [](const std::string& n) { return BatchRenameCore::isWritableName(n); }},
        {"rename target", Layer::written, renameTargetAccepts},
        {"folder leaf", Layer::written, [](const std::string& n) { return Infrastructure::FolderRenameExecutor::isValidLeafName(n); }},
        {"isTypedName", Layer::typed, [](const std::string& n) { return BatchRenameCore::isTypedName(n); }},
        {"typed name", Layer::typed,
         [](const std::string& n) { return !WorkspaceRuleDraft::filenameValidationMessage(n).has_value(); }},
        {"created name", Layer::typed, [](const std::string& n) { return CreationPlannerV1::isValidName(n); }},
        {"imported name", Layer::typed,
         [](const std::string& n) { return !Infrastructure::XLSXRuleNameImporter::validate(n).has_value(); }},
        {"extraction output name", Layer::typed, [](const std::string& n) { return ExtractionOutputNameRules::isOutputName(n); }},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(printable(row.name));
        for (const Form& form : forms) {
            // The form's layer selects the column, with typed as the remaining case.
            const bool expected = form.layer == Layer::system ? row.system : form.layer == Layer::written ? row.written : row.typed;
            EXPECT_EQ(form.accepts(row.name), expected) << form.name;
        }
    }
}

} // namespace
} // namespace LQBatchRename
