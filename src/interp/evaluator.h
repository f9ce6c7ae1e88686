// The evaluator of eval mode: values are records in the arena, variables live
// in one flat table, and the collector runs at the start of every block with
// the variables as its only roots. A traced evaluation walks the tree node by
// node; an untraced one runs it compiled (compiled_tree.h), to the same effect.
#pragma once
#include <cstdint>

#include "frontend/node.h"
#include "heap/allocator.h"
#include "interp/env.h"

// Traced evaluations so far in this process.
extern int32_t step;
void eval_reset_step();  // for tests that count steps from 1

// Runs `node` and returns its value's handle, or 0 for no value. `trace` above 0
// prints the step banner, the node's subtree and the heap dump before every
// evaluation; `collect` not 0 collects at every block. May move the arena.
// Remembers a variable's slot in the node's `cache` (slot + 1) and a call's
// built-in; what the subtree remembered from an earlier call is forgotten first.
Handle eval(Node *node, Env *env, Allocator *allocator, int32_t trace, int32_t collect);
