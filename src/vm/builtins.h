// The built-in functions of vm mode, declared once. A user function or class
// of the same name takes precedence (the callee table is filled in that order).
#pragma once
#include <cstdint>

#include "vm/vm.h"

#define ZORVA_BUILTINS(X)           \
  X(BUILTIN_PRINT, "print")         \
  X(BUILTIN_PRINTLN, "println")     \
  X(BUILTIN_LEN, "len")             \
  X(BUILTIN_DEBUG_HEAP, "debugHeap")

enum Builtin : int32_t {
#define ZORVA_BUILTIN_ENUM(name, text) name,
  ZORVA_BUILTINS(ZORVA_BUILTIN_ENUM)
#undef ZORVA_BUILTIN_ENUM
  BUILTIN_COUNT
};

// The built-in of that name, or -1.
int32_t find_builtin(const char *name);
// Runs one built-in over the top `arg_count` values; false after an error.
bool run_builtin(VM *vm, Builtin builtin, int32_t arg_count);
