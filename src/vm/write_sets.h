// Which variables a call can write, found once when the code is built, and
// the plan (vm/save_plan.h) that saves exactly those at the call.
//
// The callees are every user function and every method name: a method call
// names its method but not its class, which only the receiver tells at run
// time, so all methods of one name, in any class, share one plan, and a
// constructor's frame is that of its class's "init". A callee's write set is
// every slot a STORE_VAR names in the code its frame runs (every instruction
// the flow reaches from its entry, a call going on to the next instruction,
// up to a RETURN), together with the write sets of every callee that code can
// call, by name, at run time: a call of a function's name, of a class's name
// (its "init"), or of a method's name (every method of that name). So a call
// saves every slot that anything running before its return can write.
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"
#include "common/run_context.h"
#include "vm/save_plan.h"

struct CallPlans {
  int32_t plan_count;
  SavePlan *plans;  // the functions' plans in function order, then the method names'
  int32_t function_plan[kMaxFunctions];
  int32_t method_plan[kMaxClasses][kMaxMethods];
  // By name index: the plan of the methods of that name, -1 when no class has
  // one (a method call of that name finds no method).
  int32_t name_plan[kMaxNames];
  // By instruction: the one plan of every frame that can run it, or -1 when
  // frames of several plans can, or none, or the top level (with no frame).
  // A RETURN with an owner restores that plan, and runs with a frame.
  int32_t *owner;
};

// `whole_table` (the machine's reference form): every plan saves the whole
// table, and no instruction has an owner.
CallPlans *build_call_plans(RunContext *run, const Chunk *chunk, bool whole_table);
