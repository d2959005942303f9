// Floppy drives and disk images.
#pragma once

// floppy.cpp
void floppy_init();
void disk_change_frame_tick();
// CIA-A port A bits 2-5 (/CHNG, /WPRO, /TK0, /RDY, active low) and the
// CIA-B port B control lines.
int floppy_status_bits();
void floppy_control_write(int value);
