// Pushes and pops with the machine's limits, and the one way a handler stops
// the machine. No push goes past kStackMax values; no pop goes below the base
// of the newest frame (0 at the top level).
#pragma once
#include <cstdint>

#include "vm/vm_state.h"

// Writes one error line, located at the instruction `ip` names (the chunk's
// line table), marks the machine as failed, and returns false so a handler
// can end with `return vm_fail(...)`. The _noted form adds a note naming the
// likely cause.
bool vm_fail(VM *vm, const char *format, ...) __attribute__((format(printf, 2, 3), cold));
bool vm_fail_noted(VM *vm, const char *note, const char *format, ...) __attribute__((format(printf, 3, 4), cold));

inline bool vm_push(VM *vm, Value v) {
  if (vm->sp >= kStackMax) return vm_fail(vm, "error: stack overflow\n");
  vm->stack[vm->sp++] = v;
  return true;
}

inline bool vm_pop(VM *vm, Value *v) {
  if (vm->sp <= vm->stack_floor) return vm_fail(vm, "error: stack underflow\n");
  *v = vm->stack[--vm->sp];
  return true;
}

// True when `count` values lie above the newest frame's base.
inline bool vm_has(VM *vm, int32_t count) {
  if (count > vm->sp - vm->stack_floor) return vm_fail(vm, "error: stack underflow\n");
  return true;
}
