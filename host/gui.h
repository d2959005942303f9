// Graphical user interface hooks of this build: there is none.
#pragma once

// gui.cpp
int gui_open();
int gui_before_display();
void gui_close(int how);
int debugger_available();
void colour_tables_init();
