// Calls of functions, constructors, methods and built-ins, and returns. A call
// saves the caller's values of the variables its callee may write in the next
// frame (vm/write_sets.h); the matching return restores them and pushes
// exactly one value.
#pragma once
#include <cstring>

#include "vm/save_plan.h"
#include "vm/vm_state.h"
#include "vm/write_sets.h"

// Takes the next frame for a call whose checks have passed, saving nothing
// yet: its base becomes the floor, and the caller's floor goes into it. The
// caller then saves the entries of `plan` (save_by_plan, or the unrolled
// save_slots where the code fixes the plan's form).
[[gnu::always_inline]] inline CallFrame *open_frame(VM *vm, int32_t return_ip, int32_t stack_base, int32_t plan) {
  int32_t index = vm->frame_count++;
  CallFrame *frame = &vm->frames[index];
  frame->return_ip = return_ip;
  frame->stack_base = stack_base;
  frame->is_init = 0;
  frame->caller_floor = vm->stack_floor;
  frame->plan = plan;
  if (vm->frames_gathered > index) vm->frames_gathered = index;
  vm->stack_floor = stack_base;
  return frame;
}

// A frame with the caller's entries of its plan saved.
inline void push_frame(VM *vm, int32_t return_ip, int32_t stack_base, int32_t is_init, Value instance, int32_t plan) {
  CallFrame *frame = open_frame(vm, return_ip, stack_base, plan);
  frame->is_init = is_init;
  if (is_init) frame->instance = instance;
  save_by_plan(frame->saved, vm->vars, vm->plans[plan]);
}

// The caller's entries that `frame` saved, back into the table.
inline void restore_frame(VM *vm, const CallFrame *frame) {
  restore_by_plan(vm->vars, frame->saved, vm->plans[frame->plan]);
}

// What a name means as a callee, by its text: the first function of that
// name, then the first class, then a built-in.
Callee find_callee(const Chunk *chunk, const char *name);
// The first method of the class with that name, or -1.
int32_t find_method(const Chunk *chunk, int32_t class_index, const char *name);

// Resolves every name of the chunk to its callee and every class's methods by
// name index, once before the run, with find_callee and find_method, and
// makes what every call saves (VM::calls), at the first run.
void resolve_calls(VM *vm);

// Each sets ip itself; false after an error.
bool vm_call(VM *vm, const Instruction &ins);
bool vm_call_method(VM *vm, const Instruction &ins);
