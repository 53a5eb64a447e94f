/*
 * Exercises a strip of advertisement items that is built either from the runtime state's list or
 * from a list the host passes in. Every test makes a StripFixture, which records opened addresses
 * and gives the strip a fake icon fetch, so the test decides when and how a fetch is answered.
 * Widgets are found by object name. After a change of the runtime state the strip rebuilds through
 * a posted event, so a test has to call runQueued() first and then look its widgets up again.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityClientAdStrip.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

// Type 0, the default, is the kind whose click opens its address; the click test passes 1 to get
// an item that stays inert.
UtilityClientAdInfo adItem(std::string name, std::string url, std::int64_t type = 0) {
    UtilityClientAdInfo info;
    info.goodsName = std::move(name);
    info.url = std::move(url);
    info.type = type;
    return info;
}

// Records the icon fetches; the test answers them.
struct FakeIconFetch {
    // The three vectors run in parallel: index n in each belongs to the n-th fetch, so
    // completions[1] answers the address in addresses[1].
    std::vector<QString> addresses;
    std::vector<std::function<void(QImage)>> completions;
    // Weak on purpose: the fake must not keep a fetch alive, so that expired() tells whether the
    // strip has let go of its handle.
    std::vector<std::weak_ptr<void>> handles;

    // The returned function captures this, so the fake has to outlive the strips using it and must
    // not move. The completion is stored, not called, which keeps the fetch open until a test
    // answers it.
    UtilityClientAdIconFetch function() {
        return [this](const QString& address, std::function<void(QImage)> completion) {
            addresses.push_back(address);
            completions.push_back(std::move(completion));
            auto handle = std::make_shared<int>(0);
            handles.push_back(handle);
            // Once this returns, the local handle is gone and the caller holds the sole strong
            // reference.
            return std::shared_ptr<void>(handle);
        };
    }
};

struct StripFixture {
    // Every context() call hands out this same object, so a change made here also reaches strips
    // that already exist.
    std::shared_ptr<UtilityRuntimeState> runtimeState = std::make_shared<UtilityRuntimeState>();
    std::vector<std::string> opened;
    FakeIconFetch icons;

    // Qt needs its application object before the first widget is constructed.
    StripFixture() { LQBatchRename::Testing::qtTestApplication(); }

    UtilityShellContext context() {
        UtilityShellContext context;
        context.runtimeState = runtimeState;
        context.updateState = std::make_shared<UtilityUpdateState>();
        context.actions.openExternalURL = [this](const std::string& url) { opened.push_back(url); };
        return context;
    }

    // With nullopt the strip reads the runtime list. An empty vector is a different input, though
    // it ends up at the same list.
    std::unique_ptr<UtilityClientAdStrip> strip(std::optional<std::vector<UtilityClientAdInfo>> override = std::nullopt) {
        return std::make_unique<UtilityClientAdStrip>(context(), std::move(override), icons.function());
    }
};

// Indexes start at 0, and the result is null when there is no such item, which the tests use to
// check the end of the list.
QAbstractButton* itemButton(const QWidget& strip, int index) {
    return strip.findChild<QAbstractButton*>(QStringLiteral("client-ad-item-%1").arg(index));
}

// Delivers what is already posted and returns; it doesn't wait for timers or later events.
void runQueued() {
    QCoreApplication::sendPostedEvents();
}

TEST(ClientAdStrip, ShowsNothingWithoutItemsAndAnEmptyHostListFallsBack) {
    StripFixture f;
    const auto empty = f.strip();
    EXPECT_EQ(empty->sizeHint(), QSize(0, 0));
    // The style is taken from the first item, so without items there is none.
    EXPECT_FALSE(empty->style());
    EXPECT_EQ(itemButton(*empty, 0), nullptr);

    f.runtimeState->setClientAdInfo({adItem("服务推荐", "https://ads.test/s")});
    // The runtime list was filled before this strip is built, so it is read during construction
    // and no runQueued() is needed.
    const auto fallback = f.strip(std::vector<UtilityClientAdInfo>{});
    ASSERT_NE(itemButton(*fallback, 0), nullptr);
    EXPECT_EQ(itemButton(*fallback, 0)->text(), QStringLiteral("服务推荐"));

    const auto hosted = f.strip(std::vector{adItem("主机推荐", "https://ads.test/h")});
    EXPECT_EQ(itemButton(*hosted, 0)->text(), QStringLiteral("主机推荐"));
    // The host's list replaces the runtime list instead of adding to it: the runtime item would
    // otherwise show up at index 1.
    EXPECT_EQ(itemButton(*hosted, 1), nullptr);
}

TEST(ClientAdStrip, OnlyLiveItemsWithWellFormedAddressesOpenInTheBrowser) {
    StripFixture f;
    // One item for each outcome: a live one, one of type 1, one with a space in its address and
    // one with no address. All four get a button and are clicked, yet only the first may reach
    // openExternalURL.
    const auto strip = f.strip(std::vector{adItem("a", "https://ads.test/a"), adItem("inert", "https://ads.test/b", 1),
                                           adItem("broken", "https://ads.test/a b"), adItem("empty", "")});
    for (int index = 0; index < 4; ++index) {
        QAbstractButton* button = itemButton(*strip, index);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor); // inert items look alike
        button->click();
    }
    EXPECT_EQ(f.opened, (std::vector<std::string>{"https://ads.test/a"}));
}

TEST(ClientAdStrip, LaysTheRowOutWithTheFirstItemsLook) {
    StripFixture f;
    UtilityClientAdInfo first = adItem("一", "https://ads.test/1");
    // The two items disagree on size and colour, so the loop below can tell that the second button
    // took 20 and red from the first item, not its own 8 and blue.
    first.fontSize = 20;
    first.fontColor = "#FF0000";
    first.trumpet = "https://ads.test/icon.png";
    UtilityClientAdInfo second = adItem("二", "https://ads.test/2");
    second.fontSize = 8;
    second.fontColor = "#0000FF";
    const auto strip = f.strip(std::vector{first, second});

    ASSERT_TRUE(strip->style());
    EXPECT_EQ(strip->style()->fontSize, 20);
    const auto* icon = strip->findChild<QLabel*>(QStringLiteral("client-ad-icon"));
    const auto* label = strip->findChild<QLabel*>(QStringLiteral("client-ad-label"));
    ASSERT_TRUE(icon && label);
    EXPECT_EQ(label->text(), QStringLiteral("[应用推荐]"));
    EXPECT_EQ(icon->size(), QSize(14, 14));
    EXPECT_EQ(icon->mapTo(strip.get(), QPoint(0, 0)).x(), 10);
    // Left inset 10, icon 14 and gap 8 put the label at 32.
    EXPECT_EQ(label->mapTo(strip.get(), QPoint(0, 0)).x(), 10 + 14 + 8);
    for (int index : {0, 1}) {
        const QAbstractButton* button = itemButton(*strip, index);
        EXPECT_EQ(button->font().pixelSize(), 20);
        EXPECT_EQ(button->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
    // Items follow in list order, each after its 12-point gap; 5 points above and below the text.
    const QAbstractButton* one = itemButton(*strip, 0);
    const QAbstractButton* two = itemButton(*strip, 1);
    // QRect::right() is the last pixel inside, so adding 1 gives the first one after it. The
    // button starts right there because the 12-point gap is part of its own width.
    EXPECT_EQ(one->mapTo(strip.get(), QPoint(0, 0)).x(), label->geometry().right() + 1);
    EXPECT_EQ(two->mapTo(strip.get(), QPoint(0, 0)).x(), one->geometry().right() + 1);
    EXPECT_EQ(one->width(), 12 + QFontMetrics(one->font()).horizontalAdvance(QStringLiteral("一")));
    EXPECT_EQ(strip->height(), QFontMetrics(one->font()).height() + 10);
    // The last item is followed by the same 10 that stands before the icon.
    EXPECT_EQ(strip->width(), two->geometry().right() + 1 + 10);
}

TEST(ClientAdStrip, BackgroundShowsInTheCornersOutsideTheRoundedBody) {
    StripFixture f;
    UtilityClientAdInfo first = adItem("x", "https://ads.test/x");
    // The gradient colour fills the rounded body and the background colour lies behind it, so the
    // two pure colours show which layer a pixel came from.
    first.gradientColor = "#00FF00";
    first.backgroundColor = "#FF0000";
    first.fillet = 8;
    const auto rounded = f.strip(std::vector{first});
    const QImage roundedShot = rounded->grab().toImage();
    // With a corner radius of 8 the arc's centre is (8, 8), and the first pixel's centre lies
    // about 10.6 away, outside the body. The second probe, at the middle of the top edge, lies
    // inside it.
    EXPECT_EQ(roundedShot.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(roundedShot.pixelColor(rounded->width() / 2, 1), QColor(0, 255, 0));

    first.fillet = 0;
    // This word stands for no colour at all, so the style's backgroundColor ends up empty.
    first.backgroundColor = "TRANSPARENT";
    const auto square = f.strip(std::vector{first});
    EXPECT_EQ(square->grab().toImage().pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_FALSE(square->style()->backgroundColor);
}

TEST(ClientAdStrip, IconFallsBackToTheLoudspeakerAndAStaleIconIsNeverShown) {
    StripFixture f;
    UtilityClientAdInfo first = adItem("x", "https://ads.test/x");
    first.trumpet = "https://ads.test/icon.png";
    f.runtimeState->setClientAdInfo({first});
    const auto strip = f.strip();
    auto* icon = strip->findChild<QLabel*>(QStringLiteral("client-ad-icon"));
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(f.icons.addresses, (std::vector<QString>{QStringLiteral("https://ads.test/icon.png")}));
    EXPECT_EQ(icon->property("iconKind").toString(), QStringLiteral("loudspeaker")); // while it loads
    // A null image is how a fetch reports failure.
    f.icons.completions[0](QImage());
    EXPECT_EQ(icon->property("iconKind").toString(), QStringLiteral("loudspeaker")); // it failed

    // A change of the runtime state rebuilds the strip and fetches again; the earlier fetch is
    // dropped and its late answer ignored.
    f.runtimeState->setUserId("1");
    // Still 0, because the rebuild waits for the event loop and doesn't run inside the setter.
    EXPECT_EQ(strip->revision(), 0);
    runQueued();
    EXPECT_EQ(strip->revision(), 1);
    ASSERT_EQ(f.icons.completions.size(), 2u);
    EXPECT_TRUE(f.icons.handles[0].expired());
    // The rebuild can replace the label, so the pointer from before must not be used again.
    icon = strip->findChild<QLabel*>(QStringLiteral("client-ad-icon"));
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The fake still holds the first completion although its handle has expired, which lets the
    // test play an answer that arrives too late.
    f.icons.completions[0](red);
    EXPECT_EQ(icon->property("iconKind").toString(), QStringLiteral("loudspeaker"));
    f.icons.completions[1](red);
    EXPECT_EQ(icon->property("iconKind").toString(), QStringLiteral("image"));

    // An address that does not parse leaves the icon out altogether.
    first.trumpet = "not an address";
    const auto noIcon = f.strip(std::vector{first});
    EXPECT_EQ(noIcon->findChild<QLabel*>(QStringLiteral("client-ad-icon")), nullptr);
    // Still the two fetches from before: an address that can't be parsed is never passed to the
    // fetch function.
    EXPECT_EQ(f.icons.addresses.size(), 2u);
}

TEST(ClientAdStrip, ReadsTheRuntimeListAfterEveryChange) {
    StripFixture f;
    const auto strip = f.strip();
    EXPECT_EQ(itemButton(*strip, 0), nullptr);
    f.runtimeState->setClientAdInfo({adItem("新", "https://ads.test/n")});
    runQueued();
    ASSERT_NE(itemButton(*strip, 0), nullptr);
    EXPECT_EQ(itemButton(*strip, 0)->text(), QStringLiteral("新"));
    EXPECT_GT(strip->sizeHint().width(), 0);
    f.runtimeState->setClientAdInfo({});
    runQueued();
    EXPECT_EQ(itemButton(*strip, 0), nullptr);
    EXPECT_EQ(strip->sizeHint(), QSize(0, 0));
    // Two changes, each followed by its own runQueued(), make two rebuilds; building the strip
    // doesn't count as one.
    EXPECT_EQ(strip->revision(), 2);
}

} // namespace
} // namespace Utility
