// Graphical user interface hooks of this build: there is none.
#include "host/gui.h"

int gui_open() { return 0; }
int gui_before_display() { return 0; }
void gui_close(int) {}
int debugger_available() { return 1; }
void colour_tables_init() {}
