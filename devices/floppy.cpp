// Floppy drives: none is connected yet, so there is no disk to change.
#include "devices/floppy.h"

void floppy_init() {}
void disk_change_frame_tick() {}
