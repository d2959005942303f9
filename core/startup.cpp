// Start-up of every unit in a fixed order, the emulation run, quit and reset
// requests, the interrupt-key handler and the shut-down.
#include "core/startup.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "chipset/cia.h"
#include "chipset/custom.h"
#include "chipset/keybuf.h"
#include "core/dispatch.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "debugger/debug.h"
#include "devices/compressed.h"
#include "devices/floppy.h"
#include "devices/serial.h"
#include "expansion/autoconf.h"
#include "expansion/control.h"
#include "expansion/filesys.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "host/frontend.h"
#include "host/gui.h"
#include "host/printer.h"

volatile int quit_state;
int host_joystick_count;

constexpr int EXIT_FAILED = 1;

// ---------------------------------------------------------------------------
// Hooks of this build: no host sound, no host joysticks

void options_parsed_hook(int) {}

int sound_init_stub() {
    current_options.sound_enable = 0;
    return 1;
}

void init_host_joysticks() { host_joystick_count = 0; }
void close_host_joysticks() {}
void sound_close_stub() {}
void shutdown_hook() {}

// ---------------------------------------------------------------------------
// Quit and reset requests, taken over at the end of the current frame

void request_quit() { quit_state = -1; }

void request_reset() {
    if (quit_state != 1 && quit_state != -1) quit_state = -2;
}

// ---------------------------------------------------------------------------
// The interrupt key opens the debugger; SIGTERM and SIGHUP quit as closing
// the window does, at the end of the frame, through the same shut-down
// (keyboard auto-repeat back on, images and files flushed).

void break_signal_handler(int) { request_debugger(); }
void quit_signal_handler(int) { request_quit(); }

static void catch_signal(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void install_break_handler() {
    catch_signal(SIGINT, break_signal_handler);
    catch_signal(SIGTERM, quit_signal_handler);
    catch_signal(SIGHUP, quit_signal_handler);
}

// Mounted directories hold many files and scans open; the rest of tyx
// (image unpacking, the printer pipe, the serial device) needs its own.
void raise_descriptor_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// ---------------------------------------------------------------------------
// The run

void start_emulation() {
    quit_state = 2;
    m68k_go(1);
}

void run_emulation() { start_emulation(); }

void shut_down() {
    host_display_close();
    close_host_joysticks();
    sound_close_stub();
    shutdown_hook();
    serial_port_shutdown();
    printer_shutdown();
    close_all_decompressed();
    gui_close(0);
}

void finish_emulation() { shut_down(); }

int run_program(int argc, char** argv) {
    raise_descriptor_limit();
    set_default_options();
    // Every unit in its power-on state, as the tests start the machine
    // too; the options and the mount table are filled after this.
    machine_power_on();
    if (!open_x_display()) return EXIT_FAILED;
    emulator_rom_init();
    hardfile_setup_device();

    read_options_file(argc, argv);
    options_parsed_hook(argc);
    if (!sound_init_stub()) {
        std::fputs("Sound driver unavailable: Sound output disabled\n", stderr);
        current_options.sound_enable = 0;
    }
    init_host_joysticks();
    const int gui = gui_open();
    if (gui == -1) std::fputs("Failed to initialize the GUI\n", stderr);
    if (gui == -2) return 0;

    check_options();
    requested_options = current_options;

    emulator_traps_hook();
    machine_init();

    gui_before_display();
    // A window that cannot be made and a Kickstart that gives up are both
    // failures of the run.
    int status = EXIT_FAILED;
    if (host_display_open()) {
        install_break_handler();
        mount_table_reset_flags();
        if (start_debugger && debugger_available()) request_debugger();
        kickstart_gave_up = 0;
        run_emulation();
        status = kickstart_gave_up ? EXIT_FAILED : 0;
    }
    finish_emulation();
    return status;
}
