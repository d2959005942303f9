// The hard-disk image device: not in the emulator ROM yet.
#include "expansion/hardfile.h"

void hardfile_setup_device() {}
