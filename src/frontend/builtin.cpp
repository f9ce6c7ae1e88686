// The name and mode tables, expanded from the one table of built-ins.
#include "frontend/builtin.h"

#include <cstring>

const char *const kBuiltinNames[BUILTIN_COUNT] = {
#define ZORVA_BUILTIN_NAME(name, text, modes) text,
    ZORVA_BUILTINS(ZORVA_BUILTIN_NAME)
#undef ZORVA_BUILTIN_NAME
};

const int32_t kBuiltinModes[BUILTIN_COUNT] = {
#define ZORVA_BUILTIN_MODES(name, text, modes) modes,
    ZORVA_BUILTINS(ZORVA_BUILTIN_MODES)
#undef ZORVA_BUILTIN_MODES
};

bool find_builtin(const char *name, BuiltinMode mode, Builtin *found) {
  for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
    // A row without the asked mode's bit is passed over even when its name matches: "debugHeap" is
    // IN_VM only, so in IN_EVAL 2 & 1 is 0.
    if ((kBuiltinModes[i] & mode) != 0 && std::strcmp(kBuiltinNames[i], name) == 0) {
      *found = static_cast<Builtin>(i);
      return true;
    }
  }
  // `found` is not written on a miss, so it means something only after true.
  return false;
}
