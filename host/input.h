// Host keyboard and mouse input.
#pragma once

// input.cpp
int pointer_tracking_available();
