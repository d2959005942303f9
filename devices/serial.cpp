// The serial port: not connected to a host device yet. SERDATR reads as an
// idle line with an empty transmit buffer.
#include "devices/serial.h"

#include "chipset/custom.h"

constexpr uint16_t SERDATR_IDLE = 0x3000;  // TBE and TSRE: nothing to send

uint16_t serdatr_value = SERDATR_IDLE;
static uint16_t serper_reg;

void serial_port_startup() {}
void serial_port_shutdown() {}
void serial_reset() {
    serdatr_value = SERDATR_IDLE;
    serper_reg = 0;
}

static const custom_register_def serial_rows[] = {
    {0x018, {"SERDATR", [] { return serdatr_value; }, nullptr, 0}},
    {0x030, {"SERDAT", nullptr, [](uint16_t, int) {}, 0}},
    {0x032, {"SERPER", nullptr, [](uint16_t v, int) { serper_reg = v; }, 0}},
};

void serial_define_registers() {
    define_custom_registers(serial_rows, sizeof serial_rows / sizeof serial_rows[0]);
}

// No device: the lines keep what was written, nothing arrives or leaves.
int update_serial_control_lines(int, int new_value) { return new_value & 0xFFFF; }
int poll_serial_input() { return 0; }
void flush_serial_output() {}
void dtr_turned_off() {}
