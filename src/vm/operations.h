// The bodies of the machine's operations, one in-line function each, for the
// dispatch loop in vm.cpp alone. Each works on the loop's registers and says
// how the loop goes on.
//
// Rules for anyone touching the machine:
//  1. The arena can move: obj_new_* may replace allocator->base. Recompute every
//     address from its handle after any allocation; keep no pointer into the
//     arena across one.
//  2. Collection runs only at OP_NOP (roots.cpp), never inside an instruction,
//     so a handle held in a local during one instruction is safe. Everything
//     the program can reach later must be found by roots.cpp. Which NOPs
//     collect is the schedule's choice; an operation that reads a handle as
//     a number tells the schedule first (schedule_matters, common/run_exit.h).
//  3. No push beyond kStackMax values and no pop below the floor, the base of
//     the newest frame: the bodies here check against the registers, the
//     handlers outside the loop through vm_stack.h.
//  4. An operation advances pc, sets it, or stops the machine with exactly one
//     line (STEP_FAIL); run_vm then returns false.
//  5. Every variable is written through store_var, which sets its object bit.
//     An instruction that writes a variable says so in the opcode table's
//     writes column: a call saves only the slots that the instructions its
//     callee can run name (vm/write_sets.h), and its return restores them.
//  6. The loop keeps pc, sp and the floor in registers: they are written back
//     to the record (save) before any handler outside the loop runs, and read
//     again (load) after it. The registers hold the stack's height and floor
//     in bytes, and a fused entry names a variable by its byte offset in the
//     table (var_operand), so that every stack slot and variable the bodies
//     reach is one addressing mode away.
//  7. A fused operation (fused_code.h) runs only when its plain instructions
//     would all run without error (and, but for the string append and the
//     joins, with integer results); otherwise it answers STEP_PLAIN and the
//     plain instruction of its entry runs. Either way the effect is the same;
//     the reference form (VM::plain) runs the plain instructions only. A
//     variable that first holds an object (store_var) is read by no fused
//     arithmetic from then on (only by the joins), so that an entry whose
//     fast conditions would fail for good runs its plain instruction at once.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/arith.h"
#include "common/run_exit.h"
#include "common/step_budget.h"
#include "heap/arena_query.h"
#include "heap/value.h"
#include "vm/calls.h"
#include "vm/fused_code.h"
#include "vm/instance.h"
#include "vm/roots.h"
#include "vm/vm_stack.h"
#include "vm/vm_state.h"

#define ZORVA_OPERATION [[gnu::always_inline]] inline

// Bytes of one stack slot or variable; the registers count the stack in them.
constexpr int64_t kSlot = static_cast<int64_t>(sizeof(Value));
constexpr int64_t kStackBytes = kStackMax * kSlot;

// The loop's registers: pc, sp and the floor are copies (rule 6). The stack
// and the variables are reached through vm: they lie at fixed offsets in the
// record, so a pointer of their own would only take a register that the
// calls and returns need.
struct Regs {
  VM *vm;
  FusedInstruction *code;
  FusedInstruction *pc;  // the entry running now (field operations keep their cache in it)
  int64_t sp;     // the height, in bytes: kSlot times VM::sp
  int64_t floor;  // the floor, in bytes
  // True only while the arena is known to hold no block in use, so that a
  // collection would change nothing. Only this machine allocates in the arena
  // while it runs: every operation that may allocate clears it.
  bool idle;
};

enum Step : int32_t {
  STEP_NEXT,   // go on at pc
  STEP_PLAIN,  // the fast conditions failed: run the entry's plain instruction
  STEP_HALT,   // the program ended; the record is up to date
  STEP_FAIL,   // a run-time error stopped the machine
};

// The stack slot `at` bytes above the bottom.
ZORVA_OPERATION Value &stack_at(const Regs &r, int64_t at) {
  return *reinterpret_cast<Value *>(reinterpret_cast<unsigned char *>(r.vm->stack) + at);
}

// The `depth`-th value from the top (1: the top).
ZORVA_OPERATION Value &top(const Regs &r, int32_t depth) { return stack_at(r, r.sp - depth * kSlot); }

ZORVA_OPERATION void push(Regs &r, Value v) {
  put_value(&stack_at(r, r.sp), v);
  r.sp += kSlot;
}

ZORVA_OPERATION Value pop(Regs &r) {
  r.sp -= kSlot;
  return stack_at(r, r.sp);
}

// Whether `count` more values fit on the stack, and whether `count` values
// lie above the floor.
ZORVA_OPERATION bool room_for(const Regs &r, int32_t count) { return r.sp + count * kSlot <= kStackBytes; }
ZORVA_OPERATION bool holds(const Regs &r, int32_t count) { return r.sp - count * kSlot >= r.floor; }

// The variable `offset` bytes into the table (an entry's var_operand).
ZORVA_OPERATION Value &var_at(const Regs &r, int32_t offset) {
  return *reinterpret_cast<Value *>(reinterpret_cast<unsigned char *>(r.vm->vars) + offset);
}

// A height or floor in bytes as a count of slots (never negative, so a shift).
ZORVA_OPERATION int32_t slots_of(int64_t bytes) {
  return static_cast<int32_t>(static_cast<uint64_t>(bytes) / static_cast<uint64_t>(kSlot));
}

// The loop keeps the floor in a register alone: the record's copy is written
// here, for the handlers outside the loop.
ZORVA_OPERATION void save(Regs &r) {
  r.vm->ip = static_cast<int32_t>(r.pc - r.code);
  r.vm->sp = slots_of(r.sp);
  r.vm->stack_floor = slots_of(r.floor);
}

// The instruction that makes a record, for the place of an out-of-memory
// diagnostic (the machine's place, vm.cpp): the record's ip, where save()
// would not have written it. `ahead` counts from the entry at pc.
ZORVA_OPERATION void note_making(Regs &r, int32_t ahead) {
  r.vm->ip = static_cast<int32_t>(r.pc - r.code) + ahead;
}

ZORVA_OPERATION void load(Regs &r) {
  r.pc = r.code + r.vm->ip;
  r.sp = r.vm->sp * kSlot;
  r.floor = r.vm->stack_floor * kSlot;
}

ZORVA_OPERATION Step halt(Regs &r) {
  save(r);
  return STEP_HALT;
}

ZORVA_OPERATION Step overflow(Regs &r) {
  save(r);
  vm_fail(r.vm, "error: stack overflow\n");
  return STEP_FAIL;
}

ZORVA_OPERATION Step underflow(Regs &r) {
  save(r);
  vm_fail(r.vm, "error: stack underflow\n");
  return STEP_FAIL;
}

ZORVA_OPERATION Step undefined(Regs &r, int32_t slot) {
  save(r);
  vm_fail(r.vm, "error: variable '%s' no definida\n", r.vm->chunk->names[slot]);
  return STEP_FAIL;
}

// Runs a handler that works on the record (and sets ip itself) between a
// save and a load. A function and its arguments rather than a closure: a
// closure holding the registers would keep them out of machine registers.
template <typename... Params, typename... Args>
ZORVA_OPERATION Step on_record(Regs &r, bool (*handler)(VM *, Params...), Args &&...args) {
  save(r);
  if (!handler(r.vm, static_cast<Args &&>(args)...)) return STEP_FAIL;
  load(r);
  return STEP_NEXT;
}

// A variable holds an object for the first time: its bit is set, and no fused
// operation reads it in place any more (rule 7).
[[gnu::cold, gnu::noinline]] inline void first_object_in(VM *vm, int32_t slot) {
  vm->object_slots[slot >> 6] |= uint64_t{1} << (slot & 63);
  if (vm->code) unfuse_variable(vm->code, vm->chunk->count, slot);
}

// A value read field by field. A value written by two 8-byte stores and read
// back soon after by one 16-byte load cannot be taken from the store queue:
// the load waits until both stores reach the cache. Loads of the same widths
// as the stores can.
ZORVA_OPERATION Value read_value(const Value &v) { return Value{v.type, 0, v.payload}; }

// A value's first 8 bytes, its type and the zero word beside it, as one word
// (the width store_var writes them with): 0 for an integer and for nothing
// else, since no value the machine makes has other bytes than 0 beside its
// type.
ZORVA_OPERATION uint64_t value_head(const Value &v) {
  uint64_t head = 0;
  std::memcpy(&head, &v, sizeof head);
  return head;
}

// The one way a variable is written (rule 5), by its offset in the table.
ZORVA_OPERATION void store_var(Regs &r, int32_t offset, Value v) {
  put_value(&var_at(r, offset), v);
  static_assert(var_operand(1) == kSlot, "a variable operand is its slot's offset");
  const int32_t slot = offset / static_cast<int32_t>(kSlot);
  if (v.type == VAL_OBJ && (r.vm->object_slots[slot >> 6] & uint64_t{1} << (slot & 63)) == 0) {
    first_object_in(r.vm, slot);
  }
}

// OP_ADD when not both operands are integers: the two top values, already
// known to be there, are replaced by the concatenation or the machine stops.
inline bool add_objects(VM *vm, Value left, Value right) {
  vm->sp -= 2;
  if (left.type != right.type) {
    return vm_fail_noted(vm, "'+' joins two strings and adds two integers, never a string and an integer: "
                             "print the pieces one after the other",
                         "panic: var types mismatch on OP_ADD\n");
  }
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

// An arithmetic instruction is about to read an object's handle as a number
// (common/run_exit.h). While every handle is small (from 16 to 2^31 - 1, so
// its low 32 bits read as a positive number), three uses give the same answer
// on every schedule:
//  - a difference of two objects that only the next JUMP_IF_ZERO tests, as
//    `==` and `!=` compile: it is 0 only for one object taken twice;
//  - a difference of an object and the integer 0, tested the same way (as
//    `t != 0` compiles): h - 0 and 0 - h are never 0;
//  - `<` or `>` of an object and the integer 0: h > 0 and 0 < h hold, h < 0
//    and 0 > h do not.
// Any other use of a handle can depend on where blocks lie.
// Its arguments are values, not the registers: a reference to them would keep
// them out of machine registers in the whole loop.
// Handles are small while what the full schedule has requested is below
// kSmallHandles: the allocator's count and the records this run left unmade
// (VM::unmade).
[[gnu::cold, gnu::noinline]] inline void numbers_from_handles(const VM *vm, ArithOp op, bool zero_test_only,
                                                             Value left, Value right) {
  const bool both_objects = left.type == VAL_OBJ && right.type == VAL_OBJ;
  const Value other = left.type == VAL_OBJ ? right : left;
  const bool against_zero = !both_objects && other.type == VAL_INT && value_int(other) == 0;
  const bool exact = (op == ARITH_SUB && zero_test_only && (both_objects || against_zero)) ||
                     ((op == ARITH_LT || op == ARITH_GT) && against_zero);
  if (!exact || vm->allocator->requested + vm->unmade >= kSmallHandles) schedule_matters(vm->run);
}

// A condition on an object: a handle is never 0, so it holds on every
// schedule while every handle is small.
[[gnu::cold, gnu::noinline]] inline void condition_on_handle(const VM *vm) {
  if (vm->allocator->requested + vm->unmade >= kSmallHandles) schedule_matters(vm->run);
}

// ---- plain data and control flow ----

ZORVA_OPERATION Step op_skip(Regs &r) {
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_const_int(Regs &r) {
  if (!room_for(r, 1)) return overflow(r);
  push(r, int_val(r.pc->operand));
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_const_string(Regs &r) {
  if (!room_for(r, 1)) return overflow(r);
  const FusedInstruction *x = r.pc;
  const char *text = r.vm->chunk->constants[x->operand];
  note_making(r, 0);
  push(r, obj_val(x->b >= 0 ? obj_new_string_sized(r.vm->allocator, text, x->b) : obj_new_string(r.vm->allocator, text)));
  r.idle = false;
  r.pc++;
  return STEP_NEXT;
}

// ADD, SUB, MUL, DIV, CMP_LT and CMP_GT: the integer core over the low 32 bits
// of both operands, whatever their types, but for an addition of objects.
template <ArithOp kOp>
ZORVA_OPERATION Step op_arith(Regs &r) {
  if (!holds(r, 2)) return underflow(r);
  const Value right = top(r, 1);
  const Value left = top(r, 2);
  static_assert(VAL_INT == 0, "two integers have types whose bits are all zero");
  if ((left.type | right.type) != VAL_INT) [[unlikely]] {
    if (kOp == ARITH_ADD) {
      r.idle = false;
      return on_record(r, add_objects, left, right);
    }
    numbers_from_handles(r.vm, kOp, r.pc[1].plain == FOP_JUMP_IF_ZERO, left, right);
  }
  int32_t result = 0;
  if (!arith<kOp>(value_int(left), value_int(right), &result)) {
    r.sp -= 2 * kSlot;
    save(r);
    vm_fail(r.vm, "error: division by zero\n");
    return STEP_FAIL;
  }
  put_value(&top(r, 2), int_val(result));
  r.sp -= kSlot;
  r.pc++;
  return STEP_NEXT;
}

// Every LOAD_VAR and STORE_VAR entry carries its variable's offset in a.
ZORVA_OPERATION Step op_load_var(Regs &r) {
  const Value &v = var_at(r, r.pc->a);
  if (v.type == VAL_UNSET) return undefined(r, r.pc->operand);
  if (!room_for(r, 1)) return overflow(r);
  push(r, read_value(v));
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_store_var(Regs &r) {
  if (!holds(r, 1)) return underflow(r);
  store_var(r, r.pc->a, pop(r));
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_jump(Regs &r) {
  r.pc = r.code + r.pc->operand;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_jump_if_zero(Regs &r) {
  if (!holds(r, 1)) return underflow(r);
  const Value v = pop(r);
  if (v.type != VAL_INT) [[unlikely]] condition_on_handle(r.vm);
  r.pc = value_int(v) == 0 ? r.code + r.pc->operand : r.pc + 1;
  return STEP_NEXT;
}

// True when a NOP would not collect: nothing is in use, or the schedule says
// no collection is due.
ZORVA_OPERATION bool nop_passes(const Regs &r) { return r.idle || !collection_due(r.vm->schedule, r.vm->allocator); }

// The NOP at pc, passed without a dispatch of its own when it would not
// collect (else its own entry collects). Passed, it costs its step where steps
// are counted (step_budget.h), as its own entry would: whether a NOP collects
// depends on the schedule, its step may not.
ZORVA_OPERATION void pass_nop(Regs &r) {
  if (nop_passes(r)) {
    r.pc++;
    budget_step(r.vm->run);
  }
}

ZORVA_OPERATION Step op_nop(Regs &r) {
  if (!nop_passes(r)) {
    save(r);
    collect_garbage(r.vm);
    r.idle = !r.vm->plain && arena_nothing_in_use(r.vm->allocator);
  }
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_halt(Regs &r) { return halt(r); }

// ---- calls, returns and fields ----
//
// A call or return whose save form the code fixes (1 to 4 slots, packed in
// the entry's c) copies exactly those; the form ANY (kSaveFromPlan) goes by
// the plan, the call's (d) or the frame's.
//
// The checks of a call, in the order the plain handlers (calls.cpp) make
// them, are each made once below, before anything changes: a check added to
// one belongs in the other.

ZORVA_OPERATION Step op_call(Regs &r) {
  r.idle = false;  // a constructor allocates
  return on_record(r, vm_call, r.vm->chunk->code[r.pc - r.code]);
}

ZORVA_OPERATION Step op_call_method(Regs &r) {
  return on_record(r, vm_call_method, r.vm->chunk->code[r.pc - r.code]);
}

ZORVA_OPERATION Step op_store_nop(Regs &r) {
  if (!holds(r, 1)) return STEP_PLAIN;
  store_var(r, r.pc->a, pop(r));
  r.pc++;
  pass_nop(r);
  return STEP_NEXT;
}

template <int32_t kSlots>
ZORVA_OPERATION void save_caller(VM *vm, CallFrame *frame, const FusedInstruction *x) {
  if constexpr (kSlots == kSaveFromPlan) {
    save_by_plan(frame->saved, vm->vars, vm->plans[x->d]);
  } else {
    save_slots<kSlots>(frame->saved, vm->vars, static_cast<uint32_t>(x->c));
  }
}

// A frame opened by a fused call at `x`, which the callee's return leaves for
// the instruction after the call's run, `length` entries on; the caller's
// entries of the call's plan are saved, and the floor is the frame's base,
// `base` bytes up.
// The next frame, as open_frame takes it, for a fused call: the caller's floor
// comes from the register, and the new one goes there only (save writes the
// record's).
ZORVA_OPERATION CallFrame *frame_in_loop(Regs &r, int32_t return_ip, int64_t base, int32_t plan) {
  VM *vm = r.vm;
  int32_t index = vm->frame_count++;
  CallFrame *frame = &vm->frames[index];
  frame->return_ip = return_ip;
  frame->stack_base = slots_of(base);
  frame->is_init = 0;
  frame->caller_floor = slots_of(r.floor);
  frame->plan = plan;
  if (vm->frames_gathered > index) vm->frames_gathered = index;
  r.floor = base;
  return frame;
}

template <int32_t kSlots>
ZORVA_OPERATION CallFrame *enter_frame(Regs &r, const FusedInstruction *x, int32_t length, int64_t base) {
  CallFrame *frame = frame_in_loop(r, static_cast<int32_t>(x - r.code) + length, base, x->d);
  save_caller<kSlots>(r.vm, frame, x);
  return frame;
}

// The body's block opens once the call has stored the parameters: its NOP is
// passed when it would not collect.
ZORVA_OPERATION void open_body(Regs &r, FusedInstruction *nop) {
  r.pc = nop;
  assert(r.pc->op == FOP_NOP && "a bound body opens its block");
  pass_nop(r);
}

// A call of a user function that does its `count` parameter stores, at
// `store` (the last parameter first, as the stores run), from the values on
// top of the stack.
template <int32_t kSlots>
ZORVA_OPERATION Step op_call_bind(Regs &r) {
  FusedInstruction *x = r.pc;
  const int32_t count = x->b;
  if (!holds(r, count) || r.vm->frame_count >= kMaxFrames) return STEP_PLAIN;
  const int64_t base = r.sp - count * kSlot;
  enter_frame<kSlots>(r, x, 1, base);
  FusedInstruction *store = r.code + x->a;
  for (int32_t i = 0; i < count; i++) store_var(r, store[i].a, pop(r));
  open_body(r, store + count);
  return STEP_NEXT;
}

template <int32_t kSlots>
ZORVA_OPERATION Step op_method_call(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!holds(r, x->arg_count + 1)) return STEP_PLAIN;
  const int64_t receiver = r.sp - (x->arg_count + 1) * kSlot;
  const Handle h = instance_of(r.vm->allocator->base, stack_at(r, receiver));
  if (h == 0) return STEP_PLAIN;
  const int32_t class_index = load_i32(r.vm->allocator->base, h + kObjInstanceClass);
  const int32_t entry = r.vm->method_entries[class_index][x->operand];
  if (entry < 0 || r.vm->frame_count >= kMaxFrames) return STEP_PLAIN;
  enter_frame<kSlots>(r, x, 1, receiver);
  r.pc = r.code + entry;
  return STEP_NEXT;
}

// A new instance of class a for a constructor call, with the record up to
// date first (it may end the run out of memory, as the plain call would).
ZORVA_OPERATION Value construct_instance(Regs &r, const FusedInstruction *x) {
  save(r);
  r.idle = false;
  return new_instance(r.vm, x->a);
}

// The instance and the arguments stored straight into init's parameters:
// the arguments, the last first, then the instance, which the plain call
// places beneath them.
template <int32_t kSlots>
ZORVA_OPERATION Step op_construct_bind(Regs &r) {
  FusedInstruction *x = r.pc;
  const int32_t args = x->arg_count;
  if (!holds(r, args) || !room_for(r, 1) || r.vm->frame_count >= kMaxFrames) return STEP_PLAIN;
  const Value instance = construct_instance(r, x);
  CallFrame *frame = enter_frame<kSlots>(r, x, 1, r.sp - args * kSlot);
  frame->is_init = 1;
  frame->instance = instance;
  FusedInstruction *store = r.code + x->b;
  for (int32_t i = 0; i < args; i++) store_var(r, store[i].a, pop(r));
  store_var(r, store[args].a, instance);
  open_body(r, store + args + 1);
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_construct_bare(Regs &r) {
  FusedInstruction *x = r.pc;
  const int32_t args = x->arg_count;
  if (!holds(r, args) || r.sp - args * kSlot >= kStackBytes) return STEP_PLAIN;
  const Value instance = construct_instance(r, x);
  r.sp -= args * kSlot;
  push(r, instance);
  r.pc++;
  return STEP_NEXT;
}

// Ends the newest frame with `result`: the caller's height and saved entries
// come back, and one value is pushed. With a form fixed by the code, the
// frame is one of the return's own plan (vm/write_sets.h), whose slots the
// entry packs.
template <int32_t kSlots>
ZORVA_OPERATION Step return_from(Regs &r, const CallFrame *frame, Value result) {
  VM *vm = r.vm;
  // Chosen by a branch, not by the address to load from, so that the result
  // stays in registers.
  Value returned = result;
  if (frame->is_init) [[unlikely]] returned = read_value(frame->instance);
  const uint32_t packed = static_cast<uint32_t>(r.pc->c);
  vm->frame_count--;
  r.pc = r.code + frame->return_ip;
  r.sp = frame->stack_base * kSlot;
  if constexpr (kSlots == kSaveFromPlan) {
    (void)packed;
    restore_frame(vm, frame);
  } else {
    assert(vm->plans[frame->plan].packed == packed && "a return restores its own plan");
    restore_slots<kSlots>(vm->vars, frame->saved, packed);
  }
  r.floor = frame->caller_floor * kSlot;
  if (!room_for(r, 1)) [[unlikely]] {
    r.pc--;  // the result does not fit where the call left room for it: the call is at fault
    return overflow(r);
  }
  push(r, returned);
  return STEP_NEXT;
}

// The newest frame, for a return: with a form fixed by the code, the return
// runs only in frames of its plan, so there is one.
template <int32_t kSlots>
ZORVA_OPERATION bool newest_frame(const Regs &r, const CallFrame **frame) {
  if (kSlots == kSaveFromPlan && r.vm->frame_count == 0) return false;
  assert(r.vm->frame_count > 0 && "a return of a fixed form runs in a frame");
  *frame = &r.vm->frames[r.vm->frame_count - 1];
  return true;
}

// RETURN: the plain instruction's body, and every form of it.
template <int32_t kSlots>
ZORVA_OPERATION Step op_return_of(Regs &r) {
  const CallFrame *frame = nullptr;
  if (!newest_frame<kSlots>(r, &frame)) return halt(r);  // a return at the top level ends the program
  Value result = int_val(0);
  if (r.sp > frame->stack_base * kSlot) result = pop(r);
  return return_from<kSlots>(r, frame, result);
}

ZORVA_OPERATION Step op_return(Regs &r) { return op_return_of<kSaveFromPlan>(r); }

ZORVA_OPERATION Step op_get_field(Regs &r) {
  Step step = on_record(r, get_field, r.pc->operand);
  r.pc++;
  return step;
}

ZORVA_OPERATION Step op_set_field(Regs &r) {
  Step step = on_record(r, set_field, r.pc->operand);
  r.pc++;
  return step;
}

// ---- fused operations ----

// What a shape (fused_code.h) says of a fused arithmetic run's operands.
template <OperandShape kShape>
struct ShapeOf {
  static constexpr bool kLeftVar = kShape == SHAPE_VK || kShape == SHAPE_VV;
  static constexpr bool kRightVar = kShape == SHAPE_VV || kShape == SHAPE_SV;
  static constexpr bool kRightConstant = kShape == SHAPE_VK || kShape == SHAPE_SK;
  // Operands on the stack, and instructions before the arithmetic one.
  static constexpr int32_t kConsumed = (kLeftVar ? 0 : 1) + (kRightVar || kRightConstant ? 0 : 1);
  static constexpr int32_t kLead = 2 - kConsumed;
};

// A fused arithmetic run: its operands read by their kinds, the integer core,
// then the result pushed, stored, tested or passed to a call. A division by
// a constant other than 0 and -1 (kSafeDivisor) needs neither of the
// division's tests.
template <ArithOp kOp, bool kSafeDivisor, FusedSink kSink, OperandShape kShape>
ZORVA_OPERATION Step op_fused(Regs &r) {
  using S = ShapeOf<kShape>;
  FusedInstruction *x = r.pc;
  // The plain run would fail on the way with a variable not defined, too few
  // values above the floor, or no room for the values it pushes before its
  // arithmetic pops them; a call with no frame left.
  if (S::kConsumed > 0 && !holds(r, S::kConsumed)) return STEP_PLAIN;
  if (S::kLead > 0 && !room_for(r, S::kLead)) return STEP_PLAIN;
  if (kSink == SINK_CALL && r.vm->frame_count >= kMaxFrames) return STEP_PLAIN;
  const Value &left = S::kLeftVar ? var_at(r, x->a) : top(r, S::kConsumed);
  const Value &right = S::kRightVar ? var_at(r, x->b) : top(r, 1);
  const uint64_t right_head = S::kRightConstant ? 0 : value_head(right);
  const int32_t right_int = S::kRightConstant ? x->b : value_int(right);
  // An addition of objects concatenates or stops, any other operation on an
  // object reads a handle, a variable not defined stops (its type word says
  // so, VAL_UNSET), a division by zero stops: the plain way does each.
  if ((value_head(left) | right_head) != 0) return STEP_PLAIN;
  int32_t result = 0;
  if constexpr (kSafeDivisor) {
    static_assert(kOp == ARITH_DIV && S::kRightConstant, "a constant divisor");
    assert(right_int != 0 && right_int != -1 && "the builder checked the divisor");
    result = value_int(left) / right_int;
  } else if (!arith<kOp>(value_int(left), right_int, &result)) {
    return STEP_PLAIN;
  }
  r.sp -= S::kConsumed * kSlot;
  constexpr int32_t kLength = S::kLead + 1 + (kSink == SINK_PUSH ? 0 : 1) + (kSink == SINK_LOOP ? 1 : 0);
  assert(x->length == kLength && "the builder and the body disagree on the run");
  switch (kSink) {
    case SINK_PUSH:
      push(r, int_val(result));
      r.pc += kLength;
      break;
    case SINK_STORE:
      store_var(r, x->c, int_val(result));
      r.pc += kLength;
      break;
    case SINK_LOOP:
      // The loop's JUMP back to its test, whose target the entry carries: no
      // dispatch of its own, and no load of the JUMP's entry before the next.
      store_var(r, x->c, int_val(result));
      r.pc = r.code + x->d;
      break;
    case SINK_BRANCH:
      if (result == 0) {
        r.pc = r.code + x->c;
      } else {
        r.pc += kLength;
        // The block the test opens starts with a NOP: it is passed here when
        // it would not collect.
        if (r.pc->op == FOP_NOP) pass_nop(r);
      }
      break;
    case SINK_CALL: {
      // The result is the one argument, at the height the call makes the
      // frame's base; it goes straight into the parameter, which is also the
      // one slot the call saves.
      FusedInstruction *store = r.code + x->c;
      CallFrame *frame = frame_in_loop(r, static_cast<int32_t>(x - r.code) + kLength, r.sp, x->d);
      copy_value(&frame->saved[0], &var_at(r, store->a));
      store_var(r, store->a, int_val(result));
      open_body(r, store + 1);
      break;
    }
  }
  return STEP_NEXT;
}

// The two values on top of the stack under kFirst, the result under kSecond
// with the constant b, then the sink. Neither operation can fail on integers
// (no division), and the constant's push fits where the two values were.
template <ArithOp kFirst, ArithOp kSecond, FusedSink kSink>
ZORVA_OPERATION Step op_pair(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!holds(r, 2)) return STEP_PLAIN;
  const Value &left = top(r, 2);
  const Value &right = top(r, 1);
  if ((value_head(left) | value_head(right)) != 0) return STEP_PLAIN;
  int32_t first = 0, result = 0;
  arith<kFirst>(value_int(left), value_int(right), &first);
  arith<kSecond>(first, x->b, &result);
  r.sp -= 2 * kSlot;
  constexpr int32_t kLength = 3 + (kSink == SINK_PUSH ? 0 : 1) + (kSink == SINK_LOOP ? 1 : 0);
  assert(x->length == kLength && "the builder and the body disagree on the run");
  switch (kSink) {
    case SINK_PUSH:
      push(r, int_val(result));
      r.pc += kLength;
      break;
    case SINK_STORE:
      store_var(r, x->c, int_val(result));
      r.pc += kLength;
      break;
    case SINK_LOOP:
      store_var(r, x->c, int_val(result));
      r.pc = r.code + x->d;
      break;
    case SINK_BRANCH:
      r.pc = result == 0 ? r.code + x->c : r.pc + kLength;
      break;
    case SINK_CALL: break;
  }
  return STEP_NEXT;
}

// left - (v / k) * k, with the left a variable (kLeftVar) or on the stack,
// pushed or stored: v % k in C, since k is neither 0 nor -1, and
// (v / k) * k = v - v % k cannot wrap.
template <bool kLeftVar, FusedSink kSink>
ZORVA_OPERATION Step op_remainder(Regs &r) {
  FusedInstruction *x = r.pc;
  // The plain run pushes the left (a variable), v and k before its first
  // arithmetic pops them.
  if (kLeftVar ? !room_for(r, 3) : !holds(r, 1) || !room_for(r, 2)) return STEP_PLAIN;
  const Value &left = kLeftVar ? var_at(r, x->a) : top(r, 1);
  const Value &v = var_at(r, x->d);
  if ((value_head(left) | value_head(v)) != 0) return STEP_PLAIN;
  assert(x->b != 0 && x->b != -1 && "the builder checked the divisor");
  const int32_t remainder = value_int(v) % x->b;
  const uint32_t multiple = static_cast<uint32_t>(value_int(v)) - static_cast<uint32_t>(remainder);
  const Value result = int_val(static_cast<int32_t>(static_cast<uint32_t>(value_int(left)) - multiple));
  if (!kLeftVar) r.sp -= kSlot;
  if (kSink == SINK_STORE) {
    store_var(r, x->c, result);
  } else {
    push(r, result);
  }
  assert(x->length == (kLeftVar ? 7 : 6) + (kSink == SINK_STORE ? 1 : 0) && "the builder and the body disagree");
  r.pc += x->length;
  return STEP_NEXT;
}

// The parameter stores of a body of 2 to 4 parameters, then its NOP.
ZORVA_OPERATION Step op_store_params(Regs &r) {
  FusedInstruction *x = r.pc;
  const int32_t stores = x->length - 1;
  if (!holds(r, stores)) return STEP_PLAIN;
  const int32_t offsets[4] = {x->a, x->b, x->c, x->d};
  for (int32_t i = 0; i < stores; i++) store_var(r, offsets[i], pop(r));
  r.pc += stores;
  pass_nop(r);
  return STEP_NEXT;
}

template <int32_t kSlots>
ZORVA_OPERATION Step op_load_return(Regs &r) {
  // The loaded value is the result: it lies above the frame's base.
  const FusedInstruction *x = r.pc;
  const Value v = read_value(var_at(r, x->a));
  const CallFrame *frame = nullptr;
  if (v.type == VAL_UNSET || !room_for(r, 1) || !newest_frame<kSlots>(r, &frame)) return STEP_PLAIN;
  return return_from<kSlots>(r, frame, v);
}

// A sum returned: the sum lies above the frame's base, so it is the result.
template <int32_t kSlots>
ZORVA_OPERATION Step op_add_return(Regs &r) {
  const CallFrame *frame = nullptr;
  if (!holds(r, 2) || !newest_frame<kSlots>(r, &frame)) return STEP_PLAIN;
  const Value &right = top(r, 1);
  const Value &left = top(r, 2);
  if ((value_head(left) | value_head(right)) != 0) return STEP_PLAIN;
  int32_t result = 0;
  arith<ARITH_ADD>(value_int(left), value_int(right), &result);
  r.sp -= 2 * kSlot;
  assert(r.pc->length == 2 && "the builder and the body disagree on the run");
  return return_from<kSlots>(r, frame, int_val(result));
}

ZORVA_OPERATION Step op_get_field_at(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!holds(r, 1)) return STEP_PLAIN;
  Value field;
  if (!read_field(r.vm, top(r, 1), x->operand, &x->c, &field)) return STEP_PLAIN;
  put_value(&top(r, 1), field);
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_set_field_at(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!holds(r, 2)) return STEP_PLAIN;
  if (!write_field(r.vm, top(r, 1), x->operand, &x->c, top(r, 2))) return STEP_PLAIN;
  r.sp -= 2 * kSlot;
  r.pc++;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_load_get_field(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!room_for(r, 1)) return STEP_PLAIN;
  Value field;
  if (!read_field(r.vm, var_at(r, x->a), x->b, &x->c, &field)) return STEP_PLAIN;  // an unset variable is no instance
  push(r, field);
  assert(x->length == 2 && "the builder and the body disagree on the run");
  r.pc += 2;
  return STEP_NEXT;
}

ZORVA_OPERATION Step op_load_set_field(Regs &r) {
  FusedInstruction *x = r.pc;
  if (!room_for(r, 1) || !holds(r, 1)) return STEP_PLAIN;
  if (!write_field(r.vm, var_at(r, x->a), x->b, &x->c, top(r, 1))) return STEP_PLAIN;
  r.sp -= kSlot;
  assert(x->length == 2 && "the builder and the body disagree on the run");
  r.pc += 2;
  return STEP_NEXT;
}

// s = t + "text" with a string in t: the constant, then the concatenation, as
// the four instructions would make them. Where the run may leave the
// constant's record unmade (kUnmade, fused_code.h: APPEND_TEXT), the join is
// made from the text itself, and the bytes the record would have requested
// are counted in VM::unmade.
template <bool kUnmade>
ZORVA_OPERATION Step op_append(Regs &r) {
  const FusedInstruction *x = r.pc;
  const FusedInstruction *text = x + 1;
  const Value left_value = var_at(r, x->a);
  if (left_value.type != VAL_OBJ || text->plain != FOP_CONST_STRING || text->b < 0 || !room_for(r, 2)) {
    return STEP_PLAIN;
  }
  Allocator *allocator = r.vm->allocator;
  const Handle left = value_handle(left_value);
  if (obj_kind(allocator, left) != OBJ_STRING) return STEP_PLAIN;
  const char *chars = r.vm->chunk->constants[text->operand];
  note_making(r, 2);  // the ADD
  Handle joined = 0;
  if constexpr (kUnmade) {
    joined = obj_new_string_append(allocator, left, chars, text->b);
    r.vm->unmade += 2 * kBlockHeaderSize + kObjSize + static_cast<uint64_t>(text->b) + 1;
  } else {
    joined = obj_new_string_concat(allocator, left, obj_new_string_sized(allocator, chars, text->b));
  }
  store_var(r, x->c, obj_val(joined));
  r.idle = false;
  assert(x->length == 4 && "the builder and the body disagree on the run");
  r.pc += 4;
  return STEP_NEXT;
}

// len of a variable that holds a string: the plain LOAD_VAR and the built-in
// would push and pop the string, then push its length.
ZORVA_OPERATION Step op_len_var(Regs &r) {
  const FusedInstruction *x = r.pc;
  const Value v = var_at(r, x->a);
  if (v.type != VAL_OBJ || !room_for(r, 1)) return STEP_PLAIN;
  const Handle h = value_handle(v);
  if (obj_kind(r.vm->allocator, h) != OBJ_STRING) return STEP_PLAIN;
  push(r, int_val(obj_string_length(r.vm->allocator, h)));
  assert(x->length == 2 && "the builder and the body disagree on the run");
  r.pc += 2;
  return STEP_NEXT;
}

// Two variables that hold strings joined, the result pushed or stored, as the
// plain instructions would make it.
template <FusedSink kSink>
ZORVA_OPERATION Step op_concat(Regs &r) {
  const FusedInstruction *x = r.pc;
  if (!room_for(r, 2)) return STEP_PLAIN;
  const Value left = var_at(r, x->a);
  const Value right = var_at(r, x->b);
  if (left.type != VAL_OBJ || right.type != VAL_OBJ) return STEP_PLAIN;
  Allocator *allocator = r.vm->allocator;
  const Handle left_text = value_handle(left);
  const Handle right_text = value_handle(right);
  if (obj_kind(allocator, left_text) != OBJ_STRING || obj_kind(allocator, right_text) != OBJ_STRING) {
    return STEP_PLAIN;
  }
  note_making(r, 2);  // the ADD
  const Value joined = obj_val(obj_new_string_concat(allocator, left_text, right_text));
  r.idle = false;
  if (kSink == SINK_STORE) {
    store_var(r, x->c, joined);
  } else {
    push(r, joined);
  }
  assert(x->length == (kSink == SINK_STORE ? 4 : 3) && "the builder and the body disagree on the run");
  r.pc += kSink == SINK_STORE ? 4 : 3;
  return STEP_NEXT;
}

#undef ZORVA_OPERATION
