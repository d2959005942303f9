// The order in which the units start and the order in which they return to
// their power-on state. The processor reset (reset_processor, and through it
// custom_chips_reset) is the machine's reset while it runs.
#include "core/machine.h"

#include "chipset/blitter.h"
#include "chipset/cia.h"
#include "chipset/copper.h"
#include "chipset/custom.h"
#include "chipset/disk.h"
#include "chipset/display.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "chipset/sprites.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/startup.h"
#include "debugger/debug.h"
#include "devices/audio.h"
#include "devices/floppy.h"
#include "devices/serial.h"
#include "expansion/autoconf.h"
#include "expansion/control.h"
#include "expansion/filesys.h"
#include "host/colour_tables.h"
#include "host/gui.h"
#include "host/input.h"
#include "rtg/card.h"

void machine_init() {
    key_buffer_reset();
    expansion_alloc_memory();
    card_memory_bank_init();
    build_memory_map();
    filesys_setup_traps();
    colour_tables_init();
    install_control_trap();
    card_calls_install();
    remote_cli_install();
    custom_chips_init();
    serial_port_startup();
    floppy_init();
    build_cpu_tables();
}

void machine_power_on() {
    cpu_power_on();
    quit_state = 0;
    debugger_power_on();
    beam_power_on();
    interrupts_reset();
    custom_bank_reset();
    copper_power_on();
    display_power_on();
    sprites_power_on();
    blitter_reset();
    disk_registers_reset();
    floppy_reset();
    sound_channels_reset();
    serial_reset();
    board_chain_reset();
    keybuf_power_on();
    cia_power_on();
    gameports_power_on();
    input_reset();
    card_screen_requested = card_screen_shown = 0;
    card_power_on();
    mount_table_clear();
}
