// The built-in functions of the language, declared once: the name a call uses
// and the modes that have it. Both interpreters look a call's name up here, so
// a new built-in is one row (and its body in each mode that has it).
#pragma once
#include <cstdint>

enum BuiltinMode : int32_t { IN_EVAL = 1, IN_VM = 2 };

//  enum                 name          modes
#define ZORVA_BUILTINS(X)                        \
  X(BUILTIN_PRINT, "print", IN_EVAL | IN_VM)     \
  X(BUILTIN_PRINTLN, "println", IN_EVAL | IN_VM) \
  X(BUILTIN_LEN, "len", IN_EVAL | IN_VM)         \
  X(BUILTIN_DEBUG_HEAP, "debugHeap", IN_VM)

enum Builtin : int32_t {
#define ZORVA_BUILTIN_ENUM(name, text, modes) name,
  ZORVA_BUILTINS(ZORVA_BUILTIN_ENUM)
#undef ZORVA_BUILTIN_ENUM
  BUILTIN_COUNT
};

extern const char *const kBuiltinNames[BUILTIN_COUNT];
extern const int32_t kBuiltinModes[BUILTIN_COUNT];

// True, with the built-in in `found`, when `mode` has a built-in called
// `name` (compared byte for byte).
bool find_builtin(const char *name, BuiltinMode mode, Builtin *found);
