// What repeated connection losses are read as: an identifier takeover only while the broker keeps
// taking connections, a topic that closes the connection only when the same subscriptions were
// unanswered at two losses in a row, and never either for a broker that was down in between.
#include "mqtt/loss_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mqttdrv;

constexpr char kUri[] = "b:1883";

LostConnection Lost(uint32_t livedMs, std::set<std::string> pending = {}) {
    return LostConnection{kUri, true, livedMs, std::move(pending)};
}

// The number of cause lines and closing topics over a sequence of losses.
struct Told {
    std::size_t causes = 0;
    std::size_t closing = 0;
};

Told Review(ConnectionLossWatch& watch, const LostConnection& lost) {
    const ConnectionLossWatch::Findings findings = watch.Review(lost, "plant-1");
    return {findings.causes.size(), findings.closing.size()};
}

TEST(ConnectionLossWatch, TakeoverIsToldOnceAfterThreeShortLossesAndAgainAfterALongConnection) {
    ConnectionLossWatch watch;
    EXPECT_EQ(Review(watch, Lost(900)).causes, 0u);
    EXPECT_EQ(Review(watch, Lost(1100)).causes, 0u);
    const ConnectionLossWatch::Findings third = watch.Review(Lost(800), "plant-1");
    ASSERT_EQ(third.causes.size(), 1u);
    EXPECT_NE(third.causes[0].find("same client identifier \"plant-1\" (Str1)"), std::string::npos);
    EXPECT_EQ(Review(watch, Lost(700)).causes, 0u);  // told once
    EXPECT_EQ(Review(watch, Lost(60000)).causes, 0u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Review(watch, Lost(500)).causes, 0u);
    EXPECT_EQ(Review(watch, Lost(500)).causes, 1u);  // a new run of short losses is news
}

TEST(ConnectionLossWatch, ABrokerDownInBetweenIsNeitherTakeoverNorClosingTopic) {
    ConnectionLossWatch watch;
    SessionTable table;
    const auto client = reinterpret_cast<MQTTAsync>(std::uintptr_t{0x10});
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Review(watch, Lost(500)).causes, 0u);
        watch.NoteUnreachable(kUri);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Review(watch, Lost(500, {"a", "b"})).closing, 0u);
        watch.NoteUnreachable(kUri);
    }
    // Not a suspect: going out alone, a loss with it unanswered does not yet blame it.
    table.Insert(kUri, client);
    EXPECT_EQ(watch.TurnOf(kUri, "a", client, table), SubscribeTurn::Go);
    EXPECT_EQ(Review(watch, Lost(10, {"a"})).closing, 0u);
    table.TakeAll();
}

TEST(ConnectionLossWatch, TheTopicOutAloneWhenTheConnectionClosesIsRefusedUntilForgotten) {
    ConnectionLossWatch watch;
    SessionTable table;
    const auto first = reinterpret_cast<MQTTAsync>(std::uintptr_t{0x20});
    EXPECT_EQ(Review(watch, Lost(10, {"deny", "ok"})).closing, 0u);  // once may be chance
    EXPECT_EQ(Review(watch, Lost(10, {"deny", "ok", "new"})).closing, 0u);
    // Both are suspects now: one goes out, the other waits while it is unanswered.
    table.Insert(kUri, first);
    EXPECT_EQ(watch.TurnOf(kUri, "deny", first, table), SubscribeTurn::Go);
    table.TrackSubscription(first, 1, "deny", 1);
    EXPECT_EQ(watch.TurnOf(kUri, "ok", first, table), SubscribeTurn::Wait);
    EXPECT_EQ(watch.TurnOf(kUri, "new", first, table), SubscribeTurn::Go);  // never a suspect
    const ConnectionLossWatch::Findings found = watch.Review(Lost(10, {"deny"}), "plant-1");
    ASSERT_EQ(found.closing.size(), 1u);
    EXPECT_EQ(found.closing[0].topic, "deny");
    table.TakeAll();

    const auto second = reinterpret_cast<MQTTAsync>(std::uintptr_t{0x21});
    table.Insert(kUri, second);
    EXPECT_EQ(watch.TurnOf(kUri, "deny", second, table), SubscribeTurn::Refused);
    EXPECT_EQ(watch.TurnOf(kUri, "ok", second, table), SubscribeTurn::Go);
    watch.Forget();
    EXPECT_EQ(watch.TurnOf(kUri, "deny", second, table), SubscribeTurn::Go);
    table.TakeAll();
}

}  // namespace
