// The built-ins' bodies in vm mode (the table of built-ins is
// frontend/builtin.h). A user function or class of the same name takes
// precedence (the callee table is filled in that order).
#pragma once
#include <cstdint>

#include "frontend/builtin.h"
#include "vm/vm_state.h"

// Runs one built-in over the top `arg_count` values; false after an error.
bool run_builtin(VM *vm, Builtin builtin, int32_t arg_count);

// True when some call of the chunk names the built-in debugHeap (a function
// or class of that name comes first): its run shows the arena, so it runs on
// the full schedule from the start.
bool chunk_shows_heap(const Chunk *chunk);
