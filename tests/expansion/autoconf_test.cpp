/*
 * Checks how the emulated machine presents its expansion boards one at a time in the window at
 * 0xE80000 and puts them into the memory map. Allocation reads the size variables, and the chain
 * reset then presents the first board. From there, reads give the description of the current
 * board, and a mapping write or a dismissal brings up the next one in the same window. Reading
 * 0xFF at offset 0 means that no board is left. Sizes and options are shared globals, so a test
 * rebuilds the chain first.
 */
#include "expansion/autoconf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/options.h"
#include "expansion/traps.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr uint32_t SPACE = 0xE80000;

// The machine with the given boards allocated and the chain rebuilt.
void boards(uint32_t fast, uint32_t z3, uint32_t card, bool filesys) {
    machine_test::power_on();
    // A Zorro III or card board turns 24-bit addressing off, because an address such as 0x40000000
    // needs more than 24 bits.
    current_options.use_24bit_addressing = (z3 || card) ? 0 : 1;
    fast_ram_size = fast;
    zorro3_ram_size = z3;
    gfx_card_ram_size = card;
    current_options.add_expansion_devices = filesys ? 1 : 0;
    // The allocation messages are dropped here. Only one stderr capture can be open at a time, so
    // a caller must start its own after this function returns.
    testing::internal::CaptureStderr();
    expansion_alloc_memory();
    build_memory_map();
    testing::internal::GetCapturedStderr();
    // This has to be cleared before the reset, which leaves the file system board out of the chain
    // while it is set.
    rom_replacement_active = 0;
    board_chain_reset();
}

// The configuration byte at offset o, put together from its two nibbles
// (the inverted ones turned back).
uint32_t config_byte(uint32_t o) {
    // Only the upper half of each raw byte counts. At 0x04, raw 0xFF and 0xEF give 0xF0 and 0xE0,
    // which turn back into 0x00 and 0x10 and join as 0x01.
    uint32_t high = get_byte(SPACE + o) & 0xF0, low = get_byte(SPACE + o + 2) & 0xF0;
    const bool plain = o == 0x00 || o == 0x40;
    if (!plain) {
        high ^= 0xF0;
        low ^= 0xF0;
    }
    return high | low >> 4;
}

struct Board {
    uint32_t type, product, flags, rom_vector;
};

void expect_board(const Board& b, const std::string& what) {
    EXPECT_EQ(config_byte(0x00), b.type) << what;
    EXPECT_EQ(config_byte(0x04), b.product) << what;
    EXPECT_EQ(config_byte(0x08), b.flags) << what;
    EXPECT_EQ(config_byte(0x10), 0x07u) << what;
    EXPECT_EQ(config_byte(0x14), 0xDBu) << what;
    EXPECT_EQ(config_byte(0x18) | config_byte(0x1C) | config_byte(0x20), 0u) << what;
    EXPECT_EQ(config_byte(0x24), 1u) << what;
    EXPECT_EQ(config_byte(0x28) << 8 | config_byte(0x2C), b.rom_vector) << what;
    EXPECT_EQ(config_byte(0x40), 0u) << what;
}

// Dismisses the presented board without mapping it, which brings the next one into the window.
void shut_up() { put_byte(SPACE + 0x4C, 0); }

}  // namespace

TEST(AutoConfig, RawBytesOfTwoMegabytesFastMemory) {
    boards(0x200000, 0, 0, false);
    EXPECT_EQ(get_byte(SPACE + 0), 0xE0u);
    EXPECT_EQ(get_byte(SPACE + 2), 0x60u);
    EXPECT_EQ(get_byte(SPACE + 4), 0xFFu);
    EXPECT_EQ(get_byte(SPACE + 6), 0xEFu);
    EXPECT_EQ(get_byte(SPACE + 0x30), 0xFFu);  // an offset no board uses
}

TEST(AutoConfig, EveryBoardOfTheChainInOrder) {
    struct Case {
        uint32_t fast, z3, card;
        bool filesys;
        std::vector<Board> chain;
    };
    const Board filesys = {0xD1, 2, 0x40, 0x1000};
    // The order is fast, Zorro III, card, file system. The type alone does not tell the size: 8 MB
    // and 16 MB of Zorro III memory both read 0xA0, and the flags 0x51 and 0x70 tell them apart.
    const Case cases[] = {
        {0x100000, 0, 0, false, {{0xE5, 1, 0x80, 0}}},
        {0x400000, 0, 0, true, {{0xE7, 1, 0x80, 0}, filesys}},
        {0x800000,
         0x1000000,
         0x400000,
         true,
         {{0xE0, 1, 0x80, 0}, {0xA0, 3, 0x70, 0}, {0x80, 0x60, 0x58, 0}, filesys}},
        {0, 0x200000, 0x100000, false, {{0xA6, 3, 0x51, 0}, {0x80, 0x60, 0x56, 0}}},
        {0, 0x4000000, 0x800000, false, {{0xA2, 3, 0x70, 0}, {0x80, 0x60, 0x5A, 0}}},
        {0, 0x800000, 0x200000, false, {{0xA0, 3, 0x51, 0}, {0x80, 0x60, 0x57, 0}}},
        {0, 0, 0, true, {filesys}},
    };
    for (const Case& c : cases) {
        boards(c.fast, c.z3, c.card, c.filesys);
        const std::string row = "fast " + std::to_string(c.fast) + " z3 " + std::to_string(c.z3) + " card " +
                                std::to_string(c.card);
        for (size_t i = 0; i < c.chain.size(); i++) {
            expect_board(c.chain[i], row + " board " + std::to_string(i + 1));
            shut_up();
        }
        EXPECT_EQ(get_byte(SPACE), 0xFFu) << row;
        EXPECT_EQ(get_byte(SPACE + 4), 0xFFu) << row;
    }
}

TEST(AutoConfig, ZorroTwoMapping) {
    struct Case {
        uint8_t low, high;
        uint32_t base;
    };
    // The upper nibble of the low byte fills bits 16 to 19 of the base: 0x20 | 0x80 >> 4 is 0x28,
    // so the board starts at 0x280000.
    const Case cases[] = {{0x00, 0x20, 0x200000}, {0x80, 0x20, 0x280000}};
    for (const Case& c : cases) {
        boards(0x100000, 0, 0, false);
        // The write to 0x48 completes the mapping, so the low nibble has to be stored first.
        put_byte(SPACE + 0x4A, c.low);
        put_byte(SPACE + 0x48, c.high);
        EXPECT_EQ(fast_board_start, c.base);
        EXPECT_EQ(memory_bank_table[c.base >> 16], &fast_board_bank);
        EXPECT_EQ(memory_bank_table[(c.base + 0xFFFFF) >> 16], &fast_board_bank);
        put_long(c.base + 0x10, 0x12345678);
        EXPECT_EQ(get_word(c.base + 0x12), 0x5678u);
        EXPECT_EQ(fast_board_host[0x10], 0x12);
        // A long at the last two bytes wraps within the board.
        put_long(c.base + 0xFFFFE, 0xAABBCCDD);
        EXPECT_EQ(fast_board_host[0], 0xCC);
        // The size must stay below 0x100000 even from the board's start. In the last check, 0x10 +
        // 0xFFFFFFFF overflows 32 bits to 0xF and must still be refused.
        EXPECT_EQ(fast_board_bank.check(c.base, 0x100000), 0);
        EXPECT_EQ(fast_board_bank.check(c.base, 0xFFFFF), 1);
        EXPECT_EQ(fast_board_bank.check(c.base + 0x10, 0xFFFFFFFF), 0);
        EXPECT_EQ(get_byte(SPACE), 0xFFu);  // chain done
    }
}

TEST(AutoConfig, ZorroThreeMappingAndWarnings) {
    boards(0, 0x1000000, 0, false);
    testing::internal::CaptureStderr();
    // Word and long reads warn and give all ones, and the long write to 0x44 warns without mapping
    // the board.
    EXPECT_EQ(get_word(SPACE), 0xFFFFu);
    EXPECT_EQ(get_long(SPACE), 0xFFFFFFFFu);
    put_long(SPACE + 0x44, 1);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("warning: READ.W from address $e80000 \n"), std::string::npos);
    EXPECT_NE(warnings.find("warning: READ.L from address $e80000 \n"), std::string::npos);
    EXPECT_NE(warnings.find("warning: WRITE.L to address $e80044 : value $1\n"), std::string::npos);
    EXPECT_EQ(get_byte(SPACE) & 0xC0, 0x80u);  // still presented
    put_word(SPACE + 0x40, 0x1234);            // ignored
    EXPECT_EQ(get_byte(SPACE) & 0xC0, 0x80u);
    // The word is the upper half of the base, 0x4000 << 16. A 16 MB board takes 256 entries of 64
    // KB, so the last one is 0x40FF.
    put_word(SPACE + 0x44, 0x4000);
    EXPECT_EQ(z3_board_start, 0x40000000u);
    EXPECT_EQ(memory_bank_table[0x4000], &z3_board_bank);
    EXPECT_EQ(memory_bank_table[0x40FF], &z3_board_bank);
    put_long(0x40FFFFF0, 0xCAFEF00D);
    EXPECT_EQ(get_long(0x40FFFFF0), 0xCAFEF00Du);
    EXPECT_EQ(get_byte(SPACE), 0xFFu);

    // A word write while a Zorro II board is presented only warns.
    boards(0x100000, 0, 0, false);
    testing::internal::CaptureStderr();
    put_word(SPACE + 0x48, 0x20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: WRITE.W to address $e80048 : value $20\n");
    EXPECT_EQ(get_byte(SPACE), 0xE0u);
}

TEST(AutoConfig, FileSystemBoardRomAndBaseLong) {
    boards(0, 0, 0, true);
    put_byte(SPACE + 0x48, 0xE9);
    EXPECT_EQ(filesys_board_start, 0xE90000u);
    EXPECT_EQ(memory_bank_table[0xE9], &filesys_board_bank);
    struct Case {
        uint32_t address, value;
    };
    // The second long holds two offsets from 0xE91000, 0x100 and 0x106. At each stands a jump,
    // 0x4EF9 with a long address, read as overlapping longs; the second goes to 0x00F00020.
    const Case cases[] = {
        {0xE91000, 0x9000010C},        {0xE91004, 0x01000106}, {0xE91100, 0x4EF900F0},
        {0xE91102, filesys_diag_stub}, {0xE91106, 0x4EF900F0}, {0xE91108, 0x00F00020},
    };
    for (const Case& c : cases) EXPECT_EQ(get_long(c.address), c.value) << std::hex << c.address;
    EXPECT_EQ(emulator_rom_bank.lget(BOARD_BASE_LONG), 0xE92000u);
    testing::internal::CaptureStderr();
    put_word(0xE91000, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_long(0xE91000), 0x9000010Cu);
    // With the built-in Kickstart replacement or -a there is no such board.
    boards(0, 0, 0, true);
    // Set after boards(), which clears it, and followed by another reset, since the chain is built
    // there.
    rom_replacement_active = 1;
    board_chain_reset();
    EXPECT_EQ(get_byte(SPACE), 0xFFu);
    rom_replacement_active = 0;
}

TEST(AutoConfig, ShutUpEmptySlotsAndReset) {
    boards(0x100000, 0, 0, false);
    testing::internal::CaptureStderr();
    shut_up();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("   Card 1 (Zorro II) had no success.\n"), std::string::npos);
    EXPECT_NE(memory_bank_table[0x20], &fast_board_bank);
    // An empty slot's map only complains; the space stays empty.
    testing::internal::CaptureStderr();
    put_byte(SPACE + 0x48, 0x20);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("expamem_map_clear() got called. Shouldn't happen.\n"),
        std::string::npos);
    EXPECT_EQ(get_byte(SPACE), 0xFFu);
    // Past the last slot nothing more is called.
    for (int i = 0; i < 10; i++) shut_up();
    EXPECT_EQ(current_board, BOARD_SLOTS);
    // A reset presents the first board again.
    board_chain_reset();
    EXPECT_EQ(get_byte(SPACE), 0xE0u);
}

TEST(AutoConfig, RefusedFastMemory) {
    // The limit is below both 1 MB requests. boards() is not used here because it drops the
    // messages this test reads.
    expansion_allocation_limit = 0x80000;
    machine_test::power_on();
    fast_ram_size = 0x100000;
    zorro3_ram_size = 0x100000;
    current_options.use_24bit_addressing = 0;
    current_options.add_expansion_devices = 0;
    testing::internal::CaptureStderr();
    expansion_alloc_memory();
    const std::string log = testing::internal::GetCapturedStderr();
    expansion_allocation_limit = 0;
    EXPECT_NE(log.find("Out of memory for fastmem card.\n"), std::string::npos);
    EXPECT_NE(log.find("Out of memory for Fastmem.(32bit)\n"), std::string::npos);
    EXPECT_EQ(fast_board_host, nullptr);
    board_chain_reset();
    EXPECT_EQ(get_byte(SPACE), 0xFFu);

    // Halving: 4 MB refused, 2 MB given.
    expansion_allocation_limit = 0x200000;
    boards(0x400000, 0, 0, false);
    expansion_allocation_limit = 0;
    EXPECT_EQ(fast_board_size, 0x200000u);
    EXPECT_EQ(get_byte(SPACE), 0xE0u);
    // A later change of the option does not change the allocated board.
    fast_ram_size = 0x800000;
    put_byte(SPACE + 0x48, 0x20);
    // 3 MB would fit the new 8 MB setting but not the 2 MB board, which ends at 0x3FFFFF; bank
    // 0x40 is the first one past it.
    EXPECT_EQ(fast_board_bank.check(0x200000, 0x300000), 0);
    EXPECT_NE(memory_bank_table[0x40], &fast_board_bank);
}
