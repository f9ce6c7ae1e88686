// The parts of evaluation that are not on a hot path: operators chosen at run
// time, built-in names, printing, the block-start collection, and what an
// operator on a handle means for the schedule.
#include "interp/eval_ops.h"

#include <cstdio>

#include "heap/collector.h"
#include "heap/listed_sweep.h"
#include "interp/tagged_value.h"

void no_value(RunContext *run, const Node *of) {
  run_fail_at(run, DiagnosticPlace{place_of(of), nullptr, kNoSpan}, "ERROR: la expresion no produce un valor\n");
}

void division_by_zero(RunContext *run, const Node *node) {
  run_fail_at(run, DiagnosticPlace{place_of(node), nullptr, kNoSpan}, "ERROR: division por cero\n");
}

// Turns the run-time operator into the template argument of binop_value, so both routes share one
// body. An operator character that arith_of_operator rejects gives 0, which ends the run only if a
// caller then passes it to need_value, as an assignment does.
Handle binop_value_of(char op, Allocator *allocator, Handle left, Handle right, const Node *node) {
  ArithOp arith;
  if (!arith_of_operator(op, &arith)) return 0;
  switch (arith) {
#define ZORVA_EVAL_CASE(name, character) \
  case name:                             \
    return binop_value<name>(allocator, left, right, node);
    ZORVA_ARITH_OPS(ZORVA_EVAL_CASE)
#undef ZORVA_EVAL_CASE
    case ARITH_COUNT: break;
  }
  return 0;
}

Builtin builtin_of(RunContext *run, const Node *call) {
  Builtin builtin;
  if (!find_builtin(call->name, IN_EVAL, &builtin)) {
    run_fail_at(run, DiagnosticPlace{call->span, nullptr, kNoSpan}, "ERROR: funcion '%s' no definida\n", call->name);
  }
  return builtin;
}

void not_eval_builtin(RunContext *run, const Node *call) {
  run_fail(run, "ERROR: funcion '%s' no definida\n", call->name);
}

void print_value(Allocator *allocator, Handle value, bool line_end) {
  RunContext *run = allocator->run;
  // A call without arguments arrives here as 0: print then writes nothing and println only the
  // line end.
  if (value != 0) obj_print(run->out.stream, allocator, value, "", "");
  if (line_end) output_line_end(&run->out);
  stop_if_output_failed(run);
}

void numbers_from_handles(ArithOp op, const Allocator *allocator, Handle left, Handle right) {
  const bool left_string = obj_kind(allocator, left) == OBJ_STRING;
  const bool right_string = obj_kind(allocator, right) == OBJ_STRING;
  // Example: a string < 0 sets comparison and against_zero, so the schedule is not told; a string
  // < 5, or one string < another, leaves both exemptions false and reaches schedule_matters.
  const bool comparison = op == ARITH_EQ || op == ARITH_NE || op == ARITH_LT || op == ARITH_GT;
  const Handle other = left_string ? right : left;
  const bool against_zero = left_string != right_string && obj_kind(allocator, other) == OBJ_INT &&
                            obj_int_value(allocator, other) == 0;
  const bool identity = (op == ARITH_EQ || op == ARITH_NE) && left_string && right_string;
  // Once requested reaches kSmallHandles neither exemption counts, since a handle's low 32 bits
  // may no longer be a positive number.
  if (!(identity || (comparison && against_zero)) || allocator->requested >= kSmallHandles) {
    schedule_matters(allocator->run);
  }
}

namespace {

void collect(Env *env, Allocator *allocator, CollectionSchedule *schedule, Sweep sweep) {
  // Each slot adds at most one entry and env->count never passes kEnvCapacity, so the list cannot
  // overflow.
  Handle listed[kEnvCapacity];
  int32_t count = 0;
  for (int32_t i = 0; i < env->count; i++) {
    Handle value = env->slots[i].value;
    if (is_tagged_int(value)) continue;  // an integer held in the word owns no block
    if (gc_mark(allocator, value)) listed[count++] = value;
  }
  // Sweeping must wait until every slot has been marked, or a record still held by a later
  // variable would be taken for garbage.
  uint64_t kept = sweep == Sweep::kListed ? gc_sweep_listed(allocator, listed, count) : gc_sweep(allocator);
  collection_done(schedule, allocator, kept);
}

}  // namespace

// A handle held only in a caller's local is no root, so call this only where variables hold every
// live value. The hook sees the arena after the sweep.
void collect_now(Env *env, Allocator *allocator, CollectionSchedule *schedule, Sweep sweep) {
  collect(env, allocator, schedule, sweep);
  const RunHooks &hooks = allocator->run->hooks;
  if (hooks.collected) hooks.collected(hooks.user, allocator->base, allocator->capacity);
}

// The index may be kept across later assignments, because slots are only appended.
int32_t var_slot(RunContext *run, const Env *env, const Node *var) {
  int32_t slot = env_find(env, var->name);
  if (slot < 0) env_undefined(run, var->name, var->span);
  return slot;
}
