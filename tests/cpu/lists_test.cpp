// The five generated handler lists: their sizes, order and membership
// against the classes of the decoded instruction table, and a report of the
// classes still served by placeholders.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "tests/support/cpu_fixture.h"

namespace {

struct ListInfo {
    const char* name;
    const cpu_handler_list* list;
    const handler_class_status* status;
    int level;  // highest class level the list serves
    int size;
    // Ceiling of the classes still served by a placeholder. Lower it as the
    // families land, down to 0; a count above it means a built family fell
    // back to the placeholder.
    int placeholder_ceiling;
};

const ListInfo lists[] = {
    {"handler_list_68020_fpu", handler_list_68020_fpu, list_status_68020_fpu, 3, 1840, 0},
    {"handler_list_68020", handler_list_68020, list_status_68020, 2, 1800, 0},
    {"handler_list_68010", handler_list_68010, list_status_68010, 1, 1594, 0},
    {"handler_list_68000", handler_list_68000, list_status_68000, 0, 1584, 0},
    {"handler_list_68000_compat", handler_list_68000_compat, list_status_68000_compat, 0, 1584, 0},
};

class HandlerLists : public testing::Test {
protected:
    static void SetUpTestSuite() { cpu_test::setup(2); }
};

int list_size(const cpu_handler_list* list) {
    int n = 0;
    while (list[n].handler) n++;
    return n;
}

TEST_F(HandlerLists, SizesAndOrder) {
    for (const ListInfo& l : lists) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(list_size(l.list), l.size);
        for (int i = 1; l.list[i].handler; i++)
            ASSERT_LT(l.list[i - 1].base_opcode, l.list[i].base_opcode) << "entry " << i;
    }
}

TEST_F(HandlerLists, HoldExactlyTheClassesOfTheirLevels) {
    for (const ListInfo& l : lists) {
        SCOPED_TRACE(l.name);
        std::set<uint32_t> expected, actual;
        for (uint32_t op = 0; op < 65536; op++) {
            const decoded_insn& r = decoded_insn_table[op];
            if (r.mnemonic && r.base_opcode == -1 && (int)r.cpu_level <= l.level) expected.insert(op);
        }
        for (const cpu_handler_list* e = l.list; e->handler; e++) actual.insert(e->base_opcode);
        for (uint32_t op : expected) EXPECT_TRUE(actual.count(op)) << std::hex << "missing class " << op;
        for (uint32_t op : actual) EXPECT_TRUE(expected.count(op)) << std::hex << "extra entry " << op;
    }
}

TEST_F(HandlerLists, The68000HasNoMoveFromCcrNorMovec) {
    const uint32_t left_out[] = {0x42C0, 0x42D0, 0x42D8, 0x42E0, 0x42E8,
                                 0x42F0, 0x42F8, 0x42F9, 0x4E7A, 0x4E7B};
    for (const cpu_handler_list* list : {handler_list_68000, handler_list_68000_compat}) {
        for (uint32_t op : left_out)
            for (const cpu_handler_list* e = list; e->handler; e++)
                EXPECT_NE(e->base_opcode, op) << std::hex << op;
    }
    int in_68010 = 0;
    for (uint32_t op : left_out)
        for (const cpu_handler_list* e = handler_list_68010; e->handler; e++)
            if (e->base_opcode == op) in_68010++;
    EXPECT_EQ(in_68010, 10);
}

TEST_F(HandlerLists, SharedHandlersAcrossLists) {
    // The 68020 lists share every handler of levels 0 to 2; the 68000 and
    // 68010 lists take 272 of theirs from the variants (and the 68000 seven
    // more MOVE from SR and RTE).
    std::map<uint32_t, opcode_handler> h020;
    for (const cpu_handler_list* e = handler_list_68020; e->handler; e++) h020[e->base_opcode] = e->handler;
    int same = 0;
    for (const cpu_handler_list* e = handler_list_68020_fpu; e->handler; e++)
        if (h020.count(e->base_opcode)) {
            EXPECT_EQ(e->handler, h020[e->base_opcode]) << std::hex << e->base_opcode;
            same++;
        }
    EXPECT_EQ(same, 1800);
    struct Case {
        const cpu_handler_list* list;
        const char* name;
        int from_020;
    } cases[] = {{handler_list_68010, "68010", 1322}, {handler_list_68000, "68000", 1305}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 0;
        for (const cpu_handler_list* e = c.list; e->handler; e++)
            if (h020.count(e->base_opcode) && h020[e->base_opcode] == e->handler) n++;
        EXPECT_EQ(n, c.from_020);
    }
    for (const cpu_handler_list* e = handler_list_68000_compat; e->handler; e++)
        EXPECT_NE(e->handler, h020[e->base_opcode]) << std::hex << e->base_opcode;
}

// The placeholder report: printed for the lead, asserted only where the
// state is known.
TEST_F(HandlerLists, PlaceholderReport) {
    for (const ListInfo& l : lists) {
        SCOPED_TRACE(l.name);
        // The status array names the list's classes in the same order.
        int i = 0;
        for (; l.status[i].base_opcode >= 0; i++) {
            ASSERT_TRUE(l.list[i].handler) << "status longer than the list";
            ASSERT_EQ((uint32_t)l.status[i].base_opcode, l.list[i].base_opcode) << "entry " << i;
        }
        ASSERT_FALSE(l.list[i].handler) << "status shorter than the list";

        int placeholders = 0;
        std::map<std::string, int> by_mnemonic;
        for (const handler_class_status* s = l.status; s->base_opcode >= 0; s++) {
            if (s->built) continue;
            placeholders++;
            by_mnemonic[mnemonic_name(decoded_insn_table[s->base_opcode].mnemonic)]++;
        }
        std::string detail;
        for (const auto& [name, n] : by_mnemonic) detail += " " + name + " " + std::to_string(n);
        std::printf("%s: %d of %d classes are placeholders:%s\n", l.name, placeholders, l.size,
                    detail.c_str());
        RecordProperty(std::string("placeholders_") + (l.name + 13), placeholders);
        EXPECT_LE(placeholders, l.placeholder_ceiling)
            << "lower the ceiling only; a rise is a family that fell back";
    }
}

TEST_F(HandlerLists, KnownPlaceholders) {
    // The compatible core serves every class of its list.
    for (const handler_class_status* s = list_status_68000_compat; s->base_opcode >= 0; s++)
        EXPECT_TRUE(s->built) << std::hex << s->base_opcode;
    // The forty floating-point entry handlers are built.
    int fpu_classes = 0;
    for (const handler_class_status* s = list_status_68020_fpu; s->base_opcode >= 0; s++) {
        if (decoded_insn_table[s->base_opcode].cpu_level != 3) continue;
        fpu_classes++;
        EXPECT_TRUE(s->built) << std::hex << s->base_opcode;
    }
    EXPECT_EQ(fpu_classes, 40);
}

}  // namespace
