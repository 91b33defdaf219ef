// The raster filter's main: reads CUPS raster pages of 8-bit gray and writes
// the printer stream to standard output. A library function so that the
// whole filter can also run inside another process (the fuzzer).
#pragma once

#include <csignal>

// Set by the SIGTERM handler; read once per page header.
extern volatile sig_atomic_t cancel_requested;

// The SIGTERM handler: only sets cancel_requested.
void on_sigterm(int signo);

// "DEBUG: <seconds> " and the formatted message on standard error, no line end.
void debug_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// rastertokhpl job-id user title copies options [file]. Returns the exit
// status: 0 for a job ended normally or cancelled between pages, 1 on failure.
int rastertokhpl_main(int argc, char** argv);
