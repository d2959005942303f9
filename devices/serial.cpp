// The serial port on a host terminal device: SERDAT bytes are queued and
// written once per frame or when the queue is full, bytes from the device
// are read in blocks and offered to the Amiga one at a time, polled at the
// line ends until a poll finds nothing. The control lines on CIA-B port A
// are reported, and with the on-demand option /DTR opens and closes the
// device. The device is non-blocking: nothing here can stall the emulation.
#include "devices/serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "chipset/custom.h"
#include "core/options.h"

constexpr uint16_t SERDATR_RBF = 0x4000;
constexpr uint16_t SERDATR_TBE = 0x2000;
constexpr uint16_t SERDATR_STOP_BIT = 0x0100;
constexpr uint16_t INT_TBE = 0x0001;
constexpr uint16_t INT_RBF = 0x0800;
constexpr int SERIAL_BUFFER_SIZE = 1024;
// CIA-B port A, active low as on the Amiga.
constexpr int LINE_DTR = 0x80;
constexpr int LINE_RTS = 0x40;
constexpr int LINE_CTS = 0x10;
// SERPER counts colour clocks per bit, less one (bit 15 selects 9-bit data).
constexpr uint16_t SERPER_RATE_BITS = 0x7FFF;

uint16_t serdatr_value;
int serial_device_open;
int serial_fd = -1;
int serial_dtr;
int serial_byte_pending;
static uint8_t serial_in_buffer[SERIAL_BUFFER_SIZE];
static int serial_in_index, serial_in_count;
static uint8_t serial_out_buffer[SERIAL_BUFFER_SIZE];
static int serial_out_count;
static int serdat_dropped_reported;

void open_serial_device() {
    if (serial_device_open) return;
    // Never our controlling terminal, never inherited by a host command.
    const int fd = open(serial_device_name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("Error: Could not open Device %s\n", serial_device_name);
        return;
    }
    serial_fd = fd;
    serial_device_open = 1;
}

void close_serial_device() {
    if (serial_fd >= 0) close(serial_fd);
    serial_fd = -1;
    serial_device_open = 0;
}

void serial_port_startup() {
    if (!current_options.serial_enabled) return;
    if (!current_options.defer_serial_open) open_serial_device();
    serdatr_value = SERDATR_TBE;
}

void serial_port_shutdown() {
    close_serial_device();
    serial_dtr = 0;
}

// Power-on: the device closed as at shut-down, and the port's state 0
// (serial_port_startup opens the device again).
void serial_reset() {
    serial_port_shutdown();
    serdatr_value = 0;
    serial_byte_pending = 0;
    serial_in_index = serial_in_count = serial_out_count = 0;
    serdat_dropped_reported = 0;
}

void flush_serial_output() {
    if (serial_device_open) {
        // A short write loses bytes, as a full line would.
        if (serial_out_count > 0 && serial_fd >= 0) {
            const ssize_t written = write(serial_fd, serial_out_buffer, (size_t)serial_out_count);
            (void)written;
        }
        serial_out_count = 0;
    } else {
        serial_out_count = 0;
        serial_in_index = serial_in_count = 0;
    }
}

void write_serdat(uint16_t value) {
    if (!current_options.serial_enabled) return;
    if (current_options.defer_serial_open && !serial_dtr) {
        if (!serdat_dropped_reported) {
            serdat_dropped_reported = 1;
            std::fputs("SERDAT: Baeh.. Your software needs SERIAL_ALWAYS to work properly.\n", stdout);
        }
        return;
    }
    serial_out_buffer[serial_out_count++] = (uint8_t)value;
    if (serial_out_count >= SERIAL_BUFFER_SIZE) flush_serial_output();
    serdatr_value |= SERDATR_TBE;
    intreq_reg |= INT_TBE;  // noticed at the next interrupt check
}

void write_serper(uint16_t value) {
    if (!current_options.serial_enabled || !serial_device_open) return;
    // The host line speed stays as it is.
    const unsigned rate = (unsigned)(COLOUR_CLOCK_HZ / ((value & SERPER_RATE_BITS) + 1u));
    std::printf("SERPER: baudrate set to %d bit/sec\n", (int)rate);
}

uint16_t read_serdatr() {
    if (!current_options.serial_enabled) return 0;
    serial_byte_pending = 0;
    return serdatr_value;
}

int next_serial_input_byte(uint8_t* byte) {
    if (serial_in_index < serial_in_count) {
        *byte = serial_in_buffer[serial_in_index++];
        return 1;
    }
    if (!serial_device_open) return 0;
    const ssize_t got = read(serial_fd, serial_in_buffer, sizeof serial_in_buffer);
    if (got <= 0) {
        serial_in_index = serial_in_count = 0;
        return 0;
    }
    serial_in_count = (int)got;
    serial_in_index = 1;
    *byte = serial_in_buffer[0];
    return 1;
}

int poll_serial_input() {
    if (!serial_device_open) return 0;
    if (serial_byte_pending) {
        intreq_reg |= INT_RBF;
        return 1;
    }
    uint8_t b;
    if (!next_serial_input_byte(&b)) return 0;
    serial_byte_pending = 1;
    serdatr_value = (uint16_t)(SERDATR_RBF | SERDATR_STOP_BIT | b);
    intreq_reg |= INT_RBF;
    return 1;
}

void dtr_turned_on() {
    std::fputs("DTR on.\n", stdout);
    serial_dtr = 1;
    if (current_options.defer_serial_open) open_serial_device();
}

void dtr_turned_off() {
    std::fputs("DTR off.\n", stdout);
    serial_dtr = 0;
    if (current_options.defer_serial_open) close_serial_device();
}

int update_serial_control_lines(int old_value, int new_value) {
    if ((old_value & LINE_DTR) && !(new_value & LINE_DTR)) dtr_turned_on();
    if (!(old_value & LINE_DTR) && (new_value & LINE_DTR)) dtr_turned_off();
    if ((old_value ^ new_value) & LINE_RTS)
        std::printf("RTS %s.\n", (new_value & LINE_RTS) ? "set" : "cleared");
    if ((old_value ^ new_value) & LINE_CTS)
        std::printf("CTS %s.\n", (new_value & LINE_CTS) ? "set" : "cleared");
    return new_value & 0xFFFF;
}

int serial_port_status_stub() { return 0; }

static const custom_register_def serial_rows[] = {
    {0x018, {"SERDATR", read_serdatr, nullptr, 0}},
    {0x030, {"SERDAT", nullptr, [](uint16_t v, int) { write_serdat(v); }, 0}},
    {0x032, {"SERPER", nullptr, [](uint16_t v, int) { write_serper(v); }, 0}},
};

void serial_define_registers() {
    define_custom_registers(serial_rows, sizeof serial_rows / sizeof serial_rows[0]);
}
