// The evaluator of eval mode: values are records in the arena, variables live
// in one flat table, and the collector runs at the start of every block with
// the variables as its only roots. A traced evaluation walks the tree node by
// node; an untraced one runs it compiled (compiled_tree.h), to the same effect.
#pragma once
#include <cstdint>

#include "frontend/node.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"
#include "interp/env.h"
#include "interp/trace_settings.h"

// Runs `node` and returns its value's handle, or 0 for no value. With a
// `trace` it walks the tree and prints the step banner, the node's subtree and
// the heap dump before every evaluation that the trace's window shows,
// counting every one in trace->step; without, the tree runs compiled.
// `collect` not 0 collects at every block. May move the arena. The tree is
// never written. Output goes to the run of the allocator.
Handle eval(Node *node, Env *env, Allocator *allocator, Trace *trace, int32_t collect);
// The same walk without the trace, collecting at the block starts the
// schedule names (none for nullptr): the plain reference of the compiled tree,
// which must match it in every byte of output, every ending and every arena.
Handle eval_walk(Node *node, Env *env, Allocator *allocator, CollectionSchedule *schedule);
