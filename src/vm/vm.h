// The stack machine of vm mode: run_vm, the loop over the machine's own form
// of a chunk. The machine's types are in vm_state.h.
#pragma once

#include "vm/vm_state.h"

// Runs the chunk from ip 0. Returns true at OP_HALT (or a return at the top
// level) and false after a run-time error, whose one line has been written.
bool run_vm(VM *vm);
