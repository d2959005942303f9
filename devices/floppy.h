// Floppy drives and disk images.
#pragma once

// floppy.cpp
void floppy_init();
void disk_change_frame_tick();
