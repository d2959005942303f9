// The machine as a whole: the one-time start-up of every unit and the
// power-on state of every unit, each in one visible order.
#pragma once

// machine.cpp
// Once at start-up, after the options are checked.
void machine_init();
// Every unit back to its power-on state (what a fresh process starts
// with); the options stay as they are.
void machine_power_on();
