// What a watcher of a stopped machine (the explorer's stepper) reads beyond
// its record: the value records in the arena. Those the program can still
// reach are found from the machine's roots as its collections find them (the
// variables, the stack, every frame's saved variables and new instance, then
// the fields of every instance reached); the records it can no longer reach,
// which the next collection frees, are found by their shape. Reads only.
#pragma once
#include <cstdint>

#include "vm/vm_state.h"

struct HeapRecord {
  Handle handle;
  int32_t kind;   // OBJ_STRING or OBJ_INSTANCE: the machine makes no other
  int32_t depth;  // fields followed from a root: 0 for a root itself, -1 for a record no root reaches
};

// Lists the records, at most `room` of them: the reachable ones first, in the
// order a breadth-first walk from the roots meets them (the roots in the
// order above), then the unreachable ones in the order of the chain. Returns
// how many records there are in all; -1 when there is no memory for the walk.
int32_t vm_heap_records(const VM *vm, HeapRecord *out, int32_t room);
