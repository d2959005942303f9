// Floppy drives: none is connected yet, so there is no disk to change.
#include "devices/floppy.h"

void floppy_init() {}
void disk_change_frame_tick() {}

// No drive answers: all four status lines are high (inactive).
int floppy_status_bits() { return 0x3C; }
void floppy_control_write(int) {}
