// The dispatch loop: every operation's entry, and the way from one operation
// to the next. The operations' bodies and the rules for touching the machine
// are in operations.h.
//
// Where the compiler has labels as values (g++ and clang), each operation
// ends by jumping straight to the next one's handler through a table: one
// indirect jump per operation, predicted from the operation it ends, instead
// of one shared jump whose prediction depends on where the whole loop lies.
// Elsewhere, or with ZORVA_SWITCH_DISPATCH defined, the same entries are the
// cases of a plain switch in a loop. The table and the switch come from the
// same lists as the FusedOp enum, so an operation without an entry does not
// compile in either form.
#include "vm/vm.h"

#include "common/run_memory.h"
#include "common/step_budget.h"
#include "heap/arena_query.h"
#include "vm/calls.h"
#include "vm/fused_code.h"
#include "vm/operations.h"
#include "vm/step_watch.h"

#if defined(__GNUC__) && !defined(ZORVA_SWITCH_DISPATCH)
#define ZORVA_THREADED 1
#else
#define ZORVA_THREADED 0
#endif

namespace {

// Where the machine is, for a diagnostic its layers do not locate themselves
// (memory that cannot be had): the instruction at the record's ip, which every
// step that can allocate brings up to date first (save, note_making).
bool machine_place(const void *user, Span *span) {
  const VM *vm = static_cast<const VM *>(user);
  if (vm->ip < 0 || vm->ip >= vm->chunk->count) return false;
  *span = chunk_span(vm->chunk, vm->ip);
  return span->line != 0;
}

// A string constant that a join consumes at once would be garbage at the
// next collection; only an attempt on the cheaper schedule, which starts
// again on the full one before anything could show where blocks lie, may
// leave its record unmade. An arena with a bound runs out where the full
// schedule's records fill it, so it makes them.
bool literals_may_go_unmade(const VM *vm) {
  return vm->plain == 0 && vm->schedule.by_allocation != 0 && vm->run->exit.cheaper && vm->allocator->limit == 0;
}

// The dispatch loop over the machine's own form of the chunk; the steps it
// charges are step_watch.h's.
bool run_loop(VM *vm) {
  if (vm->plain) vm->schedule = kFullSchedule;
  const Chunk *chunk = vm->chunk;
  if (vm->code == nullptr) clear_vars(vm);
  resolve_calls(vm);
  if (vm->code == nullptr) {
    vm->code = run_new_array<FusedInstruction>(vm->run, static_cast<size_t>(chunk->count > 0 ? chunk->count : 1));
    build_fused_code(chunk, vm->calls, vm->code, vm->plain == 0 && vm->unfused == 0, literals_may_go_unmade(vm));
  }
  Regs r{vm, vm->code, vm->code + vm->ip, vm->sp * kSlot, vm->stack_floor * kSlot, false};
  r.idle = !vm->plain && arena_nothing_in_use(vm->allocator);

#if ZORVA_THREADED
#define ZORVA_ENTRY(name) \
  case name:              \
  op_##name
// The table's address is kept in a register through the whole loop: the
// empty asm tells the compiler the register's value may change, so that it
// neither computes the address again in each handler nor keeps it only in
// some of them.
#define ZORVA_NEXT                 \
  do {                             \
    if (!charge_steps(r)) goto alone; \
    asm("" : "+r"(table));         \
    goto *table[r.pc->op];         \
  } while (0)
#define ZORVA_TARGET(name) &&op_##name,
#define ZORVA_PLAIN_TARGET(number, name, ...) ZORVA_TARGET(F##name)
#define ZORVA_FUSED_TARGET(arith, sink, shape) ZORVA_TARGET(FOP_##arith##_##sink##_##shape)
#define ZORVA_PAIR_TARGET(first, second, sink) ZORVA_TARGET(FOP_##first##_THEN_##second##_##sink)
#define ZORVA_CALL_TARGET(name, form) ZORVA_TARGET(FOP_##name##_##form)
#define ZORVA_CONTROL_TARGET(name) ZORVA_TARGET(FOP_##name)
  static void *const targets[] = {ZORVA_OPCODES(ZORVA_PLAIN_TARGET) ZORVA_TARGET(FOP_SKIP)
                                      ZORVA_FUSED_OPS(ZORVA_FUSED_TARGET) ZORVA_FUSED_PAIRS(ZORVA_PAIR_TARGET)
                                          ZORVA_FUSED_CALLS(ZORVA_CALL_TARGET)
                                          ZORVA_FUSED_CONTROL(ZORVA_CONTROL_TARGET) ZORVA_TARGET(FOP_COUNT)};
#undef ZORVA_CONTROL_TARGET
#undef ZORVA_CALL_TARGET
#undef ZORVA_PAIR_TARGET
#undef ZORVA_FUSED_TARGET
#undef ZORVA_PLAIN_TARGET
#undef ZORVA_TARGET
  static_assert(sizeof targets / sizeof targets[0] == FOP_COUNT + 1, "one handler per operation");
  void *const *table = targets;
#else
#define ZORVA_ENTRY(name) case name
#define ZORVA_NEXT goto next
#endif
// An operation's entry: it runs, then the loop goes on as its Step says.
#define ZORVA_OP(name, operation)                \
  ZORVA_ENTRY(name) : {                          \
    const Step step = (operation);               \
    if (step == STEP_NEXT) ZORVA_NEXT;           \
    if (step == STEP_PLAIN) goto plain;          \
    return step == STEP_HALT;                    \
  }
#define ZORVA_FUSED_OP(arith, sink, shape) \
  ZORVA_OP(FOP_##arith##_##sink##_##shape, (op_fused<ZORVA_FUSED_ARITH_##arith, SINK_##sink, SHAPE_##shape>(r)))
#define ZORVA_PAIR_OP(first, second, sink) \
  ZORVA_OP(FOP_##first##_THEN_##second##_##sink, (op_pair<ARITH_##first, ARITH_##second, SINK_##sink>(r)))
// A call or return family, one entry per save form, and the body of each.
#define ZORVA_CALL_OP(name, form) ZORVA_OP(FOP_##name##_##form, (ZORVA_BODY_##name<ZORVA_SAVE_SLOTS_##form>(r)))
#define ZORVA_BODY_CALL_BIND op_call_bind
#define ZORVA_BODY_METHOD_CALL op_method_call
#define ZORVA_BODY_CONSTRUCT_BIND op_construct_bind
#define ZORVA_BODY_RETURN op_return_of
#define ZORVA_BODY_LOAD_RETURN op_load_return
#define ZORVA_BODY_ADD_RETURN op_add_return

  FusedOp op = charge_steps(r) ? r.pc->op : r.pc->plain;
#if ZORVA_THREADED
  // Every handler, the first included, is reached through the table, so that
  // the table's register holds it on entry to each.
  asm("" : "+r"(table));
  goto *table[op];
#else
dispatch:
#endif
  switch (op) {
    ZORVA_OP(FOP_CONST_INT, op_const_int(r))
    ZORVA_OP(FOP_CONST_STRING, op_const_string(r))
    ZORVA_OP(FOP_POP, op_skip(r))
    ZORVA_OP(FOP_ADD, op_arith<ARITH_ADD>(r))
    ZORVA_OP(FOP_SUB, op_arith<ARITH_SUB>(r))
    ZORVA_OP(FOP_MUL, op_arith<ARITH_MUL>(r))
    ZORVA_OP(FOP_DIV, op_arith<ARITH_DIV>(r))
    ZORVA_OP(FOP_NEG, op_skip(r))
    ZORVA_OP(FOP_CMP_LT, op_arith<ARITH_LT>(r))
    ZORVA_OP(FOP_CMP_GT, op_arith<ARITH_GT>(r))
    ZORVA_OP(FOP_LOAD_VAR, op_load_var(r))
    ZORVA_OP(FOP_STORE_VAR, op_store_var(r))
    ZORVA_OP(FOP_JUMP, op_jump(r))
    ZORVA_OP(FOP_JUMP_IF_ZERO, op_jump_if_zero(r))
    ZORVA_OP(FOP_CALL, op_call(r))
    ZORVA_OP(FOP_RETURN, op_return(r))
    ZORVA_OP(FOP_NOP, op_nop(r))
    ZORVA_OP(FOP_HALT, op_halt(r))
    ZORVA_OP(FOP_GET_FIELD, op_get_field(r))
    ZORVA_OP(FOP_SET_FIELD, op_set_field(r))
    ZORVA_OP(FOP_CALL_METHOD, op_call_method(r))
    ZORVA_OP(FOP_SKIP, op_skip(r))
    ZORVA_FUSED_OPS(ZORVA_FUSED_OP)
    ZORVA_FUSED_PAIRS(ZORVA_PAIR_OP)
    ZORVA_FUSED_CALLS(ZORVA_CALL_OP)
    ZORVA_OP(FOP_CONSTRUCT_BARE, op_construct_bare(r))
    ZORVA_OP(FOP_STORE_NOP, op_store_nop(r))
    ZORVA_OP(FOP_STORE_PARAMS, op_store_params(r))
    ZORVA_OP(FOP_REMAINDER_PUSH_V, (op_remainder<true, SINK_PUSH>(r)))
    ZORVA_OP(FOP_REMAINDER_STORE_V, (op_remainder<true, SINK_STORE>(r)))
    ZORVA_OP(FOP_REMAINDER_PUSH_S, (op_remainder<false, SINK_PUSH>(r)))
    ZORVA_OP(FOP_REMAINDER_STORE_S, (op_remainder<false, SINK_STORE>(r)))
    ZORVA_OP(FOP_GET_FIELD_AT, op_get_field_at(r))
    ZORVA_OP(FOP_SET_FIELD_AT, op_set_field_at(r))
    ZORVA_OP(FOP_LOAD_GET_FIELD, op_load_get_field(r))
    ZORVA_OP(FOP_LOAD_SET_FIELD, op_load_set_field(r))
    ZORVA_OP(FOP_APPEND_STRING, op_append<false>(r))
    ZORVA_OP(FOP_APPEND_TEXT, op_append<true>(r))
    ZORVA_OP(FOP_LEN_VAR, op_len_var(r))
    ZORVA_OP(FOP_CONCAT_PUSH, op_concat<SINK_PUSH>(r))
    ZORVA_OP(FOP_CONCAT_STORE, op_concat<SINK_STORE>(r))
    ZORVA_OP(FOP_COUNT, op_skip(r))  // names no operation; never in the code
  }
#if !ZORVA_THREADED
next:
  if (!charge_steps(r)) goto alone;
  op = r.pc->op;
  goto dispatch;
#endif
  // A fused operation whose fast conditions do not hold runs its first
  // instruction alone.
plain:
  refund_steps(r);
alone:
  op = r.pc->plain;
#if ZORVA_THREADED
  goto *table[op];
#else
  goto dispatch;
#endif
#undef ZORVA_CALL_OP
#undef ZORVA_PAIR_OP
#undef ZORVA_FUSED_OP
#undef ZORVA_OP
#undef ZORVA_NEXT
#undef ZORVA_ENTRY
}

}  // namespace

bool run_vm(VM *vm) {
  const RunPlace outer = run_place_set(vm->run, RunPlace{machine_place, vm});
  const bool halted = run_loop(vm);
  run_place_set(vm->run, outer);
  return halted;
}
