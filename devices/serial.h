// The serial port on a host device.
#pragma once

// serial.cpp
void serial_port_startup();
void serial_port_shutdown();
