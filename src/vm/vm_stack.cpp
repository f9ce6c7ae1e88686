// The machine's error path: one line to out(), then the machine stops.
#include "vm/vm_stack.h"

#include <cstdarg>
#include <cstdio>

#include "common/output.h"

bool vm_fail(VM *vm, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out(), format, args);
  va_end(args);
  vm->failed = 1;
  return false;
}
