// The whole machine, headless, in its power-on state: default options, 512 KB
// of chip RAM, the default memory map with the built-in Kickstart
// replacement (or a ROM image), every unit initialised once and reset
// through the machine's own reset. Tests that need chips use this instead
// of restoring globals by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine_test {

// Power-on: options to their defaults with the given processor model and
// cpu_speed, every unit reset and initialised, the processor reset (which
// resets the chips: cycle 0, line 0). rom_path empty: the built-in
// replacement ROM.
void power_on(int model = 0, int cpu_speed = 1, const std::string& rom_path = "", bool compatible = false);
// A ROM assembled from tests/m68k (name without extension), e.g.
// "vertb_count_rom"; false when it was not built.
// compatible selects the compatible 68000 core (model 0).
bool power_on_with_rom(const std::string& name, int model = 0, int cpu_speed = 4, bool compatible = false);

// Runs chip time only, no instructions: n cycles through the event step.
void run_cycles(uint32_t n);
// Runs the processor through the real run loop for n cycles of chip time
// (host_stop_event ends it); returns early on a quit or break.
void run_machine_cycles(uint32_t n);
// Runs the processor until `frames` more frame ends have passed.
void run_frames(int frames);

void poke_chip_word(uint32_t address, uint16_t value);
void poke_chip_words(uint32_t address, const std::vector<uint16_t>& words);
uint16_t peek_chip_word(uint32_t address);
uint32_t peek_chip_long(uint32_t address);
// A custom register write or read as the processor makes it (offset from
// 0xDFF000).
void custom_write(uint32_t offset, uint16_t value);
uint16_t custom_read(uint32_t offset);

}  // namespace machine_test
