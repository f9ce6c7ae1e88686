// The runs of eval and vm mode on a collection schedule. On the schedule
// driven by allocation a run is made under run_attempts (common/rerun.h): the
// first time it could show a handle or run out of memory, it starts again
// from its beginning on the full schedule, so that it prints exactly what the
// full schedule prints.
#pragma once

#include "bytecode/chunk.h"
#include "frontend/node.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"

// The untraced evaluation of the tree from a cleared variable table: on the
// full schedule when `first` is null, else first on `first`.
void run_eval_scheduled(Node *root, Allocator *allocator, const CollectionSchedule *first);

// The machine over the chunk from a zero-filled state, as run_eval_scheduled
// chooses its schedule; a chunk that shows the heap (debugHeap) runs on the
// full schedule from the start. True when the program ended at its HALT,
// false after a run-time error, whose line has been printed.
bool run_vm_scheduled(const Chunk *chunk, Allocator *allocator, const CollectionSchedule *first);
