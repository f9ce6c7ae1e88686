/*
 * Formats diagnostics and ends the run, through the installed hook or by flushing and exiting.
 */
#include "common/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/output.h"
#include "common/rerun.h"

static ExitHook g_hook = nullptr;

void set_exit_hook(ExitHook hook) { g_hook = hook; }

void end_run(int status) {
  // Disarmed first, so nothing printed or flushed from here on can restart the run.
  rerun_forget();
  if (g_hook) {
    g_hook(status);
    std::abort();  // a hook that returns is a bug in the harness
  }
  if (!out_finish()) status = 1;
  std::exit(status);
}

void fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out(), format, args);
  va_end(args);
  end_run(1);
}
