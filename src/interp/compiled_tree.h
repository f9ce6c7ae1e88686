// The untraced evaluation: the tree compiled, at each call, into one record
// per evaluated node with a handler chosen by the node's kind, its operator
// and the kinds of its operands, so that a variable or an integer operand is
// read in place and no node's kind is looked at twice.
#pragma once
#include <cstdint>

#include "frontend/node.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"
#include "interp/env.h"

// Evaluates `node` exactly as the tree walk does (eval_walk, evaluator.h): the
// same value, the same allocations in the same order, the same diagnostics at
// the same points. What it learns of the tree (a variable's slot, a call's
// built-in) it keeps in its own records, never in the tree.
// It collects at the block starts the schedule names, none for nullptr. On the
// cheaper schedule's first attempt (driver/scheduled_run.h) with no arena limit it
// makes no record for an integer (interp/tagged_value.h): then only the output
// and the ending are the walk's; the variables and the value returned may
// hold tagged integers.
Handle run_compiled(Node *node, Env *env, Allocator *allocator, CollectionSchedule *schedule);
