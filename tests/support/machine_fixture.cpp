/*
 * Brings up the whole emulator headless inside the test process and moves it forward in measured
 * steps. The machine lives in the emulator's globals, so power_on has to run before the other
 * helpers, and each call sets the options afresh. Time then advances either by bare event steps
 * (run_cycles) or through the real run loop, which a one-shot stop event ends; run_frames is built
 * on the latter. Memory and registers are reached through the emulator's own access functions.
 */
#include "tests/support/machine_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "host/frontend.h"

namespace machine_test {

constexpr uint32_t TEST_CHIP_RAM = 0x80000;
constexpr uint32_t CUSTOM_BASE = 0xDFF000;

void power_on(int model, int cpu_speed, const std::string& rom_path, bool compatible) {
    host_frontend = headless_frontend;
    set_default_options();
    reset_option_globals();
    current_options.cpu_model = model;
    current_options.compatible_core = compatible ? 1 : 0;
    current_options.cpu_speed = cpu_speed;
    chip_ram_size = TEST_CHIP_RAM;
    // A ROM that cannot exist selects the built-in replacement.
    std::snprintf(rom_file_name, sizeof rom_file_name, "%s",
                  rom_path.empty() ? "/nonexistent/tyx-test-no-rom" : rom_path.c_str());
    // Copied after the fields above are set, so both option sets hold the test's choices.
    requested_options = current_options;
    // The start-up's messages (no ROM, the CPU tables) are the same every
    // time: keep them out of the test output.
    std::fflush(stderr);
    // The redirection works on descriptor 2, beneath stdio, hence the flush on either side:
    // buffered text would otherwise come out on the wrong side of the switch. If /dev/null cannot
    // be opened the messages simply appear.
    const int saved_stderr = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    machine_power_on();
    emulator_rom_init();
    hardfile_setup_device();
    machine_init();
    host_display_open();
    reset_processor();
    std::fflush(stderr);
    if (saved_stderr >= 0) dup2(saved_stderr, 2);
    if (saved_stderr >= 0) close(saved_stderr);
    if (null_fd >= 0) close(null_fd);
}

// Returns false before touching the machine when the ROM file cannot be opened, so a test can tell
// that it is absent.
bool power_on_with_rom(const std::string& name, int model, int cpu_speed, bool compatible) {
    const std::string path = std::string(TYX_M68K_DIR) + "/" + name + ".rom";
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return false;
    power_on(model, cpu_speed, path, compatible);
    return true;
}

// Calls event_step n times without entering run_loop; the speed setting is 1 meanwhile and put
// back afterwards.
void run_cycles(uint32_t n) {
    const int saved = current_options.cpu_speed;
    current_options.cpu_speed = 1;
    for (uint32_t i = 0; i < n; i++) event_step();
    current_options.cpu_speed = saved;
}

// Asks the run loop to break off and disarms its own event, so it fires once.
static void host_stop() {
    set_pending(PENDING_BREAK);
    host_stop_event.active = 0;
}

void run_machine_cycles(uint32_t n) {
    // The due time is absolute. The next event must be recomputed after each change to this entry,
    // both here and once the loop has ended.
    host_stop_event = event_entry{1, cycle_counter + n, 0, host_stop};
    recompute_next_event();
    run_loop();
    host_stop_event.active = 0;
    recompute_next_event();
}

void run_frames(int frames) {
    // Runs in slices of one line, so it may stop slightly past the frame's end, and short of the
    // target if the emulator is asked to quit.
    const uint32_t target = frames_completed + (uint32_t)frames;
    while (frames_completed < target && quit_state <= 0) run_machine_cycles(CYCLES_PER_LINE);
}

void poke_chip_word(uint32_t address, uint16_t value) { chip_ram_wput(address, value); }

void poke_chip_words(uint32_t address, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        chip_ram_wput(address, w);
        address += 2;
    }
}

uint16_t peek_chip_word(uint32_t address) { return (uint16_t)chip_ram_wget(address); }
uint32_t peek_chip_long(uint32_t address) { return chip_ram_lget(address); }

// Offsets count from the register base: 0x180 is written at 0xDFF180.
void custom_write(uint32_t offset, uint16_t value) { custom_chip_bank.wput(CUSTOM_BASE + offset, value); }
uint16_t custom_read(uint32_t offset) { return (uint16_t)custom_chip_bank.wget(CUSTOM_BASE + offset); }

}  // namespace machine_test
