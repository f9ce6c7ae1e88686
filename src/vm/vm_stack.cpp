// The machine's error path: one line, kept as the run's diagnostic, then the
// machine stops.
#include "vm/vm_stack.h"

#include <cstdarg>
#include <cstdio>

#include "common/run_exit.h"

bool vm_fail(VM *vm, const char *format, ...) {
  char line[kDiagnosticMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  run_report(vm->run, "%s", line);
  vm->failed = 1;
  return false;
}
