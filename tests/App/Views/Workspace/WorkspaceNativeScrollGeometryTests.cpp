/*
 * Checks the scroll arithmetic as pure functions over plain numbers, without widgets or timers.
 * Tables of cases cover offsets for clips with a top or a bottom origin, steps of 16 px, scroll
 * and restore targets, the choice to pin a short document, and the edge bands of a viewport. The
 * restore, pin and clip results also carry the clip origin, which depends on the orientation, so
 * their tables hold flipped and unflipped rows.
 */
#include "App/Views/Workspace/WorkspaceNativeScrollGeometry.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

namespace Geo = WorkspaceNativeScrollGeometry;
using Result = WorkspaceViewportDiagnosticResultV1;

TEST(WorkspaceNativeScrollGeometryTest, OffsetsFromTheTopForEitherClipOrientation) {
    struct Case {
        double originY, boundsHeight, documentHeight;
        bool flipped;
        double offset;
    };
    // A flipped clip has its origin at the top, so the origin is the offset, at least 0. Otherwise
    // it counts from the bottom: 1000 - 400 - 480 = 120 and 1000 - 400 - 0 = 600.
    const Case cases[] = {
        {120, 400, 1000, true, 120},
        {-30, 400, 1000, true, 0},  // above the document counts as the top
        {480, 400, 1000, false, 120}, // bottom-origin clip 120 below the top
        {600, 400, 1000, false, 0},
        {0, 400, 1000, false, 600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Geo::offsetFromTop(c.originY, c.boundsHeight, c.documentHeight, c.flipped), c.offset)
            << c.originY << " flipped " << c.flipped;
        // Offset 0 isn't turned back, since an origin of -30 also gives 0 and would not come out
        // again.
        if (c.offset > 0) {
            EXPECT_EQ(Geo::clipOriginY(c.offset, c.boundsHeight, c.documentHeight, c.flipped), c.originY);
        }
    }
}

TEST(WorkspaceNativeScrollGeometryTest, RememberedOffsetMovesInSixteenPixelSteps) {
    struct Case {
        double remembered, seen, expected;
    };
    // Every row expects the seen offset rounded down to a multiple of 16 and never below 0,
    // whatever was remembered: 63.9 gives 48 and -5 gives 0.
    const Case cases[] = {
        {0, 15.9, 0}, {0, 16, 16}, {0, 37, 32}, {32, 47, 32}, {32, 20, 16}, {32, 63.9, 48}, {48, -5, 0}, {0, -40, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Geo::rememberedOffset(c.remembered, c.seen), c.expected) << c.remembered << " -> " << c.seen;
    }
    EXPECT_EQ(Geo::quantised(-1), 0);
    EXPECT_EQ(Geo::quantised(31.99), 16);
}

TEST(WorkspaceNativeScrollGeometryTest, ScrollTargetsStayWithinTheDocument) {
    struct Case {
        const char* name;
        double offset, delta, documentHeight;
        // nullopt means that there is nowhere to go, as opposed to a shorter move: 590 + 28 = 618
        // is cut to 600, but from 600 there is no target.
        std::optional<double> expected;
    };
    // Seen through 400 px: a 1000-px document scrolls as far as 600, a 300-px one not at all.
    const Case cases[] = {
        {"down", 100, 28, 1000, 128},
        {"at the bottom", 600, 28, 1000, std::nullopt},
        {"clamps at the bottom", 590, 28, 1000, 600},
        {"up past the top", 10, -28, 1000, 0},
        {"at the top", 0, -28, 1000, std::nullopt},
        {"short document", 0, 28, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Geo::scrollTarget(c.offset, c.delta, c.documentHeight, 400), c.expected) << c.name;
    }
}

TEST(WorkspaceNativeScrollGeometryTest, RestoreStepsClampToTheReachableRangeAndFinishWhenDue) {
    struct Case {
        const char* name;
        double target, documentHeight, clipHeight;
        bool flipped;
        double expected;
        bool finish;
        // Holds the clip origin, the offset from the top and whether the restore is finished. In
        // the unflipped row an offset of 100 needs the origin 1000 - 400 - 100 = 500.
        Geo::RestoreStep step;
    };
    const Case cases[] = {
        {"reachable", 300, 1000, 400, true, 0, false, {300, 300, true}},
        {"beyond the end, early attempt", 900, 1000, 400, true, 0, false, {600, 600, false}},
        {"beyond the end, last attempt", 900, 1000, 400, true, 0, true, {600, 600, true}},
        {"document not yet as tall as expected", 300, 1000, 400, true, 2000, false, {300, 300, false}},
        {"short document", 300, 200, 400, true, 0, false, {0, 0, false}},
        {"unflipped clip", 100, 1000, 400, false, 0, false, {500, 100, true}},
        {"no viewport yet", 0, 1000, 0, true, 0, false, {0, 0, false}},
    };
    // A target of 900 is cut to 600 and stays open until the last attempt; 300 is reachable in a
    // document of 1000 but stays open while 2000 is expected.
    for (const auto& c : cases) {
        EXPECT_EQ(Geo::restoreStep(c.target, c.documentHeight, c.clipHeight, c.flipped, c.expected, c.finish), c.step)
            << c.name;
    }
}

TEST(WorkspaceNativeScrollGeometryTest, PinDecisionsNameWhyTheyDoNotPin) {
    struct Case {
        const char* name;
        double clip, document;
        bool onlyIfShort;
        double expected;
        bool flipped;
        Geo::PinDecision decision;
    };
    // A document of 400.5 still counts as short for a clip of 400, and unflipped its top lies at
    // the origin 0.5. Rows still to come rule out a pin even when long documents may be pinned.
    const Case cases[] = {
        {"short document, flipped", 400, 400, true, 0, true, {0.0, Result::pinApplied}},
        {"short document, unflipped", 400, 400.5, true, 0, false, {0.5, Result::pinApplied}},
        {"long document when only short ones pin", 400, 1000, true, 0, true, {std::nullopt, Result::longDocument}},
        {"long document pinned on request", 400, 1000, false, 0, false, {600.0, Result::pinApplied}},
        {"rows still to come", 400, 400, true, 900, true, {std::nullopt, Result::expectedOverflow}},
        {"no viewport", 1, 400, true, 0, true, {std::nullopt, Result::invalidGeometry}},
        {"rows still to come, any pin", 400, 400, false, 900, true, {std::nullopt, Result::expectedOverflow}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Geo::pinDecision(c.clip, c.document, c.onlyIfShort, c.expected, c.flipped), c.decision) << c.name;
    }
    EXPECT_EQ(Geo::stretchedDocumentHeight(400, 120), 400.0);
    // 399.6 is close enough to 400 to be left alone; a clip height of 1 counts as no viewport and
    // stretches nothing.
    EXPECT_EQ(Geo::stretchedDocumentHeight(400, 399.6), std::nullopt);
    EXPECT_EQ(Geo::stretchedDocumentHeight(400, 900), std::nullopt);
    EXPECT_EQ(Geo::stretchedDocumentHeight(1, 0), std::nullopt);
}

TEST(WorkspaceNativeScrollGeometryTest, BoundsChangesPinOnlyShortListsThatStayShort) {
    // One pixel over the clip height of 400 still counts as short and two do not, and one of the
    // two heights being over is enough to rule out the pin.
    EXPECT_TRUE(Geo::pinsAfterBoundsChange(400, 401, 401, true));
    EXPECT_FALSE(Geo::pinsAfterBoundsChange(400, 401, 401, false)); // table mode never pins
    EXPECT_FALSE(Geo::pinsAfterBoundsChange(400, 402, 0, true));
    EXPECT_FALSE(Geo::pinsAfterBoundsChange(400, 300, 402, true));
    EXPECT_FALSE(Geo::pinsAfterBoundsChange(1, 0, 0, true));
}

TEST(WorkspaceNativeScrollGeometryTest, TopPinningClipStretchesShortDocumentsAndShowsTheirTopLeft) {
    struct Case {
        const char* name;
        double x, y, documentWidth, documentHeight, clipWidth, clipHeight;
        bool flipped;
        // The x and y to show, then the height to stretch the document to, or nullopt to leave it.
        // Once stretched, the document is as tall as the clip, so y is 0 in both orientations.
        Geo::ClipConstraint constraint;
    };
    const Case cases[] = {
        {"short, flipped", 0, 35, 600, 120, 600, 400, true, {0, 0, 400.0}},
        {"short, unflipped", 0, -200, 600, 120, 600, 400, false, {0, 0, 400.0}},
        {"tall documents scroll freely", 0, 35, 600, 1200, 600, 400, true, {0, 35, std::nullopt}},
        {"narrow documents show their left edge", 48, 35, 500, 1200, 600, 400, true, {0, 35, std::nullopt}},
        {"wide documents keep their horizontal offset", 48, 35, 900, 1200, 600, 400, true, {48, 35, std::nullopt}},
        {"no viewport height keeps the document", 0, 5, 600, 0, 600, 1, true, {0, 5, std::nullopt}},
    };
    // Width and height are judged apart: a document of 500 in a clip of 600 loses its x of 48 but
    // keeps its y of 35, as it is tall enough to scroll.
    for (const auto& c : cases) {
        EXPECT_EQ(
            Geo::constrainBounds(c.x, c.y, c.documentWidth, c.documentHeight, c.clipWidth, c.clipHeight, c.flipped),
            c.constraint)
            << c.name;
    }
}

TEST(WorkspaceNativeScrollGeometryTest, EdgeFlagsCoverTheBandAndBeyond) {
    using Flags = WorkspaceViewportEdgeFlags;
    EXPECT_EQ(Geo::edgeFlags(110, 100, 500, 24), (Flags{true, false}));
    EXPECT_EQ(Geo::edgeFlags(60, 100, 500, 24), (Flags{true, false}));
    EXPECT_EQ(Geo::edgeFlags(300, 100, 500, 24), (Flags{false, false}));
    // The edge of the band belongs to it: 500 - 24 = 476 already counts as the bottom.
    EXPECT_EQ(Geo::edgeFlags(476, 100, 500, 24), (Flags{false, true}));
    // The top band reaches down to 124 and the bottom band begins at 106, so 120 lies in both.
    EXPECT_EQ(Geo::edgeFlags(120, 100, 130, 24), (Flags{true, true})); // a viewport thinner than two bands
}

} // namespace
} // namespace LQBatchRename
