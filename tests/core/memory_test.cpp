// The address map, the banks of plain memory and unmapped space, the range
// checks, the ROM overlay and the chip RAM allocation.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chipset/cia.h"
#include "chipset/custom.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "cpu/access.h"
#include "expansion/autoconf.h"
#include "expansion/traps.h"

namespace {

// The settings a test varies: the two RAM sizes in bytes, where a slow size of 0 means no slow
// RAM, and whether addresses are cut to 24 bits.
struct map_config {
    uint32_t chip;
    uint32_t slow;
    int bits24;
};

// Builds the map without a ROM file (the replacement is written), then puts
// a recognisable pattern into the whole ROM image as if a Kickstart had been
// loaded. Returns what the build wrote to standard error.
std::string build_map(map_config c) {
    // The defaults go in first so that the values of the case, set afterwards, are the ones in
    // force when the map is built.
    set_default_options();
    chip_ram_size = c.chip;
    slow_ram_size = c.slow;
    current_options.use_24bit_addressing = c.bits24;
    std::strcpy(rom_file_name, "/nonexistent/tyx-test/kick.rom");
    testing::internal::CaptureStderr();
    build_memory_map();
    std::string err = testing::internal::GetCapturedStderr();
    // The first term alone would repeat every 256 bytes; adding the page number makes the 64 KB
    // pages differ. Offset 0 holds 00 07 0E 15 and offset 0x10000 holds 01 08 0F 16, so a read
    // from the wrong ROM page is noticed.
    for (uint32_t i = 0; i < ROM_SIZE; i++) rom_image[i] = (uint8_t)(i * 7 + (i >> 16));
    // The build had to use the replacement. Clearing the flag makes cia_chips_reset treat the
    // pattern as a loaded ROM and lay it over address 0.
    rom_replacement_active = 0;
    quit_state = 0;
    return err;
}

// Reads the image directly instead of through the bank table, so expected values do not depend on
// the mapping under test.
uint32_t rom_long(uint32_t offset) { return read_be32(rom_image + offset); }

class MemoryMap : public testing::Test {
protected:
    // These are globals that outlive a test. A limit left behind would shrink the chip RAM of the
    // next map, and logging left on would add lines to captured output.
    void TearDown() override {
        chip_ram_allocation_limit = 0;
        current_options.log_illegal_accesses = 0;
        quit_state = 0;
    }
};

TEST_F(MemoryMap, DefaultMapPlacesEveryBank) {
    build_map({0x200000, 0x80000, 1});
    struct Case {
        uint32_t address;
        memory_bank* bank;
    };
    // The addresses sit at both ends of the areas, so a bank that is one page too long or too
    // short fails. The last three check the mirrors above 16 MB: page 0xFFDF must hold the same
    // bank as page 0xDF.
    const Case cases[] = {
        {0x000000, &chip_ram_bank},      {0x1FFFFF, &chip_ram_bank},     {0x200000, &unmapped_bank},
        {0x9FFFFF, &unmapped_bank},      {0xA00000, &cia_register_bank}, {0xBFE001, &cia_register_bank},
        {0xC00000, &slow_ram_bank},      {0xC7FFFF, &slow_ram_bank},     {0xC80000, &custom_chip_bank},
        {0xDC0000, &battery_clock_bank}, {0xDFF09A, &custom_chip_bank},  {0xE00000, &chip_ram_bank},
        {0xE80000, &expamem_space_bank}, {0xE90000, &chip_ram_bank},     {0xF00000, &emulator_rom_bank},
        {0xF10000, &chip_ram_bank},      {0xF80000, &rom_bank},          {0xFFFFFF, &rom_bank},
        {0x01000000, &chip_ram_bank},    {0x01F80000, &rom_bank},        {0xFFDFF000, &custom_chip_bank},
    };
    // The table has one entry per 64 KB, so only the upper 16 bits of an address select the bank:
    // 0xDFF09A uses entry 0xDF.
    for (const Case& c : cases)
        EXPECT_EQ(memory_bank_table[c.address >> 16], c.bank) << std::hex << "address 0x" << c.address;
}

TEST_F(MemoryMap, SmallChipRamRepeatsUpToTwoMegabytes) {
    // 512 KB fits four times into the first 2 MB. With a mask of 0x7FFFF, both 0x080000 and
    // 0x180000 come out as offset 0, the byte written below.
    build_map({0x80000, 0, 1});
    EXPECT_EQ(memory_bank_table[0x1F], &chip_ram_bank);
    EXPECT_EQ(memory_bank_table[0x20], &unmapped_bank);
    EXPECT_EQ(memory_bank_table[0xC0], &custom_chip_bank);  // no slow RAM
    put_byte(0x000000, 0x5A);
    EXPECT_EQ(get_byte(0x080000), 0x5Au);
    EXPECT_EQ(get_byte(0x180000), 0x5Au);
}

TEST_F(MemoryMap, TwentyFourBitAddressingMirrorsTheLowSixteenMegabytes) {
    for (int bits24 : {1, 0}) {
        SCOPED_TRACE(bits24 ? "24-bit" : "32-bit");
        build_map({0x200000, 0, bits24});
        // Written anew on each pass, because rebuilding the map zeroes chip RAM.
        put_long(4, 0x12345678);
        // With 24-bit addressing the top byte is dropped, so 0x01F80000 is 0xF80000, the first
        // long of the ROM. With 32 bits the address is unmapped and reads 0, which differs from
        // the pattern's 0x00070E15.
        EXPECT_EQ(get_long(0x01F80000), bits24 ? rom_long(0) : 0u);
        EXPECT_EQ(get_long(0x01000004), bits24 ? 0x12345678u : 0u);
        EXPECT_EQ(get_long(0xFFF80000), bits24 ? rom_long(0) : 0u);
    }
}

TEST_F(MemoryMap, SetBankPagesMirrorsOnlyRunsThatStartBelowSixteenMegabytes) {
    build_map({0x200000, 0, 1});
    // The arguments are the bank, the first page and the number of pages. Pages 0x30 and 0x31 lie
    // below 0x100, so the run is repeated in each 16 MB block; 0x7731 is page 0x31 of block 0x77.
    set_bank_pages(&rom_bank, 0x30, 2);
    EXPECT_EQ(memory_bank_table[0x31], &rom_bank);
    EXPECT_EQ(memory_bank_table[0x7731], &rom_bank);
    // Page 0x200 is already above 16 MB, so only that one entry changes.
    set_bank_pages(&rom_bank, 0x200, 1);
    EXPECT_EQ(memory_bank_table[0x200], &rom_bank);
    EXPECT_EQ(memory_bank_table[0x300], &chip_ram_bank);  // still the mirror of page 0
    set_bank_pages(&unmapped_bank, 0xFFFF, 2);            // wraps to page 0, once
    EXPECT_EQ(memory_bank_table[0x0000], &unmapped_bank);
    EXPECT_EQ(memory_bank_table[0x0100], &chip_ram_bank);
}

TEST_F(MemoryMap, ChipAndSlowRamAreBigEndianAndStartZeroed) {
    build_map({0x200000, 0x80000, 1});
    // Both bases have offset 0x1000 in their memory, so the same steps run on each RAM.
    for (uint32_t base : {0x001000u, 0xC01000u}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(get_long(base), 0u);
        put_long(base, 0x11223344);
        EXPECT_EQ(get_byte(base), 0x11u);
        EXPECT_EQ(get_word(base + 2), 0x3344u);
        put_word(base + 1, 0xABCDEF);  // only the low 16 bits count
        // The word went to bytes 1 and 2: 11 22 33 44 becomes 11 CD EF 44.
        EXPECT_EQ(get_long(base), 0x11CDEF44u);
        put_byte(base + 3, 0x1FF);
        EXPECT_EQ(get_long(base), 0x11CDEFFFu);
        // The fourth byte comes from the following long, which is still zero.
        EXPECT_EQ(get_long(base + 1), 0xCDEFFF00u);  // odd addresses reach the bank unchanged
    }
    // A rebuilt map starts from zeroed memory again: runs are repeatable.
    build_map({0x200000, 0x80000, 1});
    EXPECT_EQ(get_long(0x001000), 0u);
    EXPECT_EQ(get_long(0xC01000), 0u);
}

TEST_F(MemoryMap, RomIgnoresWritesAndReportsThemOnlyWhenAsked) {
    build_map({0x200000, 0, 1});
    // This one long covers the targets of all three writes below, offsets 0x100 to 0x103.
    const uint32_t before = rom_long(0x100);
    for (int logging : {0, 1}) {
        SCOPED_TRACE(logging);
        current_options.log_illegal_accesses = logging;
        testing::internal::CaptureStderr();
        put_long(0xF80100, 0xDEADBEEF);
        put_word(0xF80102, 0xBEEF);
        put_byte(0xF80101, 0xEF);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rom_long(0x100), before);
        // The whole output is compared, so a long write must give a single line with its own
        // address, not one per word or byte, and with logging off there must be nothing.
        EXPECT_EQ(err, logging ? "Illegal kickmem lput at 00f80100\nIllegal kickmem wput at 00f80102\n"
                                 "Illegal kickmem bput at 00f80101\n"
                               : "");
    }
}

TEST_F(MemoryMap, UnmappedSpaceReadsZeroDropsWritesAndLogsEachOperation) {
    build_map({0x200000, 0, 1});
    for (int logging : {0, 1}) {
        SCOPED_TRACE(logging);
        current_options.log_illegal_accesses = logging;
        testing::internal::CaptureStderr();
        // Reads and writes differ in the address offsets they use, so each expected line can be
        // matched to its call.
        put_long(0x200000, 1);
        put_word(0x200002, 1);
        put_byte(0x200001, 1);
        EXPECT_EQ(get_long(0x200000), 0u);
        EXPECT_EQ(get_word(0x200002), 0u);
        EXPECT_EQ(get_byte(0x9FFFFF), 0u);
        // The bank is called directly because the map would not lead to it: with 24-bit addressing
        // page 0x8000 is a mirror of page 0, which is chip RAM.
        EXPECT_EQ(unmapped_bank.check(0x80000000, 4), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, logging
                           ? "Illegal lput at 00200000\nIllegal wput at 00200002\nIllegal bput at 00200001\n"
                             "Illegal lget at 00200000\nIllegal wget at 00200002\nIllegal bget at 009fffff\n"
                             "Illegal check at 80000000\n"
                           : "");
    }
}

// A check answers whether a range can be used as one piece of host memory. The end must lie
// strictly below the buffer's size, so a range that ends exactly at the last byte is refused
// although it would fit.
TEST_F(MemoryMap, ChecksAreStrictByOneAndCannotBeFooledByAWrappingSize) {
    build_map({0x200000, 0x80000, 1});
    struct Case {
        const char* what;
        memory_bank* bank;
        uint32_t address;
        uint32_t size;
        int expected;
    };
    // In chip RAM 0x1FFFFC + 4 gives 0x200000 and is refused, while 0x1FFFFB + 4 gives 0x1FFFFF
    // and passes. The wrapping sizes are chosen so that a 32-bit sum turns small: 0x10 +
    // 0xFFFFFFF8 comes out as 8, which would pass a comparison of the sum alone. The register
    // banks have no plain buffer and refuse even one byte.
    const Case cases[] = {
        {"chip: last four bytes", &chip_ram_bank, 0x1FFFFC, 4, 0},
        {"chip: the four before them", &chip_ram_bank, 0x1FFFFB, 4, 1},
        {"chip: masked into the buffer", &chip_ram_bank, 0xE01000, 16, 1},
        {"chip: whole buffer", &chip_ram_bank, 0, 0x200000, 0},
        {"chip: size wraps past 2^32", &chip_ram_bank, 0x10, 0xFFFFFFF8, 0},
        {"slow: last four bytes", &slow_ram_bank, 0xC7FFFC, 4, 0},
        {"slow: the four before them", &slow_ram_bank, 0xC7FFFB, 4, 1},
        {"slow: size wraps", &slow_ram_bank, 0xC00010, 0xFFFFFFF0, 0},
        {"rom: last four bytes", &rom_bank, 0xFFFFFC, 4, 0},
        {"rom: the four before them", &rom_bank, 0xFFFFFB, 4, 1},
        {"rom: size wraps", &rom_bank, 0xF80100, 0xFFFFFF00, 0},
        {"custom registers", &custom_chip_bank, 0xDFF000, 2, 0},
        {"CIA registers", &cia_register_bank, 0xBFE001, 1, 0},
        {"emulator ROM", &emulator_rom_bank, 0xF00000, 2, 0},
        {"AutoConfig space", &expamem_space_bank, 0xE80000, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bank->check(c.address, c.size), c.expected) << c.what;
    // The function called by name must agree with the one reached through the bank.
    EXPECT_EQ(chip_ram_check(0x1FFFFB, 4), 1);
}

TEST_F(MemoryMap, ChecksUseTheAllocatedSizesNotTheOptions) {
    build_map({0x200000, 0x80000, 1});
    // The emulator-control trap may change the settings at run time.
    chip_ram_size = 0x800000;
    // Both settings are now larger than the buffers. A check that trusted them would accept the
    // ranges below, which reach the end of the allocated memory.
    slow_ram_size = 0x100000;
    EXPECT_EQ(chip_ram_check(0x1FFFFC, 4), 0);
    // Masking with 0x1FFFFF gives 0x1FFFFC, so this is the same refused range as above.
    EXPECT_EQ(chip_ram_check(0x3FFFFC, 4), 0);  // masked back into the 2 MB allocated
    EXPECT_EQ(slow_ram_bank.check(0xC7FFFC, 4), 0);
    EXPECT_EQ(chip_ram_allocated, 0x200000u);
    EXPECT_EQ(slow_ram_allocated, 0x80000u);
}

// Meaningful under AddressSanitizer: word and long accesses that start in
// the last bytes of a buffer stay inside host memory.
TEST_F(MemoryMap, AccessesAtTheLastByteOfEachBankStayInsideHostMemory) {
    build_map({0x80000, 0x80000, 1});
    struct Case {
        const char* what;
        uint32_t last;
        bool writable;
    };
    const Case cases[] = {
        {"chip", 0x07FFFF, true},
        {"slow", 0xC7FFFF, true},
        {"rom", 0xFFFFFF, false},
        {"emulator rom", 0xF0FFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at the third byte from the end: a long there runs one byte past the buffer, and
        // one at the last byte runs three past it. A word crosses only from the last byte.
        for (uint32_t a = c.last - 2; a <= c.last; a++) {
            put_long(a, 0xA1B2C3D4);
            put_word(a, 0xE5F6);
            (void)get_long(a);
            (void)get_word(a);
        }
        // Writes to the two ROMs do not stick, so there is nothing to read back.
        if (!c.writable) continue;
        // Only the top byte, 7F, belongs to the last address, so that is the byte compared. The
        // same goes for the 00 of the word below.
        put_long(c.last, 0x7F000000);
        EXPECT_EQ(get_byte(c.last), 0x7Fu);
        EXPECT_EQ(get_long(c.last) >> 24, 0x7Fu);
        put_word(c.last, 0x0066);
        EXPECT_EQ(get_byte(c.last), 0x00u);
    }
}

// A word or long whose first byte lies in the last bytes of a memory takes
// its later bytes from the start of that memory, as the bank's mask gives;
// the guard behind the buffer is neither read nor written.
TEST_F(MemoryMap, AccessesAtTheLastBytesWrapToTheStartOfTheBank) {
    build_map({0x80000, 0x80000, 1});
    struct Case {
        const char* what;
        uint32_t first;  // address of the bank's first byte
        uint8_t* buffer;
        uint32_t size;
        bool writable;
    };
    // The buffer pointers are taken after build_map, which allocates the memories anew; pointers
    // from before it would be stale.
    const Case cases[] = {
        {"chip", 0x000000, chip_ram, 0x80000, true},
        {"slow", 0xC00000, slow_ram, 0x80000, true},
        {"rom", 0xF80000, rom_image, ROM_SIZE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t last = c.first + c.size - 1;
        // Marks the first four bytes 10 to 13 and the last four A0 to A3, so a value read shows
        // which end its bytes came from.
        for (uint32_t i = 0; i < 4; i++) {
            c.buffer[i] = (uint8_t)(0x10 + i);
            c.buffer[c.size - 4 + i] = (uint8_t)(0xA0 + i);
        }
        // Takes A2 A3 from the end and 10 11 from the start. What the map places next plays no
        // part: slow RAM is followed by the custom chip bank, yet the later bytes still come from
        // slow RAM.
        EXPECT_EQ(get_long(last - 1), 0xA2A31011u);
        EXPECT_EQ(get_long(last), 0xA3101112u);
        EXPECT_EQ(get_word(last), 0xA310u);
        // The processor's own path takes the same bytes.
        EXPECT_EQ((mem_read<cpu000, sz::L>(last - 1)), 0xA2A31011u);
        EXPECT_EQ((mem_read<cpu000, sz::L>(last)), 0xA3101112u);
        EXPECT_EQ((mem_read<cpu000, sz::W>(last)), 0xA310u);
        if (c.writable) {
            // 01 02 land in the last two bytes and 03 04 in the first two. The neighbours A0 A1
            // and 12 13 must survive, which shows that no more than four bytes were written.
            put_long(last - 1, 0x01020304);
            EXPECT_EQ(read_be32(c.buffer + c.size - 4), 0xA0A10102u);
            EXPECT_EQ(read_be32(c.buffer), 0x03041213u);
            put_word(last, 0x5566);
            // The high byte, 55, goes to the last address and the low byte, 66, to the first.
            EXPECT_EQ(c.buffer[c.size - 1], 0x55u);
            EXPECT_EQ(c.buffer[0], 0x66u);
            // The processor's write path must split the long in the same way as put_long: 0A 0B at
            // the end, 0C 0D at the start.
            mem_write<cpu000, sz::L>(last - 1, 0x0A0B0C0D);
            EXPECT_EQ(read_be16(c.buffer + c.size - 2), 0x0A0Bu);
            EXPECT_EQ(read_be16(c.buffer), 0x0C0Du);
        }
        // Checked after all the crossing writes, so a byte that ran on instead of wrapping would
        // have replaced one of the F0 fill bytes.
        for (size_t g = 0; g < HOST_BLOCK_GUARD; g++)
            ASSERT_EQ(c.buffer[c.size + g], 0xF0) << "guard byte " << g;
    }
    // The DMA side calls the chip RAM operations by name.
    chip_ram_lput(0x7FFFE, 0xCAFEF00D);
    // The read wraps like the write did, so it would also succeed if both ran into the guard. The
    // next two lines rule that out: F0 0D must be at offset 0, and the guard must still hold its
    // fill.
    EXPECT_EQ(chip_ram_lget(0x7FFFE), 0xCAFEF00Du);
    EXPECT_EQ(chip_ram_wget(0), 0xF00Du);
    EXPECT_EQ(read_be16(chip_ram + 0x80000), 0xF0F0u);
}

TEST_F(MemoryMap, HostBlocksAreRegisteredWithTheirGuard) {
    build_map({0x80000, 0, 1});
    uint8_t *lo = nullptr, *hi = nullptr;
    // The range returned is half open: hi is one past the last usable byte. The address at hi
    // therefore belongs to no block, but it does count as guard.
    ASSERT_TRUE(find_host_block(chip_ram + 0x1234, &lo, &hi));
    EXPECT_EQ(lo, chip_ram);
    EXPECT_EQ(hi, chip_ram + 0x80000);
    EXPECT_FALSE(find_host_block(chip_ram + 0x80000, &lo, &hi));
    EXPECT_TRUE(in_host_block_guard(chip_ram + 0x80000));
    // The last guard byte still counts, and the last byte of the image itself does not, which
    // fixes both ends of the guard.
    EXPECT_TRUE(in_host_block_guard(rom_image + ROM_SIZE + HOST_BLOCK_GUARD - 1));
    EXPECT_FALSE(in_host_block_guard(rom_image + ROM_SIZE - 1));
    EXPECT_EQ(rom_image[ROM_SIZE], 0xF0);
    EXPECT_EQ(read_be16(chip_ram + 0x80000 + 8), 0xF0F0u);
}

// load_new_pc keeps the program counter's block range without a search while
// the PC stays inside it. Rebuilding the map frees every block, and the host
// may hand out the same address again with another size, so freeing empties
// the range and the next load_new_pc looks the block up afresh.
TEST_F(MemoryMap, RebuiltMapGivesTheProgramCounterItsNewBlock) {
    build_map({0x200000, 0, 1});
    load_new_pc(0x1000);
    EXPECT_EQ(cpu_state.pc_host, chip_ram + 0x1000);
    EXPECT_EQ(pc_block_lo, chip_ram);
    EXPECT_EQ(pc_block_hi, chip_ram + 0x200000);
    // The new block is 0x180000 bytes shorter. If the host reused the address, an old pc_block_hi
    // would let the program counter run that far past its end unnoticed.
    build_map({0x80000, 0, 1});
    EXPECT_EQ(pc_block_lo, nullptr);
    EXPECT_EQ(pc_block_hi, nullptr);
    load_new_pc(0x1000);
    EXPECT_EQ(cpu_state.pc_host, chip_ram + 0x1000);
    EXPECT_EQ(pc_block_lo, chip_ram);
    EXPECT_EQ(pc_block_hi, chip_ram + 0x80000);
}

TEST_F(MemoryMap, RomOverlayAtResetAndThroughCiaAPortA) {
    build_map({0x200000, 0, 1});
    put_long(0x000000, 0xC0FFEE00);  // chip RAM, before the overlay
    cia_chips_reset();
    EXPECT_EQ(get_long(0x000000), rom_long(0));
    // 0x1F0004 modulo 0x80000 is 0x70004, so this falls into the fourth copy of the ROM.
    EXPECT_EQ(get_long(0x1F0004), rom_long(0x70004));  // the ROM repeats every 512 KB
    EXPECT_EQ(get_long(0x01000000), rom_long(0));      // and in the 24-bit mirrors
    // The overlay covers the first 2 MB and must not spill into the next page.
    EXPECT_EQ(memory_bank_table[0x20], &unmapped_bank);

    struct Case {
        const char* what;
        bool word;
        uint32_t address;
        uint32_t value;
        bool rom_at_zero;
    };
    // The order matters, as each case starts from the mapping left by the one before. The last two
    // expect the ROM only because the word write switched it on; a write that does nothing has to
    // leave it there.
    const Case cases[] = {
        {"PRA bit 0 clear", false, 0xBFE001, 0x00, false},
        {"PRA bit 0 set", false, 0xBFE001, 0x03, true},
        {"a mirror of PRA", false, 0xA0E001, 0xFE, false},
        {"word write reaches PRA through the odd byte", true, 0xBFE000, 0x0001, true},
        {"CIA-B port A does nothing", false, 0xBFD000, 0x00, true},
        {"another CIA-A register does nothing", false, 0xBFE101, 0x00, true},
    };
    for (const Case& c : cases) {
        if (c.word)
            put_word(c.address, c.value);
        else
            put_byte(c.address, c.value);
        // Bit 0 of the value alone decides: 0x03 brings in the ROM and 0xFE the chip RAM. The word
        // 0x0001 sends its low byte to 0xBFE001, so it counts as set.
        EXPECT_EQ(memory_bank_table[0], c.rom_at_zero ? &rom_bank : &chip_ram_bank) << c.what;
    }
    put_byte(0xBFE001, 0);
    // The overlay changes which bank the pages point to, not what chip RAM holds, so the long
    // written before the reset is back.
    EXPECT_EQ(get_long(0x000000), 0xC0FFEE00u);

    // With the built-in replacement the reset leaves chip RAM at address 0.
    rom_replacement_active = 1;
    cia_chips_reset();
    EXPECT_EQ(memory_bank_table[0], &chip_ram_bank);
}

TEST_F(MemoryMap, RefusedChipRamIsHalvedWithOneMessage) {
    struct Case {
        uint32_t asked;
        size_t limit;
        uint32_t got;
        const char* message;
    };
    // A limit of 0 means no limit. From 8 MB down to 512 KB the size is halved four times, yet
    // only the final size is reported.
    const Case cases[] = {
        {0x200000, 0, 0x200000, ""},
        {0x200000, 0x100000, 0x100000, "Reducing chipmem size to 1024kb\n"},
        {0x800000, 0x80000, 0x80000, "Reducing chipmem size to 512kb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        chip_ram_allocation_limit = c.limit;
        const std::string err = build_map({c.asked, 0, 1});
        EXPECT_EQ(chip_ram_size, c.got);
        EXPECT_EQ(chip_ram_allocated, c.got);
        // The mask is the size less one, which works only for powers of two; halving keeps the
        // size one.
        EXPECT_EQ(chip_ram_mask, c.got - 1);
        // An empty message is found in any text, so this line proves nothing for the first case.
        // The next one does, by requiring that "Reducing" appears only when a limit was set.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("Reducing") != std::string::npos, c.limit != 0) << err;
        put_byte(0, 0x42);
        // Just past the end lies a repeat of the memory, which shows the 0x42 at offset 0. With
        // the full 2 MB there is no repeat, and the unmapped page reads 0.
        EXPECT_EQ(get_byte(c.got), c.got < 0x200000 ? 0x42u : 0u);
    }
}

TEST_F(MemoryMap, RefusedMinimalChipRamAborts) {
    // The statement runs in a child process, so its settings and its abort do not reach this one.
    // 1 MB and 512 KB are both over the limit, and the allocation gives up there although 0x40000
    // itself would be allowed.
    EXPECT_DEATH(
        {
            set_default_options();
            chip_ram_size = 0x100000;
            chip_ram_allocation_limit = 0x40000;
            build_memory_map();
        },
        "virtual memory exhausted \\(chipmemory\\)!");
}

TEST_F(MemoryMap, CodeInRegisterSpaceRequestsAResetAndGoesOnInTheRom) {
    build_map({0x200000, 0, 1});
    // The first long of the ROM supplies the address at which execution goes on; 0xF80010 is
    // offset 0x10 of the image.
    write_be32(rom_image, 0x00F80010);
    struct Case {
        int quit_before;
        int quit_after;
    };
    // Only an idle quit_state of 0 becomes the reset request -2. A request already pending,
    // whatever its sign, is kept.
    const Case cases[] = {{0, -2}, {-2, -2}, {-1, -1}, {1, 1}};
    for (const Case& c : cases) {
        quit_state = c.quit_before;
        testing::internal::CaptureStderr();
        uint8_t* p = memory_bank_table[0xDF]->host_pointer(0xDFF000);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Your Amiga program just did something terribly stupid\n");
        EXPECT_EQ(p, rom_image + 0x10);
        EXPECT_EQ(quit_state, c.quit_after) << "quit_state before: " << c.quit_before;
    }
}

// The plain pages that the processor reads (chip RAM, slow RAM, ROM) and
// writes (the RAMs) in place, and the accesses that still go to the bank:
// ROM writes, accesses across a page end, pages mapped to another bank.
TEST_F(MemoryMap, PlainPagesAreAccessedInPlaceOnlyWhileTheirBankIsMapped) {
    build_map({0x200000, 0x80000, 1});
    struct Case {
        uint32_t address;
        const uint8_t* read_bytes;  // null: through the bank
        const uint8_t* write_bytes;
        bool runs_on;  // the next page continues the same bytes
    };
    const Case cases[] = {
        {0x000000, chip_ram, chip_ram, true},
        {0x1F0000, chip_ram + 0x1F0000, chip_ram + 0x1F0000, false},  // chip RAM ends
        {0xE00000, chip_ram, chip_ram, true},
        {0x01010000, chip_ram + 0x10000, chip_ram + 0x10000, true},
        {0xC70000, slow_ram + 0x70000, slow_ram + 0x70000, false},  // slow RAM ends
        {0xC60000, slow_ram + 0x60000, slow_ram + 0x60000, true},
        {0xF90000, rom_image + 0x10000, nullptr, true},
        {0xFF0000, rom_image + 0x70000, nullptr, false},    // the mirror of chip RAM follows
        {0xFFFF0000, rom_image + 0x70000, nullptr, false},  // the address space wraps
        {0xDF0000, nullptr, nullptr, false},
        {0xBF0000, nullptr, nullptr, false},
        {0x200000, nullptr, nullptr, false},
    };
    // An entry holds the host address less the Amiga address, so adding the full address gives the
    // byte without masking. The flag shares the entry and has to be removed before the sum. A base
    // of zero means that the access goes through the bank.
    auto bytes_of = [](uintptr_t entry, uint32_t address) {
        const uintptr_t base = entry & ~PLAIN_RUNS_ON;
        return base ? reinterpret_cast<const uint8_t*>(base + address) : nullptr;
    };
    for (const Case& c : cases) {
        const uintptr_t read = plain_pages.read[c.address >> 16], write = plain_pages.write[c.address >> 16];
        EXPECT_EQ(bytes_of(read, c.address), c.read_bytes) << std::hex << c.address;
        EXPECT_EQ(bytes_of(write, c.address), c.write_bytes) << std::hex << c.address;
        EXPECT_EQ((read & PLAIN_RUNS_ON) != 0, c.runs_on) << std::hex << c.address;
        // Where writes go through the bank there is no entry to carry the flag, so it is compared
        // only for pages that can be written in place.
        if (c.write_bytes) {
            EXPECT_EQ((write & PLAIN_RUNS_ON) != 0, c.runs_on) << std::hex << c.address;
        }
    }

    mem_write<cpu000, sz::W>(0x1000, 0xBEEF);
    EXPECT_EQ(read_be16(chip_ram + 0x1000), 0xBEEFu);
    const uint32_t rom_before = rom_long(0x10000);
    // The ROM page has a read entry but no write entry, so the write reaches the bank, which drops
    // it.
    mem_write<cpu000, sz::L>(0xF90000, 0x12345678);
    EXPECT_EQ(rom_long(0x10000), rom_before);
    EXPECT_EQ((mem_read<cpu000, sz::L>(0xF90000)), rom_before);
    // The long covers the last two bytes of page 0 and the first two of page 1. The write at
    // 0x1FFFE does the same between pages 1 and 2.
    write_be32(chip_ram + 0xFFFE, 0x11223344);
    EXPECT_EQ((mem_read<cpu000, sz::L>(0xFFFE)), 0x11223344u);
    mem_write<cpu000, sz::L>(0x1FFFE, 0x55667788);
    EXPECT_EQ(read_be32(chip_ram + 0x1FFFE), 0x55667788u);
    // Mapping another bank must also withdraw the page's direct entries. Otherwise the read below
    // would still find 0xBEEF, and the write of 0 would destroy it.
    set_bank_pages(&unmapped_bank, 0x00, 1);
    EXPECT_EQ((mem_read<cpu000, sz::W>(0x1000)), 0u);
    mem_write<cpu000, sz::W>(0x1000, 0);
    EXPECT_EQ(read_be16(chip_ram + 0x1000), 0xBEEFu);
    // Mapping chip RAM again makes its untouched contents readable once more.
    set_bank_pages(&chip_ram_bank, 0x00, 1);
    EXPECT_EQ((mem_read<cpu000, sz::W>(0x1000)), 0xBEEFu);
}

}  // namespace
