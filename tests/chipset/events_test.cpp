#include "chipset/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/newcpu.h"
#include "core/options.h"

namespace {

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        host_stop_event = event_entry{0, 0, 0, nullptr};
        cycle_counter = 0;
        trace.clear();
        set_default_options();
    }
    void TearDown() override {
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        cycle_counter = 0;
        next_event_cycle = 0xFFFFFFFF;
        set_default_options();
    }

public:
    // What ran, as "slot@cycle".
    static std::vector<std::string> trace;
    template <int SLOT>
    static void record() {
        trace.push_back(std::to_string(SLOT) + "@" + std::to_string(cycle_counter));
        event_table[SLOT].active = 0;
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
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        cycle_counter = c.now;
        for (const Armed& a : c.slots) event_table[a.slot] = event_entry{a.active, a.time, 0, nullptr};
        recompute_next_event();
        EXPECT_EQ(next_event_cycle, c.expected);
    }
}

std::vector<std::string> EventsTest::trace;

// Slots due at one cycle run in slot order, whatever order they were armed
// in; a handler that arms a higher slot for the current cycle gets it run
// in the same pass.
TEST_F(EventsTest, SlotsDueTogetherRunInSlotOrder) {
    current_options.cpu_speed = 4;
    event_table[EV_AUDIO2].handler = record<EV_AUDIO2>;
    event_table[EV_COPPER].handler = record<EV_COPPER>;
    event_table[EV_CIA].handler = [] {
        record<EV_CIA>();
        arm_event_at(EV_DISK_DMA, cycle_counter, cycle_counter);  // at or behind now: next cycle
    };
    event_table[EV_DISK_DMA].handler = record<EV_DISK_DMA>;
    arm_event(EV_AUDIO2, 10);
    arm_event(EV_CIA, 10);
    arm_event(EV_COPPER, 10);
    for (int i = 0; i < 4; i++) event_step();
    EXPECT_EQ(trace, (std::vector<std::string>{"1@10", "2@10", "8@10", "4@11"}));
    EXPECT_EQ(cycle_counter, 16u);
}

// A delay of 0 would be due at the cycle already running and never come
// before the counter wraps: it fires on the next cycle instead.
TEST_F(EventsTest, ArmingForNowFiresOnTheNextCycle) {
    current_options.cpu_speed = 4;
    event_table[EV_BLITTER].handler = record<EV_BLITTER>;
    cycle_counter = 100;
    arm_event(EV_BLITTER, 0);
    EXPECT_EQ(event_table[EV_BLITTER].time, 101u);
    EXPECT_EQ(event_table[EV_BLITTER].last_time, 100u);
    EXPECT_EQ(next_event_cycle, 101u);
    event_step();
    EXPECT_EQ(trace, (std::vector<std::string>{"3@101"}));
    trace.clear();
    // A slot re-armed for now from its own handler comes one cycle later.
    event_table[EV_BLITTER].handler = [] {
        record<EV_BLITTER>();
        if (trace.size() < 3) rearm_event(EV_BLITTER, 0);
    };
    arm_event(EV_BLITTER, 2);
    for (int i = 0; i < 3; i++) event_step();
    EXPECT_EQ(trace, (std::vector<std::string>{"3@106", "3@107", "3@108"}));
}

// The step adds cpu_speed at once only when the next event lies beyond it.
TEST_F(EventsTest, StepCatchesAnEventExactlyCpuSpeedAhead) {
    struct Case {
        int speed;
        uint32_t delay;
        uint32_t fired_at;  // 0: not within one step
    };
    const Case cases[] = {{4, 4, 4}, {4, 5, 0}, {4, 1, 1}, {1, 1, 1}, {20, 20, 20}, {20, 21, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " delay " << c.delay);
        SetUp();
        current_options.cpu_speed = c.speed;
        event_table[EV_CIA].handler = record<EV_CIA>;
        arm_event(EV_CIA, c.delay);
        event_step();
        EXPECT_EQ(cycle_counter, (uint32_t)c.speed);
        if (c.fired_at)
            EXPECT_EQ(trace, (std::vector<std::string>{"2@" + std::to_string(c.fired_at)}));
        else
            EXPECT_TRUE(trace.empty());
    }
}

// The idle skip takes the whole steps that stepping would take before the
// step reaching the event, so the event comes in the same step.
TEST_F(EventsTest, IdleSkipEndsOnTheStepBeforeTheEvent) {
    for (uint32_t speed : {1u, 3u, 4u, 20u}) {
        for (uint32_t delay = 1; delay < 70; delay++) {
            SetUp();
            arm_event(EV_CIA, delay);
            uint32_t stepped = 0;
            while (next_event_cycle - stepped > speed) stepped += speed;
            skip_idle_steps(speed);
            ASSERT_EQ(cycle_counter, stepped) << "speed " << speed << " delay " << delay;
        }
    }
}

}  // namespace
