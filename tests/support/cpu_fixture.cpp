/*
 * Gives the processor core one masked block of RAM as its whole address space and drives the real
 * dispatch table and run loop over it. A test calls setup first, since it allocates the RAM and
 * resets the global processor, option and event state that the other functions share. Code then
 * goes in through the load functions, which write the words and move the PC, and run executes a
 * counted number of instructions. The peek functions, get_sr, ccr_bits and exception_taken read
 * the outcome.
 */
#include "tests/support/cpu_fixture.h"

#include <cstdio>
#include <cstring>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/dispatch.h"
#include "core/options.h"

namespace cpu_test {

uint8_t* ram;

// Byte by byte through the mask: a word or long at the last bytes of the RAM
// wraps to its start and never touches the guard behind it (whose 0xF0
// bytes tell the run loop that execution ran off the block).
static uint8_t& ram_byte(uint32_t a) { return ram[a & (RAM_SIZE - 1)]; }
static uint32_t ram_bget(uint32_t a) { return ram_byte(a); }
static uint32_t ram_wget(uint32_t a) { return ram_bget(a) << 8 | ram_bget(a + 1); }
static uint32_t ram_lget(uint32_t a) { return ram_wget(a) << 16 | ram_wget(a + 2); }
static void ram_bput(uint32_t a, uint32_t v) { ram_byte(a) = (uint8_t)v; }
static void ram_wput(uint32_t a, uint32_t v) {
    ram_bput(a, v >> 8);
    ram_bput(a + 1, v);
}
static void ram_lput(uint32_t a, uint32_t v) {
    ram_wput(a, v >> 16);
    ram_wput(a + 2, v);
}
static uint8_t* ram_host_pointer(uint32_t a) { return ram + (a & (RAM_SIZE - 1)); }
// The comparison is strict, so a range ending exactly at the end of the RAM is refused too: offset
// 0xFFFFFE with size 2 gives 0x1000000 and the answer is 0.
static int ram_check(uint32_t a, uint32_t size) { return (a & (RAM_SIZE - 1)) + size < RAM_SIZE; }

memory_bank ram_bank = {ram_lget, ram_wget, ram_bget,         ram_lput,
                        ram_wput, ram_bput, ram_host_pointer, ram_check};

// The dispatch table of each model (2 * model + compatible), built once and
// copied in at every setup: other tests build the table for models of their
// own, so what the last setup left there is never trusted.
constexpr int TABLE_VARIANTS = 8;
static opcode_handler built_tables[TABLE_VARIANTS][65536];
static bool table_built[TABLE_VARIANTS];
static bool cpu_tables_built;

// The builders take no model argument, so current_options must already describe the same variant
// when this is called; otherwise a wrong table would be kept under this number for the rest of the
// process.
static void install_handler_table(int variant) {
    if (table_built[variant]) {
        std::memcpy(opcode_handler_table, built_tables[variant], sizeof opcode_handler_table);
        return;
    }
    if (!cpu_tables_built)
        build_cpu_tables();
    else
        build_handler_table();
    cpu_tables_built = true;
    std::memcpy(built_tables[variant], opcode_handler_table, sizeof opcode_handler_table);
    table_built[variant] = true;
}

uint32_t landing_address(int vector) { return 0x100000 + 16 * (uint32_t)vector; }

void setup(int model, bool compatible) {
    if (!ram) ram = alloc_host_block(RAM_SIZE);
    // The block is allocated once and reused, so clearing it here removes the previous test's
    // code. The vectors further down must be written after this.
    std::memset(ram, 0, RAM_SIZE);
    set_default_options();
    current_options.cpu_model = model;
    current_options.compatible_core = compatible ? 1 : 0;
    current_options.cpu_speed = 1;
    current_options.use_24bit_addressing = 1;
    requested_options = current_options;
    // The bench RAM is plain memory: the handlers access it in place.
    for (uint32_t p = 0; p < 65536; p++) map_page(p, &ram_bank);
    install_handler_table(2 * model + (compatible ? 1 : 0));
    std::memset(cpu_state.regs, 0, sizeof cpu_state.regs);
    cpu_state.usp = cpu_state.isp = cpu_state.msp = 0;
    cpu_state.vbr = cpu_state.sfc = cpu_state.dfc = 0;
    cpu_state.t1 = cpu_state.t0 = cpu_state.m = cpu_state.stopped = 0;
    cpu_state.s = 1;
    cpu_state.imask = 7;
    cpu_state.addr_reg[7] = STACK_ADDRESS;
    cpu_state.pending_flags.store(0);
    cpu_flags = {0, 0, 0, 0, 0};
    cacr = caar = 0;
    // With VBR at 0 the vector table starts at address 0, 4 bytes per vector. Each landing holds
    // four NOPs, 8 of its 16 bytes: vector 4 is read at 0x10 and leads to 0x100040.
    for (int v = 0; v < 256; v++) {
        poke_long(4 * (uint32_t)v, landing_address(v));
        poke_words(landing_address(v), {0x4E71, 0x4E71, 0x4E71, 0x4E71});
    }
    // No chip requests an interrupt, whatever a chip test left behind.
    interrupts_reset();
    for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
    host_stop_event = event_entry{0, 0, 0, nullptr};
    cycle_counter = 0;
    next_event_cycle = 0xFFFFFFFF;
    // Comes last because the prefetch is refilled from memory, which needs the pages mapped and
    // the RAM in its final state.
    set_pc(CODE_ADDRESS);
}

void map_page(uint32_t page, memory_bank* bank) {
    memory_bank_table[page] = bank;
    // The mask mirrors the RAM: page 0x0123 starts at 0x01230000, which becomes offset 0x230000.
    uint8_t* bytes = bank == &ram_bank ? ram + ((page << 16) & (RAM_SIZE - 1)) : nullptr;
    set_plain_page_bytes(page, bytes, bytes);
}

// Pokes and peeks go straight to the RAM and not through memory_bank_table, so they reach the
// bench RAM even under a page that map_page gave to another bank, without calling that bank.
void poke_long(uint32_t a, uint32_t v) { ram_lput(a, v); }
void poke_word(uint32_t a, uint32_t v) { ram_wput(a, v); }
uint32_t peek_long(uint32_t a) { return ram_lget(a); }
uint32_t peek_word(uint32_t a) { return ram_wget(a); }
uint32_t peek_byte(uint32_t a) { return ram_bget(a); }

void poke_words(uint32_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        ram_wput(address, w);
        address += 2;
    }
}

void poke_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) ram_bput(address++, b);
}

void load_code(std::initializer_list<uint16_t> words, uint32_t address) {
    poke_words(address, words);
    set_pc(address);
}

void load_words(const std::vector<uint16_t>& words, uint32_t address) {
    for (size_t i = 0; i < words.size(); i++) poke_word(address + 2 * (uint32_t)i, words[i]);
    set_pc(address);
}

// A file that can't be opened gives false and leaves RAM and PC as they were. An empty file still
// counts as loaded and moves the PC.
bool load_program(const std::string& name, uint32_t address) {
    std::string path = std::string(TYX_M68K_DIR) + "/" + name + ".bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    std::fclose(f);
    poke_bytes(address, bytes);
    set_pc(address);
    return true;
}

// Words must be in RAM before this call, as in load_code, for the reloaded prefetch to hold them.
void set_pc(uint32_t address) {
    load_new_pc(address);
    reload_prefetch();
}

void set_sr(uint16_t sr) {
    cpu_state.sr = sr;
    decompose_sr();
}

uint16_t get_sr() {
    // The sr field is only brought up to date here; setup, for one, sets the separate fields and
    // leaves sr alone.
    compose_sr();
    return cpu_state.sr;
}

// The initializer follows the field order c, z, n, v, x, not the order of the parameters.
void set_ccr(int x, int n, int z, int v, int c) { cpu_flags = {c, z, n, v, x}; }

int ccr_bits() {
    // Needs every flag to be 0 or 1. X and Z set give 16 + 4 = 0x14.
    return cpu_flags.x << 4 | cpu_flags.n << 3 | cpu_flags.z << 2 | cpu_flags.v << 1 | cpu_flags.c;
}

void set_ccr_bits(int bits) { set_ccr(bits >> 4 & 1, bits >> 3 & 1, bits >> 2 & 1, bits >> 1 & 1, bits & 1); }

// Fires once: it asks the run loop to break and disarms itself, so the next run has to arm it
// again.
static void stop_event() {
    set_pending(PENDING_BREAK);
    host_stop_event.active = 0;
}

void run(int n) {
    if (n <= 0) return;
    current_options.cpu_speed = 1;
    host_stop_event = event_entry{1, cycle_counter + (uint32_t)n, 0, stop_event};
    // Must follow the arming: setup leaves next_event_cycle at 0xFFFFFFFF, and the stop event
    // would otherwise not be taken into account.
    recompute_next_event();
    run_loop();
}

int exception_taken() {
    uint32_t pc = current_pc();
    // Only the exact start of a landing counts: 0x100040 gives vector 4, but one NOP later, at
    // 0x100042, the answer is -1. The run therefore has to end right on entry.
    if (pc < 0x100000 || pc >= 0x100000 + 16 * 256 || (pc & 15) != 0) return -1;
    return (int)((pc - 0x100000) / 16);
}

}  // namespace cpu_test
