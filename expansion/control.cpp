// The emulator-control trap and the remote command line: not installed yet.
#include "expansion/control.h"

void install_control_trap() {}
void remote_cli_install() {}
