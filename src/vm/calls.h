// Calls of functions, constructors, methods and built-ins, and returns. A call
// saves the caller's variables in the next frame; the matching return restores
// them and pushes exactly one value.
#pragma once
#include <cstring>

#include "vm/vm_state.h"

// Copies the first `names` variables and their flags, rounded up to whole
// blocks (at least one), so that every copy has a fixed size.
inline void copy_table(Value *to_vars, int32_t *to_defined, const Value *vars, const int32_t *defined,
                       int32_t names) {
  int32_t i = 0;
  do {
    std::memcpy(to_vars + i, vars + i, sizeof(Value) * kVarBlock);
    std::memcpy(to_defined + i, defined + i, sizeof(int32_t) * kVarBlock);
    i += kVarBlock;
  } while (i < names);
}

// Takes the next frame for a call whose checks have passed: the caller's
// variables go into it, and its base becomes the floor.
inline void push_frame(VM *vm, int32_t return_ip, int32_t stack_base, int32_t is_init, Value instance) {
  int32_t index = vm->frame_count++;
  CallFrame *frame = &vm->frames[index];
  frame->return_ip = return_ip;
  frame->stack_base = stack_base;
  frame->is_init = is_init;
  frame->caller_floor = vm->stack_floor;
  if (is_init) frame->instance = instance;
  copy_table(frame->saved_vars, frame->saved_defined, vm->vars, vm->defined, vm->table_names);
  if (vm->frames_gathered > index) vm->frames_gathered = index;
  vm->stack_floor = stack_base;
}

// What a name means as a callee, by its text: the first function of that
// name, then the first class, then a built-in.
Callee find_callee(const Chunk *chunk, const char *name);
// The first method of the class with that name, or -1.
int32_t find_method(const Chunk *chunk, int32_t class_index, const char *name);

// Resolves every name of the chunk to its callee and every class's methods by
// name index, once before the run, with find_callee and find_method. Also
// counts the table a call copies (VM::table_names) from the instructions that
// write a variable.
void resolve_calls(VM *vm);

// Each sets ip itself; false after an error.
bool vm_call(VM *vm, const Instruction &ins);
bool vm_call_method(VM *vm, const Instruction &ins);
