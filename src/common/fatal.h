// Every "print a diagnostic and end the run" goes through end_run(). The
// program flushes its output and exits there; a test or a fuzz harness installs
// a hook that takes control back instead (the hook must not return).
#pragma once

using ExitHook = void (*)(int status);

void set_exit_hook(ExitHook hook);  // nullptr restores the default exit

// Writes what out() holds and ends the run with `status` (1 if a write failed).
[[noreturn]] void end_run(int status);

// Writes one formatted diagnostic to out() and ends the run with status 1.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
