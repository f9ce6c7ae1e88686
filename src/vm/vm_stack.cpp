// The machine's error path: one line, kept as the run's diagnostic and
// located at the instruction that failed, then the machine stops. Every
// handler writes ip back before it can fail (operations.h, rule 6), so ip
// names that instruction.
#include "vm/vm_stack.h"

#include <cstdarg>
#include <cstdio>

#include "common/run_exit.h"

namespace {

bool fail(VM *vm, const char *note, const char *format, va_list args) {
  char line[kDiagnosticMax];
  std::vsnprintf(line, sizeof line, format, args);
  run_report_at(vm->run, DiagnosticPlace{chunk_span(vm->chunk, vm->ip), note, kNoSpan}, "%s", line);
  vm->failed = 1;
  return false;
}

}  // namespace

bool vm_fail(VM *vm, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool result = fail(vm, nullptr, format, args);
  va_end(args);
  return result;
}

bool vm_fail_noted(VM *vm, const char *note, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool result = fail(vm, note, format, args);
  va_end(args);
  return result;
}
