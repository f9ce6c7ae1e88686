// The landing is a jmp_buf on run_guarded()'s own frame, linked to the one
// outside it; nothing but `landing` changes after the setjmp, so nothing needs
// to be volatile.
#include "common/run_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void leave(RunContext *run, RunEnding how) {
  if (!run->exit.landing) std::abort();  // an exit outside any run_guarded() is a bug of the caller
  std::longjmp(*run->exit.landing, how);
}

// Prints the line and keeps it, without its line end.
void print_and_keep(RunContext *run, const char *format, va_list args) {
  output_end_drop(&run->out);
  va_list copy;
  va_copy(copy, args);
  std::vfprintf(run->out.stream, format, args);
  char *kept = run->exit.diagnostic;
  std::vsnprintf(kept, kDiagnosticMax, format, copy);
  va_end(copy);
  size_t length = std::strlen(kept);
  if (length > 0 && kept[length - 1] == '\n') kept[length - 1] = '\0';
}

}  // namespace

RunEnding run_guarded(RunContext *run, void (*body)(void *arg), void *arg) {
  std::jmp_buf landing;
  std::jmp_buf *outer = run->exit.landing;
  run->exit.landing = &landing;
  int how = setjmp(landing);
  if (how == 0) {
    body(arg);
    how = RUN_RETURNED;
  }
  run->exit.landing = outer;
  return static_cast<RunEnding>(how);
}

void run_end(RunContext *run, int status) {
  run->exit.status = status;
  leave(run, RUN_ENDED);
}

void run_fail(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, format, args);
  va_end(args);
  run_end(run, 1);
}

void run_report(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, format, args);
  va_end(args);
}

void schedule_matters(RunContext *run) {
  if (run->exit.cheaper) leave(run, RUN_RESTART);
}
