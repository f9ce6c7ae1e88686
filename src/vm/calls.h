// Calls of functions, constructors, methods and built-ins, and returns. A call
// saves the caller's variables in the next frame; the matching return restores
// them and pushes exactly one value.
#pragma once

#include "vm/vm.h"

// Resolves every name of the chunk to its callee and every class's methods by
// name index, once before the run: the first function, then the first class,
// then a built-in, as the lookup by text would find them.
void resolve_calls(VM *vm);

// Each sets ip itself; false after an error.
bool op_call(VM *vm, const Instruction &ins);
bool op_call_method(VM *vm, const Instruction &ins);
// Only with an active frame.
bool op_return(VM *vm);
