// The serial port on a host device.
#pragma once

#include <cstdint>

extern uint16_t serdatr_value;  // SERDATR as the port last left it

// serial.cpp
void serial_define_registers();
void serial_port_startup();
void serial_port_shutdown();
void serial_reset();
