// The call handlers. A frame's stack_base becomes the floor below which the
// callee cannot pop; a call whose parameters would start below the caller's
// floor is a stack underflow. Only the variables up to the last one any
// STORE_VAR names are copied (in whole blocks): no slot beyond them is ever
// defined. Returns are run by the dispatch loop itself.
#include "vm/calls.h"

#include <cstring>

#include "vm/builtins.h"
#include "vm/instance.h"
#include "vm/vm_stack.h"

namespace {

bool save_frame(VM *vm, int32_t stack_base, int32_t is_init, Value instance) {
  if (stack_base < vm->stack_floor) return vm_fail(vm, "error: stack underflow\n");
  if (vm->frame_count >= kMaxFrames) return vm_fail(vm, "error: too many nested calls (max %d)\n", kMaxFrames);
  push_frame(vm, vm->ip + 1, stack_base, is_init, instance);
  return true;
}

// With "init": the instance goes beneath the arguments and becomes the
// method's first parameter. Without: the arguments are dropped.
bool construct(VM *vm, int32_t class_index, int32_t arg_count) {
  if (!vm_has(vm, arg_count)) return false;
  int32_t init = vm->init_methods[class_index];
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
  if (!save_frame(vm, vm->sp - arg_count - 1, 1, instance)) return false;
  vm->ip = vm->chunk->classes[class_index].methods[init].entry;
  return true;
}

}  // namespace

void resolve_calls(VM *vm) {
  const Chunk *chunk = vm->chunk;
  vm->table_names = 0;
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    if (static_cast<uint32_t>(ins.op) >= static_cast<uint32_t>(OP_COUNT)) continue;
    if (kOpcodes[ins.op].writes == WRITES_VAR && ins.operand >= vm->table_names) vm->table_names = ins.operand + 1;
  }
  std::memset(vm->methods, -1, sizeof vm->methods);
  std::memset(vm->init_methods, -1, sizeof vm->init_methods);
  for (int32_t c = 0; c < chunk->class_count; c++) {
    const ClassEntry &klass = chunk->classes[c];
    for (int32_t m = klass.method_count - 1; m >= 0; m--) {
      const char *method = klass.methods[m].name;
      if (std::strcmp(method, "init") == 0) vm->init_methods[c] = static_cast<int8_t>(m);
      for (int32_t n = 0; n < chunk->name_count; n++) {
        if (std::strcmp(chunk->names[n], method) == 0) vm->methods[c][n] = static_cast<int8_t>(m);
      }
    }
  }
  for (int32_t n = 0; n < chunk->name_count; n++) {
    const char *name = chunk->names[n];
    Callee callee{CALLEE_UNKNOWN, 0};
    for (int32_t f = 0; f < chunk->function_count && callee.kind == CALLEE_UNKNOWN; f++) {
      if (std::strcmp(chunk->functions[f].name, name) == 0) callee = {CALLEE_FUNCTION, f};
    }
    for (int32_t c = 0; c < chunk->class_count && callee.kind == CALLEE_UNKNOWN; c++) {
      if (std::strcmp(chunk->classes[c].name, name) == 0) callee = {CALLEE_CLASS, c};
    }
    Builtin builtin;
    if (callee.kind == CALLEE_UNKNOWN && find_builtin(name, IN_VM, &builtin)) callee = {CALLEE_BUILTIN, builtin};
    vm->callees[n] = callee;
  }
}

bool op_call(VM *vm, const Instruction &ins) {
  const Callee &callee = vm->callees[ins.operand];
  switch (callee.kind) {
    case CALLEE_FUNCTION: {
      const FunctionEntry &fn = vm->chunk->functions[callee.index];
      if (!save_frame(vm, vm->sp - fn.param_count, 0, int_val(0))) return false;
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

bool op_call_method(VM *vm, const Instruction &ins) {
  const char *name = vm->chunk->names[ins.operand];
  if (!vm_has(vm, ins.arg_count + 1)) return false;
  int32_t receiver_slot = vm->sp - ins.arg_count - 1;
  Value receiver = vm->stack[receiver_slot];
  if (!is_instance(vm, receiver)) return vm_fail(vm, "error: not an instance (method '%s')\n", name);
  int32_t class_index = instance_class(vm, receiver);
  int32_t method = vm->methods[class_index][ins.operand];
  if (method < 0) {
    return vm_fail(vm, "error: method '%s' not found in class '%s'\n", name, vm->chunk->classes[class_index].name);
  }
  if (!save_frame(vm, receiver_slot, 0, int_val(0))) return false;
  vm->ip = vm->chunk->classes[class_index].methods[method].entry;
  return true;
}
