/*
 * Pins down when two modal requests count as the same. Full equality compares every field, with
 * texts compared by canonical Unicode equivalence, while `identity()` looks at the id alone. Each
 * test starts from `base()`, which returns a new but equal request on each call, and then changes
 * only what it is about.
 */
#include "UtilityPackage/Utility/App/UtilityShellModal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Utility {
namespace {

using Role = UtilityShellModal::Role;

UtilityShellModal base() {
    return {.id = "upgrade", .role = Role::confirmation(), .title = "标题", .message = "正文", .isDismissible = true};
}

struct ModalCase {
    const char* name;
    std::function<void(UtilityShellModal&)> changeSecond;
    bool equal;
};

// Each case changes a copy of one modal and compares it with the unchanged one.
TEST(UtilityShellModal, EqualityCoversEveryFieldAndTextsCompareCanonically) {
    const ModalCase cases[] = {
        {"identical", [](UtilityShellModal&) {}, true},
        {"only isDismissible differs", [](UtilityShellModal& m) { m.isDismissible = false; }, false},
        {"same id, another title", [](UtilityShellModal& m) { m.title = "其他"; }, false},
        {"another id", [](UtilityShellModal& m) { m.id = "other"; }, false},
        {"another role", [](UtilityShellModal& m) { m.role = Role::update(); }, false},
        {"message absent", [](UtilityShellModal& m) { m.message.reset(); }, false},
        {"message empty", [](UtilityShellModal& m) { m.message = ""; }, false},
    };
    for (const ModalCase& c : cases) {
        UtilityShellModal second = base();
        c.changeSecond(second);
        // Compare both ways round, so that an equality which is not symmetric is caught.
        EXPECT_EQ(base() == second, c.equal) << c.name;
        EXPECT_EQ(second == base(), c.equal) << c.name;
    }

    // Both requests read the same but differ in bytes: é is one code point, U+00E9, here and the
    // letter e followed by the combining accent U+0301 below. A bytewise string comparison would
    // call them different.
    UtilityShellModal precomposed = base();
    precomposed.title = "Caf\u00e9";
    precomposed.message = "r\u00e9sum\u00e9";
    UtilityShellModal decomposed = base();
    decomposed.title = "Cafe\u0301";
    decomposed.message = "re\u0301sume\u0301";
    EXPECT_EQ(precomposed, decomposed);

    UtilityShellModal noMessage = base();
    noMessage.message.reset();
    UtilityShellModal alsoNoMessage = base();
    alsoNoMessage.message.reset();
    EXPECT_EQ(noMessage, alsoNoMessage);
    UtilityShellModal emptyMessage = base();
    emptyMessage.message = "";
    EXPECT_NE(noMessage, emptyMessage) << "no body and an empty body are different requests";
    EXPECT_NE(emptyMessage, noMessage);
}

TEST(UtilityShellModal, RolesAreEqualByCaseAndCustomName) {
    EXPECT_NE(Role::custom(""), Role::information());
    EXPECT_EQ(Role::custom("warn"), Role::custom("warn"));
    // Canonical comparison does not fold case; only different encodings of the same characters are
    // equal.
    EXPECT_NE(Role::custom("warn"), Role::custom("Warn"));
    EXPECT_EQ(Role::custom("\u00e9"), Role::custom("e\u0301"));
    EXPECT_NE(Role::confirmation(), Role::update());
    EXPECT_EQ(Role(), Role::information());
}

TEST(UtilityShellModal, IdentityIsTheIdAlone) {
    UtilityShellModal first = base();
    UtilityShellModal second = base();
    second.title = "另一个";
    second.role = Role::custom("x");
    EXPECT_NE(first, second);
    // Two requests may share an identity and still be unequal, so a matching identity does not
    // mean that the content is unchanged.
    EXPECT_EQ(first.identity(), second.identity());
}

} // namespace
} // namespace Utility
