/*
 * Checks how recompute_next_event chooses next_event_cycle from the active slots of event_table.
 * The nearest slot is the one with the smallest unsigned 32-bit distance from cycle_counter, so
 * times past the wrap compare correctly. All three are globals, which the fixture resets around
 * each test.
 */
#include "chipset/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        cycle_counter = 0;
    }
    void TearDown() override {
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        cycle_counter = 0;
        // Matches what an empty table gives at cycle 0.
        next_event_cycle = 0xFFFFFFFF;
    }
};

TEST_F(EventsTest, NextEventIsTheNearestActiveSlot) {
    struct Armed {
        int slot;
        int active;
        uint32_t time;
    };
    struct Case {
        const char* name;
        uint32_t now;
        std::vector<Armed> slots;
        uint32_t expected;
    };
    // From 0xFFFFFFF0, time 0x10 is 0x20 cycles away but 0xFFFFFFF8 only 8. With nothing armed at
    // 100, the sum wraps to 99.
    const Case cases[] = {
        {"nothing armed: a full wrap away", 100, {}, 100 + 0xFFFFFFFFu},
        {"one slot", 100, {{EV_COPPER, 1, 150}}, 150},
        {"a slot due now is at distance 0", 100, {{EV_COPPER, 1, 100}, {EV_CIA, 1, 101}}, 100},
        {"nearest of several, not the lowest slot",
         0,
         {{EV_LINE_END, 1, 227}, {EV_BLITTER, 1, 40}, {EV_AUDIO3, 1, 90}},
         40},
        {"inactive slots are ignored", 0, {{EV_LINE_END, 0, 5}, {EV_CIA, 1, 60}}, 60},
        {"distance is unsigned across the wrap",
         0xFFFFFFF0u,
         {{EV_LINE_END, 1, 0x10}, {EV_CIA, 1, 0xFFFFFFF8u}},
         0xFFFFFFF8u},
        {"a time past the wrap is nearer than one far before it",
         0xFFFFFFF0u,
         {{EV_DISK_DMA, 1, 0x08}, {EV_CIA, 1, 0x7FFFFFFF}},
         0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears slots armed by the previous case.
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        cycle_counter = c.now;
        for (const Armed& a : c.slots) event_table[a.slot] = event_entry{a.active, a.time, 0, nullptr};
        recompute_next_event();
        EXPECT_EQ(next_event_cycle, c.expected);
    }
}

}  // namespace
