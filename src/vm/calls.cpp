// The call handlers. A frame's stack_base becomes the floor below which the
// callee cannot pop; a call whose parameters would start below the caller's
// floor is a stack underflow. A frame saves the entries of its callee's plan
// (vm/write_sets.h). Returns are run by the dispatch loop itself.
//
// Each check a call makes is made here for the plain handlers and in the
// fused calls of operations.h (op_call_function and the others after it) for
// the fast ones, in the same order: a check added to one belongs in the other.
#include "vm/calls.h"

#include <cstdio>
#include <cstring>

#include "common/run_exit.h"

#include "vm/builtins.h"
#include "vm/instance.h"
#include "vm/vm_stack.h"

namespace {

// A call whose argument count is not the callee's parameter count (for a
// method or a constructor, not counting the parameter that receives the
// instance) stops the machine, in the words of the compiler's check of a
// constructor call. `owner` is the method's class, nullptr for a function or
// a constructor.
bool wrong_count(VM *vm, const char *owner, const char *callee, int32_t expected, int32_t given) {
  char name[2 * kDiagnosticMax / 4];
  if (owner) {
    std::snprintf(name, sizeof name, "%s.%s", owner, callee);
  } else {
    std::snprintf(name, sizeof name, "%s", callee);
  }
  return vm_fail(vm, "error: %s() espera %d args, pero recibio %d\n", name, expected, given);
}

bool save_frame(VM *vm, int32_t stack_base, int32_t is_init, Value instance, int32_t plan) {
  if (stack_base < vm->stack_floor) return vm_fail(vm, "error: stack underflow\n");
  if (vm->frame_count >= kMaxFrames) return vm_fail(vm, "error: too many nested calls (max %d)\n", kMaxFrames);
  push_frame(vm, vm->ip + 1, stack_base, is_init, instance, plan);
  return true;
}

// With "init": the instance goes beneath the arguments and becomes the
// method's first parameter. Without: the arguments are dropped.
bool construct(VM *vm, int32_t class_index, int32_t arg_count) {
  int32_t init = vm->plain ? find_method(vm->chunk, class_index, "init") : vm->init_methods[class_index];
  const ClassEntry &klass = vm->chunk->classes[class_index];
  // A call compiled before its class escaped the compiler's check.
  if (init >= 0 && arg_count != klass.methods[init].param_count - 1) {
    return wrong_count(vm, nullptr, klass.name, klass.methods[init].param_count - 1, arg_count);
  }
  if (!vm_has(vm, arg_count)) return false;
  if (init < 0) {
    vm->sp -= arg_count;
    if (!vm_push(vm, new_instance(vm, class_index))) return false;
    vm->ip++;
    return true;
  }
  // Checked before the instance is made and the arguments move, so a refused
  // call leaves the stack as it was.
  if (vm->sp >= kStackMax) return vm_fail(vm, "error: stack overflow\n");
  if (vm->frame_count >= kMaxFrames) return vm_fail(vm, "error: too many nested calls (max %d)\n", kMaxFrames);
  Value instance = new_instance(vm, class_index);
  for (int32_t i = vm->sp; i > vm->sp - arg_count; i--) vm->stack[i] = vm->stack[i - 1];
  vm->stack[vm->sp - arg_count] = instance;
  vm->sp++;
  if (!save_frame(vm, vm->sp - arg_count - 1, 1, instance, vm->calls->method_plan[class_index][init])) return false;
  vm->ip = vm->chunk->classes[class_index].methods[init].entry;
  return true;
}

}  // namespace

Callee find_callee(const Chunk *chunk, const char *name) {
  for (int32_t f = 0; f < chunk->function_count; f++) {
    if (std::strcmp(chunk->functions[f].name, name) == 0) return {CALLEE_FUNCTION, f};
  }
  for (int32_t c = 0; c < chunk->class_count; c++) {
    if (std::strcmp(chunk->classes[c].name, name) == 0) return {CALLEE_CLASS, c};
  }
  Builtin builtin;
  if (find_builtin(name, IN_VM, &builtin)) return {CALLEE_BUILTIN, builtin};
  return {CALLEE_UNKNOWN, 0};
}

int32_t find_method(const Chunk *chunk, int32_t class_index, const char *name) {
  const ClassEntry &klass = chunk->classes[class_index];
  for (int32_t m = 0; m < klass.method_count; m++) {
    if (std::strcmp(klass.methods[m].name, name) == 0) return m;
  }
  return -1;
}

void resolve_calls(VM *vm) {
  const Chunk *chunk = vm->chunk;
  if (!vm->calls) {
    vm->calls = build_call_plans(vm->run, chunk, vm->plain != 0);
    vm->plans = vm->calls->plans;
  }
  for (int32_t c = 0; c < chunk->class_count; c++) {
    vm->init_methods[c] = static_cast<int8_t>(find_method(chunk, c, "init"));
    for (int32_t n = 0; n < chunk->name_count; n++) {
      int32_t m = find_method(chunk, c, chunk->names[n]);
      vm->methods[c][n] = static_cast<int8_t>(m);
      vm->method_entries[c][n] = static_cast<int16_t>(m < 0 ? -1 : chunk->classes[c].methods[m].entry);
    }
  }
  for (int32_t n = 0; n < chunk->name_count; n++) vm->callees[n] = find_callee(chunk, chunk->names[n]);
}

bool vm_call(VM *vm, const Instruction &ins) {
  // The reference form looks the name up again at every call.
  if (vm->plain) vm->callees[ins.operand] = find_callee(vm->chunk, vm->chunk->names[ins.operand]);
  const Callee &callee = vm->callees[ins.operand];
  switch (callee.kind) {
    case CALLEE_FUNCTION: {
      const FunctionEntry &fn = vm->chunk->functions[callee.index];
      if (ins.arg_count != fn.param_count) return wrong_count(vm, nullptr, fn.name, fn.param_count, ins.arg_count);
      if (!save_frame(vm, vm->sp - fn.param_count, 0, int_val(0), vm->calls->function_plan[callee.index])) return false;
      vm->ip = fn.entry;
      return true;
    }
    case CALLEE_CLASS: return construct(vm, callee.index, ins.arg_count);
    case CALLEE_BUILTIN:
      if (!run_builtin(vm, static_cast<Builtin>(callee.index), ins.arg_count)) return false;
      vm->ip++;
      return true;
    case CALLEE_UNKNOWN: break;
  }
  return vm_fail(vm, "error: function '%s' not found!\n", vm->chunk->names[ins.operand]);
}

bool vm_call_method(VM *vm, const Instruction &ins) {
  const char *name = vm->chunk->names[ins.operand];
  if (!vm_has(vm, ins.arg_count + 1)) return false;
  int32_t receiver_slot = vm->sp - ins.arg_count - 1;
  Value receiver = vm->stack[receiver_slot];
  if (!is_instance(vm, receiver)) return vm_fail(vm, "error: not an instance (method '%s')\n", name);
  int32_t class_index = instance_class(vm, receiver);
  int32_t method = vm->plain ? find_method(vm->chunk, class_index, name) : vm->methods[class_index][ins.operand];
  const ClassEntry &klass = vm->chunk->classes[class_index];
  if (method < 0) return vm_fail(vm, "error: method '%s' not found in class '%s'\n", name, klass.name);
  const int32_t expected = klass.methods[method].param_count - 1;  // the receiver is the first parameter
  if (ins.arg_count != expected) return wrong_count(vm, klass.name, name, expected, ins.arg_count);
  if (!save_frame(vm, receiver_slot, 0, int_val(0), vm->calls->method_plan[class_index][method])) return false;
  vm->ip = vm->chunk->classes[class_index].methods[method].entry;
  return true;
}
