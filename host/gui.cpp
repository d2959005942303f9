// Graphical user interface hooks of this build: there is none.
#include "host/gui.h"

int gui_open() { return 0; }
int gui_before_display() { return 0; }
void gui_close(int) {}
void gui_poll() {}
void gui_set_led(int, int) {}
void gui_set_disk_name(int, const char*) {}
void host_power_led(int) {}
int debugger_available() { return 1; }
