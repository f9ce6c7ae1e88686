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
//     the newest frame: the loop checks with ZORVA_NEED_ROOM and
//     ZORVA_NEED_VALUES, the handlers outside it through vm_stack.h.
//  4. A handler advances ip, sets it, or stops the machine through vm_fail
//     with exactly one line; run_vm then returns false.
//  5. A call and a return copy only the variables up to the last one any
//     STORE_VAR names (VM::table_names), rounded up to whole blocks of
//     kVarBlock (calls.h): every write of a variable is a STORE_VAR's.
//  6. The loop keeps ip, sp and the floor in locals: they are written back to
//     the record before any handler outside the loop runs, and read again
//     after it.
//  7. A fused operation (fused_code.h) runs only when its plain instructions
//     would all run without error (and, but for the string append, with
//     integer results); otherwise the plain instruction of its entry runs.
//     Either way the effect is the same.
//  8. Every operation has one handler, entered by ZORVA_OP(name) and left by
//     ZORVA_NEXT, a return or `goto plain`. The table of handler addresses is
//     built from the same lists as the FusedOp enum, so an operation without a
//     handler does not compile.
#include "vm/vm.h"

#include <cstdint>
#include <cstring>

#include "common/run_memory.h"
#include "common/step_budget.h"
#include "heap/arena_query.h"
#include "heap/value.h"
#include "vm/builtins.h"
#include "vm/calls.h"
#include "vm/fused_code.h"
#include "vm/instance.h"
#include "vm/roots.h"
#include "vm/vm_stack.h"

namespace {

// OP_ADD when not both operands are integers: the two top values, already
// known to be there, are replaced by the concatenation or the machine stops.
bool op_add_objects(VM *vm, Value left, Value right) {
  vm->sp -= 2;
  if (left.type != right.type) return vm_fail(vm, "panic: var types mismatch on OP_ADD\n");
  Allocator *allocator = vm->allocator;
  Handle l = value_handle(left);
  Handle r = value_handle(right);
  if (obj_kind(allocator, l) != OBJ_STRING || obj_kind(allocator, r) != OBJ_STRING) {
    return vm_fail(vm, "panic: var types mismatch on OP_ADD\n");
  }
  // Both operands are read after the new blocks are allocated, so the arena
  // may move in between.
  vm->stack[vm->sp++] = obj_val(obj_new_string_concat(allocator, l, r));
  vm->ip++;
  return true;
}

}  // namespace

bool run_vm(VM *vm) {
  resolve_calls(vm);
  const Chunk *chunk = vm->chunk;
  if (vm->code == nullptr) {
    vm->code = run_new_array<FusedInstruction>(static_cast<size_t>(chunk->count > 0 ? chunk->count : 1));
    build_fused_code(chunk, vm->code);
  }
  const FusedInstruction *code = vm->code;
  const int32_t names = vm->table_names;
  Value *stack = vm->stack;
  Value *vars = vm->vars;
  int32_t *defined = vm->defined;
  const FusedInstruction *pc = code + vm->ip;  // the entry to run next
  int32_t sp = vm->sp;
  int32_t floor = vm->stack_floor;
  // True only while the arena is known to hold no block in use, so that a
  // collection would change nothing. Only this machine allocates in the arena
  // while it runs: every instruction that may allocate clears it.
  bool idle = arena_nothing_in_use(vm->allocator);

#define ZORVA_SAVE() (vm->ip = static_cast<int32_t>(pc - code), vm->sp = sp)
#define ZORVA_LOAD() (pc = code + vm->ip, sp = vm->sp, floor = vm->stack_floor)
#define ZORVA_FAIL(...) return (ZORVA_SAVE(), vm_fail(vm, __VA_ARGS__))
#define ZORVA_NEED_ROOM(n) \
  if (sp + (n) > kStackMax) ZORVA_FAIL("error: stack overflow\n")
#define ZORVA_NEED_VALUES(n) \
  if (sp - (n) < floor) ZORVA_FAIL("error: stack underflow\n")
// Pops into variable `slot`, remembering the slot if it gets an object.
#define ZORVA_POP_INTO(slot)                                                                   \
  do {                                                                                         \
    const int32_t to = (slot);                                                                 \
    const Value popped = stack[--sp];                                                          \
    vars[to] = popped;                                                                         \
    defined[to] = 1;                                                                           \
    if (popped.type == VAL_OBJ) vm->object_slots[to >> 6] |= uint64_t{1} << (to & 63);        \
  } while (0)
// Runs a handler that works on the record and sets its ip itself.
#define ZORVA_CALL_OUT(handler)   \
  do {                            \
    ZORVA_SAVE();                 \
    if (!(handler)) return false; \
    ZORVA_LOAD();                 \
  } while (0)

// Ends the newest frame with `result`: the caller's height and variables come
// back, and one value is pushed.
#define ZORVA_RETURN(result)                                                                     \
  do {                                                                                            \
    const Value returned = frame->is_init ? frame->instance : (result);                           \
    vm->frame_count--;                                                                            \
    pc = code + frame->return_ip;                                                                 \
    sp = frame->stack_base;                                                                       \
    copy_table(vars, defined, frame->saved_vars, frame->saved_defined, names);                    \
    vm->stack_floor = floor = vm->frame_count > 0 ? vm->frames[vm->frame_count - 1].stack_base : 0; \
    ZORVA_NEED_ROOM(1);                                                                           \
    stack[sp++] = returned;                                                                       \
  } while (0)

// A handler's entry: its case in the switch and its label in the table.
#define ZORVA_OP(name) \
  case name:           \
  op_##name
// Goes on with the instruction at `pc`.
#define ZORVA_NEXT                \
  do {                            \
    budget_step();                \
    x = pc;                       \
    goto *targets[x->op];         \
  } while (0)

// The fused operations, built from three parts. A source reads both operands
// into `left` and `right` and says how many stack values they consume and how
// many instructions lead up to the result, or falls back to the plain
// instruction when the run would fail on the way.
#define ZORVA_SOURCE_VK                                                \
  if (!defined[x->a] || sp + 2 > kStackMax) goto plain;                \
  const Value left = vars[x->a];                                       \
  const Value right = int_val(x->b);                                   \
  const int32_t consumed = 0;                                          \
  const int32_t length = 3;
#define ZORVA_SOURCE_VV                                                           \
  if (!defined[x->a] || !defined[x->b] || sp + 2 > kStackMax) goto plain;          \
  const Value left = vars[x->a];                                                  \
  const Value right = vars[x->b];                                                 \
  const int32_t consumed = 0;                                                     \
  const int32_t length = 3;
#define ZORVA_SOURCE_SK                                   \
  if (sp - 1 < floor || sp + 1 > kStackMax) goto plain;   \
  const Value left = stack[sp - 1];                       \
  const Value right = int_val(x->b);                      \
  const int32_t consumed = 1;                             \
  const int32_t length = 2;
#define ZORVA_SOURCE_SV                                                   \
  if (!defined[x->b] || sp - 1 < floor || sp + 1 > kStackMax) goto plain; \
  const Value left = stack[sp - 1];                                       \
  const Value right = vars[x->b];                                         \
  const int32_t consumed = 1;                                             \
  const int32_t length = 2;
#define ZORVA_SOURCE_SS             \
  if (sp - 2 < floor) goto plain;   \
  const Value left = stack[sp - 2]; \
  const Value right = stack[sp - 1]; \
  const int32_t consumed = 2;        \
  const int32_t length = 1;
// The arithmetic, on the low 32 bits, wrapping; an addition of objects and a
// division by zero go the plain way, which concatenates or stops.
#define ZORVA_ARITH_ADD                                                 \
  if (left.type != VAL_INT || right.type != VAL_INT) goto plain;        \
  const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) + \
                                              static_cast<uint32_t>(value_int(right)));
#define ZORVA_ARITH_SUB                                                                     \
  const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) -      \
                                              static_cast<uint32_t>(value_int(right)));
#define ZORVA_ARITH_MUL                                                                     \
  const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) *      \
                                              static_cast<uint32_t>(value_int(right)));
#define ZORVA_ARITH_DIV                                             \
  const int32_t l = value_int(left);                                \
  const int32_t r = value_int(right);                               \
  if (r == 0) goto plain;                                           \
  const int32_t result = (l == INT32_MIN && r == -1) ? INT32_MIN : l / r;
#define ZORVA_ARITH_LT const int32_t result = value_int(left) < value_int(right) ? 1 : 0;
#define ZORVA_ARITH_GT const int32_t result = value_int(left) > value_int(right) ? 1 : 0;
#define ZORVA_SINK_PUSH                \
  sp -= consumed;                      \
  stack[sp++] = int_val(result);       \
  pc += length;
#define ZORVA_SINK_STORE               \
  sp -= consumed;                      \
  vars[x->c] = int_val(result);        \
  defined[x->c] = 1;                   \
  pc += length + 1;
#define ZORVA_SINK_BRANCH              \
  sp -= consumed;                      \
  pc = result == 0 ? code + x->c : pc + length + 1;
#define ZORVA_FUSED_CASE(source, arith, sink) \
  ZORVA_OP(FOP_##source##_##arith##_##sink): { \
    ZORVA_SOURCE_##source                     \
    ZORVA_ARITH_##arith                       \
    ZORVA_SINK_##sink                         \
    ZORVA_NEXT;                               \
  }

  // Each handler ends by jumping straight to the next instruction's handler
  // through this table (labels as values, which g++ and clang both take): one
  // indirect jump per handler, predicted from the handler it ends, instead of
  // one shared jump whose prediction depends on where the whole loop lies.
  // The switch only enters the first instruction and makes the compiler check
  // that every operation has a handler; the table lists the handlers in the
  // operations' own order.
#define ZORVA_PLAIN_TARGET(number, name, ...) &&op_F##name,
#define ZORVA_FUSED_TARGET(source, arith, sink) &&op_FOP_##source##_##arith##_##sink,
#define ZORVA_CONTROL_TARGET(name) &&op_FOP_##name,
  static void *const targets[] = {ZORVA_OPCODES(ZORVA_PLAIN_TARGET) &&op_FOP_SKIP,
                                  ZORVA_FUSED_OPS(ZORVA_FUSED_TARGET) ZORVA_FUSED_CONTROL(ZORVA_CONTROL_TARGET)
                                      &&op_FOP_COUNT};
#undef ZORVA_CONTROL_TARGET
#undef ZORVA_FUSED_TARGET
#undef ZORVA_PLAIN_TARGET
  static_assert(sizeof targets / sizeof targets[0] == FOP_COUNT + 1, "one handler per operation");
  const FusedInstruction *x = pc;
  budget_step();
  switch (x->op) {
    ZORVA_FUSED_OPS(ZORVA_FUSED_CASE)
    ZORVA_OP(FOP_CONST_INT):
      ZORVA_NEED_ROOM(1);
      stack[sp++] = int_val(x->operand);
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_CONST_STRING):
      ZORVA_NEED_ROOM(1);
      stack[sp++] = obj_val(x->b >= 0 ? obj_new_string_sized(vm->allocator, chunk->constants[x->operand], x->b)
                                      : obj_new_string(vm->allocator, chunk->constants[x->operand]));
      idle = false;
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_POP):
    ZORVA_OP(FOP_NEG):
    ZORVA_OP(FOP_SKIP): pc++; ZORVA_NEXT;
    ZORVA_OP(FOP_ADD): {
      ZORVA_NEED_VALUES(2);
      const Value right = stack[sp - 1];
      const Value left = stack[sp - 2];
      if (left.type == VAL_INT && right.type == VAL_INT) {
        stack[sp - 2] = int_val(static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) +
                                                     static_cast<uint32_t>(value_int(right))));
        sp--;
        pc++;
        ZORVA_NEXT;
      }
      ZORVA_CALL_OUT(op_add_objects(vm, left, right));
      idle = false;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_SUB): {
      ZORVA_NEED_VALUES(2);
      const uint32_t l = static_cast<uint32_t>(value_int(stack[sp - 2]));
      const uint32_t r = static_cast<uint32_t>(value_int(stack[sp - 1]));
      stack[sp - 2] = int_val(static_cast<int32_t>(l - r));
      sp--;
      pc++;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_MUL): {
      ZORVA_NEED_VALUES(2);
      const uint32_t l = static_cast<uint32_t>(value_int(stack[sp - 2]));
      const uint32_t r = static_cast<uint32_t>(value_int(stack[sp - 1]));
      stack[sp - 2] = int_val(static_cast<int32_t>(l * r));
      sp--;
      pc++;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_DIV): {
      ZORVA_NEED_VALUES(2);
      const int32_t l = value_int(stack[sp - 2]);
      const int32_t r = value_int(stack[sp - 1]);
      if (r == 0) {
        sp -= 2;
        ZORVA_FAIL("error: division by zero\n");
      }
      stack[sp - 2] = int_val((l == INT32_MIN && r == -1) ? INT32_MIN : l / r);
      sp--;
      pc++;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_CMP_LT):
      ZORVA_NEED_VALUES(2);
      stack[sp - 2] = int_val(value_int(stack[sp - 2]) < value_int(stack[sp - 1]) ? 1 : 0);
      sp--;
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_CMP_GT):
      ZORVA_NEED_VALUES(2);
      stack[sp - 2] = int_val(value_int(stack[sp - 2]) > value_int(stack[sp - 1]) ? 1 : 0);
      sp--;
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_LOAD_VAR):
      if (!defined[x->operand]) ZORVA_FAIL("error: variable '%s' no definida\n", chunk->names[x->operand]);
      ZORVA_NEED_ROOM(1);
      stack[sp++] = vars[x->operand];
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_STORE_VAR):
      ZORVA_NEED_VALUES(1);
      ZORVA_POP_INTO(x->operand);
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_JUMP): pc = code + x->operand; ZORVA_NEXT;
    ZORVA_OP(FOP_JUMP_IF_ZERO):
      ZORVA_NEED_VALUES(1);
      sp--;
      pc = value_int(stack[sp]) == 0 ? code + x->operand : pc + 1;
      ZORVA_NEXT;
    ZORVA_OP(FOP_CALL_FUNCTION): {
      const int32_t base = sp - x->b;
      if (base < floor || vm->frame_count >= kMaxFrames) goto plain;
      push_frame(vm, static_cast<int32_t>(pc - code) + 1, base, 0, int_val(0));
      floor = base;
      pc = code + x->a;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_CALL):
      ZORVA_CALL_OUT(op_call(vm, chunk->code[pc - code]));  // a constructor allocates
      idle = false;
      ZORVA_NEXT;
    ZORVA_OP(FOP_RETURN): {
      if (vm->frame_count == 0) return (ZORVA_SAVE(), true);  // a return at the top level ends the program
      const CallFrame *frame = &vm->frames[vm->frame_count - 1];
      Value result = int_val(0);
      if (sp > frame->stack_base) result = stack[--sp];
      ZORVA_RETURN(result);
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_LOAD_RETURN): {
      // The loaded value is the result: it lies above the frame's base.
      if (!defined[x->a] || sp + 1 > kStackMax || vm->frame_count == 0) goto plain;
      const CallFrame *frame = &vm->frames[vm->frame_count - 1];
      ZORVA_RETURN(vars[x->a]);
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_LOAD_GET_FIELD): {
      if (!defined[x->a] || sp + 1 > kStackMax) goto plain;
      Value field;
      if (!read_field(vm, vars[x->a], x->b, &field)) goto plain;
      stack[sp++] = field;
      pc += 2;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_LOAD_SET_FIELD):
      if (!defined[x->a] || sp + 1 > kStackMax || sp - 1 < floor) goto plain;
      if (!write_field(vm, vars[x->a], x->b, stack[sp - 1])) goto plain;
      sp--;
      pc += 2;
      ZORVA_NEXT;
    ZORVA_OP(FOP_APPEND_STRING): {
      // s = s + "text" with a string in s: the constant, then the
      // concatenation, as the four instructions would make them.
      const FusedInstruction *text = x + 1;
      if (!defined[x->a] || vars[x->a].type != VAL_OBJ || text->op != FOP_CONST_STRING || text->b < 0 ||
          sp + 2 > kStackMax) {
        goto plain;
      }
      const Handle left = value_handle(vars[x->a]);
      if (obj_kind(vm->allocator, left) != OBJ_STRING) goto plain;
      const Handle right = obj_new_string_sized(vm->allocator, chunk->constants[text->operand], text->b);
      const Value joined = obj_val(obj_new_string_concat(vm->allocator, left, right));
      vars[x->c] = joined;
      defined[x->c] = 1;
      vm->object_slots[x->c >> 6] |= uint64_t{1} << (x->c & 63);
      idle = false;
      pc += 4;
      ZORVA_NEXT;
    }
    ZORVA_OP(FOP_STORE_NOP):
      if (sp - 1 < floor) goto plain;
      ZORVA_POP_INTO(x->a);
      pc++;
      if (idle) pc++;  // else the NOP's own entry collects
      ZORVA_NEXT;
    ZORVA_OP(FOP_NOP):
      if (!idle) {
        ZORVA_SAVE();
        collect_garbage(vm);
        idle = arena_nothing_in_use(vm->allocator);
      }
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_HALT): return (ZORVA_SAVE(), true);
    ZORVA_OP(FOP_GET_FIELD):
      ZORVA_SAVE();
      if (!get_field(vm, x->operand)) return false;
      ZORVA_LOAD();
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_SET_FIELD):
      ZORVA_SAVE();
      if (!set_field(vm, x->operand)) return false;
      ZORVA_LOAD();
      pc++;
      ZORVA_NEXT;
    ZORVA_OP(FOP_CALL_METHOD): ZORVA_CALL_OUT(op_call_method(vm, chunk->code[pc - code])); ZORVA_NEXT;
    ZORVA_OP(FOP_COUNT): pc++; ZORVA_NEXT;
  }
  // A fused operation whose fast conditions do not hold runs its first
  // instruction alone.
plain:
  goto *targets[x->plain];
#undef ZORVA_FUSED_CASE
#undef ZORVA_NEXT
#undef ZORVA_OP
#undef ZORVA_SINK_BRANCH
#undef ZORVA_SINK_STORE
#undef ZORVA_SINK_PUSH
#undef ZORVA_ARITH_GT
#undef ZORVA_ARITH_LT
#undef ZORVA_ARITH_DIV
#undef ZORVA_ARITH_MUL
#undef ZORVA_ARITH_SUB
#undef ZORVA_ARITH_ADD
#undef ZORVA_SOURCE_SS
#undef ZORVA_SOURCE_SV
#undef ZORVA_SOURCE_SK
#undef ZORVA_SOURCE_VV
#undef ZORVA_SOURCE_VK
#undef ZORVA_RETURN
#undef ZORVA_CALL_OUT
#undef ZORVA_POP_INTO
#undef ZORVA_NEED_VALUES
#undef ZORVA_NEED_ROOM
#undef ZORVA_FAIL
#undef ZORVA_LOAD
#undef ZORVA_SAVE
}
