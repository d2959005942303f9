// The emulator-control trap and the remote command line.
#pragma once

// control.cpp
void install_control_trap();
void remote_cli_install();
