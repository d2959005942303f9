// The host side of the parallel port: the user's printer command (-p), run
// by /bin/sh with its standard input on a pipe, one command per print job.
// A command that stops reading costs the rest of its job, with one line
// saying so, never the emulator. Every command started is waited for,
// however many outlive their jobs.
#pragma once

// printer.cpp
// Starts the command for a new job; 0 when it cannot be started (the byte
// that asked for it is lost, the next one tries again).
int printer_start_job();
// Queues a byte of the open job; dropped once the job has been dropped.
void printer_put(int byte);
// Hands the rest of the job to the command (waiting a little for a slow
// reader) and closes its pipe.
void printer_end_job();
// Once a frame: what the pipe takes now, and ended commands reaped.
void printer_flush();
// Ends an open job and waits a little for the commands still running.
void printer_shutdown();
// Commands of ended jobs that have not exited yet.
int printer_commands_running();
