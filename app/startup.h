// Start-up and shutdown of the tray program: the single-instance lock, the
// configuration folder, the start-up values and the SIGINT hand-over.
#pragma once

#include "status/log/filelocker.h"

#include "app/config/config_folder.h"
#include "app/interface/uinterface.h"

class QCoreApplication;

extern bool use_status_thread;      // cleared by "-test"
extern FileLocker app_file_locker;  // the single-instance lock

// Takes the single-instance lock, assigns the start-up values, opens the
// log and writes its banner. 0, or -1 when the lock is not obtained.
int enterApp();

// Releases the single-instance lock; with true also deletes /tmp/wex_scan.
int exitApp(bool remove_scan_file);

// The SIGINT handler: it only hands a byte to the event loop (see sigint.cpp).
void quit(int);

// Creates the self-pipe and installs quit() for SIGINT.
void install_sigint_handler();

// Lets the event loop of app take the bytes that quit() writes: it logs
// "SIGINT quit" and ends the loop. A SIGINT that came earlier is handled as
// soon as the loop runs.
void watch_sigint(QCoreApplication* app);

// The whole program: start-up, event loop, shutdown.
int lumetray_main(int argc, char** argv);
