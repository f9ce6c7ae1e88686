// The dispatch loop and the handlers of plain data and control flow.
//
// Rules for anyone touching the machine:
//  1. The arena can move: obj_new_* may replace allocator->base. Recompute every
//     address from its handle after any allocation; keep no pointer into the
//     arena across one.
//  2. Collection runs only at OP_NOP (roots.cpp), never inside an instruction,
//     so a handle held in a local during one instruction is safe. Everything
//     the program can reach later must be found by roots.cpp.
//  3. No push beyond kStackMax values and no pop below stack_floor, the base of
//     the newest frame; both go through vm_stack.h.
//  4. A handler advances ip, sets it, or stops the machine through vm_fail
//     with exactly one line; run_vm then returns false.
//  5. A call copies only the chunk's first name_count variables.
#include "vm/vm.h"

#include <cstdint>
#include <cstring>

#include "common/run_memory.h"
#include "common/step_budget.h"
#include "heap/value.h"
#include "vm/calls.h"
#include "vm/instance.h"
#include "vm/roots.h"
#include "vm/vm_stack.h"

namespace {

bool push_new_string(VM *vm, const char *text) {
  if (vm->sp >= kStackMax) return vm_fail(vm, "error: stack overflow\n");
  return vm_push(vm, obj_val(obj_new_string(vm->allocator, text)));
}

// The scratch buffer only grows; it lives in run memory, outside the arena.
char *concat_buffer(VM *vm, size_t bytes) {
  if (bytes > vm->concat_capacity) {
    size_t capacity = vm->concat_capacity > 0 ? vm->concat_capacity : 64;
    while (capacity < bytes) capacity *= 2;
    vm->concat = static_cast<char *>(run_alloc(capacity));
    vm->concat_capacity = capacity;
  }
  return vm->concat;
}

bool op_add(VM *vm) {
  Value right;
  Value left;
  if (!vm_pop(vm, &right) || !vm_pop(vm, &left)) return false;
  if (left.type != right.type) return vm_fail(vm, "panic: var types mismatch on OP_ADD\n");
  if (left.type == VAL_INT) {
    return vm_push(vm, int_val(static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) +
                                                   static_cast<uint32_t>(value_int(right)))));
  }
  Allocator *allocator = vm->allocator;
  Handle l = value_handle(left);
  Handle r = value_handle(right);
  if (obj_kind(allocator, l) != OBJ_STRING || obj_kind(allocator, r) != OBJ_STRING) {
    return vm_fail(vm, "panic: var types mismatch on OP_ADD\n");
  }
  size_t left_length = static_cast<size_t>(obj_string_length(allocator, l));
  size_t right_length = static_cast<size_t>(obj_string_length(allocator, r));
  char *buffer = concat_buffer(vm, left_length + right_length + 1);
  std::memcpy(buffer, obj_string_chars(allocator, l), left_length);
  std::memcpy(buffer + left_length, obj_string_chars(allocator, r), right_length);
  buffer[left_length + right_length] = '\0';
  return vm_push(vm, obj_val(obj_new_string(allocator, buffer)));
}

// Operands count as the signed integers in the low halves of their payloads;
// sums and products wrap in 32 bits.
bool op_arith(VM *vm, OpCode op) {
  Value right;
  Value left;
  if (!vm_pop(vm, &right) || !vm_pop(vm, &left)) return false;
  int32_t l = value_int(left);
  int32_t r = value_int(right);
  uint32_t ul = static_cast<uint32_t>(l);
  uint32_t ur = static_cast<uint32_t>(r);
  int32_t result = 0;
  if (op == OP_SUB) {
    result = static_cast<int32_t>(ul - ur);
  } else if (op == OP_MUL) {
    result = static_cast<int32_t>(ul * ur);
  } else if (op == OP_DIV) {
    if (r == 0) return vm_fail(vm, "error: division by zero\n");
    result = (l == INT32_MIN && r == -1) ? INT32_MIN : l / r;
  } else if (op == OP_CMP_LT) {
    result = l < r ? 1 : 0;
  } else {
    result = l > r ? 1 : 0;
  }
  return vm_push(vm, int_val(result));
}

}  // namespace

bool run_vm(VM *vm) {
  resolve_calls(vm);
  const Chunk *chunk = vm->chunk;
  for (;;) {
    budget_step();
    const Instruction ins = chunk->code[vm->ip];
    if (ins.op < 0 || ins.op >= OP_COUNT) {
      vm->ip++;
      continue;
    }
    bool ok = true;
    switch (ins.op) {
      case OP_CONST_INT: ok = vm_push(vm, int_val(ins.operand)); break;
      case OP_CONST_STRING: ok = push_new_string(vm, chunk->constants[ins.operand]); break;
      case OP_POP:
      case OP_NEG: break;
      case OP_ADD: ok = op_add(vm); break;
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_CMP_LT:
      case OP_CMP_GT: ok = op_arith(vm, ins.op); break;
      case OP_LOAD_VAR:
        if (!vm->defined[ins.operand]) {
          return vm_fail(vm, "error: variable '%s' no definida\n", chunk->names[ins.operand]);
        }
        ok = vm_push(vm, vm->vars[ins.operand]);
        break;
      case OP_STORE_VAR:
        if (!vm_pop(vm, &vm->vars[ins.operand])) return false;
        vm->defined[ins.operand] = 1;
        break;
      case OP_JUMP: vm->ip = ins.operand; continue;
      case OP_JUMP_IF_ZERO: {
        Value condition;
        if (!vm_pop(vm, &condition)) return false;
        vm->ip = value_int(condition) == 0 ? ins.operand : vm->ip + 1;
        continue;
      }
      case OP_CALL:
        if (!op_call(vm, ins)) return false;
        continue;
      case OP_RETURN:
        if (vm->frame_count == 0) return true;  // a return at the top level ends the program
        if (!op_return(vm)) return false;
        continue;
      case OP_NOP: collect_garbage(vm); break;
      case OP_HALT: return true;
      case OP_GET_FIELD: ok = get_field(vm, ins.operand); break;
      case OP_SET_FIELD: ok = set_field(vm, ins.operand); break;
      case OP_CALL_METHOD:
        if (!op_call_method(vm, ins)) return false;
        continue;
      case OP_COUNT: break;
    }
    if (!ok) return false;
    vm->ip++;
  }
}
