// The hard-disk image device.
#pragma once

// hardfile.cpp
void hardfile_setup_device();
