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

bool run_vm(VM *vm) {
  if (vm->plain) vm->schedule = kFullSchedule;
  resolve_calls(vm);
  const Chunk *chunk = vm->chunk;
  if (vm->code == nullptr) {
    vm->code = run_new_array<FusedInstruction>(vm->run, static_cast<size_t>(chunk->count > 0 ? chunk->count : 1));
    build_fused_code(chunk, vm->code, vm->plain == 0);
  }
  Regs r{vm, vm->code, vm->code + vm->ip, vm->sp, vm->stack_floor, false};
  r.idle = !vm->plain && arena_nothing_in_use(vm->allocator);

#if ZORVA_THREADED
#define ZORVA_ENTRY(name) \
  case name:              \
  op_##name
#define ZORVA_NEXT                \
  do {                            \
    charge_step(r);               \
    goto *targets[r.pc->op];      \
  } while (0)
#define ZORVA_TARGET(name) &&op_##name,
#define ZORVA_PLAIN_TARGET(number, name, ...) ZORVA_TARGET(F##name)
#define ZORVA_FUSED_TARGET(arith, sink, shape) ZORVA_TARGET(FOP_##arith##_##sink##_##shape)
#define ZORVA_CONTROL_TARGET(name) ZORVA_TARGET(FOP_##name)
  static void *const targets[] = {ZORVA_OPCODES(ZORVA_PLAIN_TARGET) ZORVA_TARGET(FOP_SKIP)
                                      ZORVA_FUSED_OPS(ZORVA_FUSED_TARGET) ZORVA_FUSED_CONTROL(ZORVA_CONTROL_TARGET)
                                          ZORVA_TARGET(FOP_COUNT)};
#undef ZORVA_CONTROL_TARGET
#undef ZORVA_FUSED_TARGET
#undef ZORVA_PLAIN_TARGET
#undef ZORVA_TARGET
  static_assert(sizeof targets / sizeof targets[0] == FOP_COUNT + 1, "one handler per operation");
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
  ZORVA_OP(FOP_##arith##_##sink##_##shape, (op_fused<ARITH_##arith, SINK_##sink, SHAPE_##shape>(r)))

  charge_step(r);
  FusedOp op = r.pc->op;
#if !ZORVA_THREADED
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
    ZORVA_OP(FOP_CALL_FUNCTION, op_call_function(r))
    ZORVA_OP(FOP_LOAD_RETURN, op_load_return(r))
    ZORVA_OP(FOP_ADD_RETURN, op_add_return(r))
    ZORVA_OP(FOP_STORE_NOP, op_store_nop(r))
    ZORVA_OP(FOP_LOAD_GET_FIELD, op_load_get_field(r))
    ZORVA_OP(FOP_LOAD_SET_FIELD, op_load_set_field(r))
    ZORVA_OP(FOP_APPEND_STRING, op_append_string(r))
    ZORVA_OP(FOP_LEN_VAR, op_len_var(r))
    ZORVA_OP(FOP_CONCAT_PUSH, op_concat<SINK_PUSH>(r))
    ZORVA_OP(FOP_CONCAT_STORE, op_concat<SINK_STORE>(r))
    ZORVA_OP(FOP_COUNT, op_skip(r))  // names no operation; never in the code
  }
#if !ZORVA_THREADED
next:
  charge_step(r);
  op = r.pc->op;
  goto dispatch;
#endif
  // A fused operation whose fast conditions do not hold runs its first
  // instruction alone.
plain:
  op = r.pc->plain;
#if ZORVA_THREADED
  goto *targets[op];
#else
  goto dispatch;
#endif
#undef ZORVA_FUSED_OP
#undef ZORVA_OP
#undef ZORVA_NEXT
#undef ZORVA_ENTRY
}
