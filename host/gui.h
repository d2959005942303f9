// Graphical user interface hooks of this build: there is none, so each hook
// does nothing or gives its constant answer. A front end with an interface
// would fill them in without changing the callers.
#pragma once

// gui.cpp
int gui_open();
int gui_before_display();
void gui_close(int how);
void gui_poll();
void gui_set_led(int led, int on);
void gui_set_disk_name(int drive, const char* image_name);
void host_power_led(int on);
int debugger_available();
