// Host keyboard and mouse input: the host pointer can always be followed.
#include "host/input.h"

int pointer_tracking_available() { return 1; }
