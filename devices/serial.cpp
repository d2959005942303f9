// The serial port on a host device: not connected yet.
#include "devices/serial.h"

void serial_port_startup() {}
void serial_port_shutdown() {}
