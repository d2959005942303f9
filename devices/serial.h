// The serial port on a host device.
#pragma once

#include <cstdint>

extern uint16_t serdatr_value;  // SERDATR as the port last left it

// serial.cpp
void serial_define_registers();
void serial_port_startup();
void serial_port_shutdown();
void serial_reset();
// The CIA side of the port: CIA-B port A's control lines, the line and
// frame polling, the /DTR line at reset.
int update_serial_control_lines(int old_value, int new_value);
int poll_serial_input();
void flush_serial_output();
void dtr_turned_off();
