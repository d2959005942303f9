// The serial port on a host device.
#pragma once

#include <cstdint>

extern uint16_t serdatr_value;  // SERDATR as the port last left it
extern int serial_device_open;
extern int serial_fd;  // -1 while closed
extern int serial_dtr;
extern int serial_byte_pending;

// serial.cpp
void serial_define_registers();
void serial_port_startup();
void serial_port_shutdown();
void serial_reset();
void open_serial_device();
void close_serial_device();
void write_serdat(uint16_t value);
void write_serper(uint16_t value);
uint16_t read_serdatr();
int next_serial_input_byte(uint8_t* byte);
// The CIA side of the port: CIA-B port A's control lines, the line and
// frame polling, the /DTR line at reset.
int update_serial_control_lines(int old_value, int new_value);
int poll_serial_input();
void flush_serial_output();
void dtr_turned_on();
void dtr_turned_off();
int serial_port_status_stub();
