// What each kind of node does to values, shared by the traced tree walk and
// the compiled tree, so that the two cannot differ in a result, an allocation
// or a diagnostic.
#pragma once
#include <cstdint>

#include "common/arith.h"
#include "common/bytes.h"
#include "common/run_exit.h"
#include "frontend/builtin.h"
#include "frontend/node.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"
#include "heap/value.h"
#include "heap/value_inline.h"
#include "interp/env.h"

// The place of a node that may be missing (a hand-made tree).
inline Span place_of(const Node *node) { return node ? node->span : kNoSpan; }

// Every use of a result reads its record, and the handle 0 names none. The
// diagnostic is located at `of`, the expression that gave no value.
[[noreturn, gnu::cold]] void no_value(RunContext *run, const Node *of);
inline Handle need_value(RunContext *run, Handle value, const Node *of) {
  if (value == 0) [[unlikely]]
    no_value(run, of);
  return value;
}

// A division by zero at `node`.
[[noreturn, gnu::cold]] void division_by_zero(RunContext *run, const Node *node);


// Bytes 8-11 of any record: an integer's value, the low half of a string's
// character handle.
inline int32_t number_of(const Allocator *allocator, Handle value) {
  return load_i32(allocator->base, value + kObjIntValue);
}

// An operator is about to read a record that is not an integer as a number,
// that is a handle (driver/scheduled_run.h). While every handle is small (its
// low 32 bits a positive number), two uses give the same answer on every
// schedule: two strings under == or != compare their character blocks'
// handles, and those of two records in use differ unless the records are one,
// so the answer is the records' identity; and a string against the integer 0
// under ==, !=, < or > compares a positive number with 0. Any other use of a
// handle can depend on where blocks lie.
void numbers_from_handles(ArithOp op, const Allocator *allocator, Handle left, Handle right);

// A condition's number (bytes 8-11). A string's is its character handle,
// positive while every handle is small, so the condition holds on every
// schedule; past that it can depend on where blocks lie.
inline int32_t condition_number(const Allocator *allocator, Handle value) {
  if (obj_kind(allocator, value) != OBJ_INT) [[unlikely]] {
    if (obj_kind(allocator, value) != OBJ_STRING || allocator->requested >= kSmallHandles) {
      schedule_matters(allocator->run);
    }
  }
  return number_of(allocator, value);
}

// The value of `left op right` for two values already checked with
// need_value: a concatenation when "+" has a string on its left, otherwise the
// integer operation over both numbers (common/arith.h) as a new record.
// `node` is the operator's node, where a division by zero is located; it is
// read on that path only. Memory that cannot be had names no place: keeping
// the node at work for it would cost every evaluation.
template <ArithOp kOp>
[[gnu::always_inline]] inline Handle binop_value(Allocator *allocator, Handle left, Handle right, const Node *node) {
  if (kOp == ARITH_ADD && obj_kind(allocator, left) == OBJ_STRING) return obj_new_string_concat(allocator, left, right);
  static_assert(OBJ_INT == 0, "two integers have kinds whose bits are all zero");
  if ((obj_kind(allocator, left) | obj_kind(allocator, right)) != OBJ_INT) [[unlikely]] {
    numbers_from_handles(kOp, allocator, left, right);
  }
  int32_t result = 0;
  if (!arith<kOp>(number_of(allocator, left), number_of(allocator, right), &result)) {
    division_by_zero(allocator->run, node);
  }
  return obj_new_int_inline(allocator, result);
}

// binop_value for an operator character known only at run time; 0 (no value)
// for a character the parser never stores.
Handle binop_value_of(char op, Allocator *allocator, Handle left, Handle right, const Node *node);

// The call's built-in among those eval mode has (frontend/builtin.h); any
// other name ends the run with "ERROR: funcion '%s' no definida", located at
// the call.
Builtin builtin_of(RunContext *run, const Node *call);
// The same diagnostic, for a built-in eval mode has no body for.
[[noreturn]] void not_eval_builtin(RunContext *run, const Node *call);

// print and println write their argument's value; println ends the line.
// A write that failed ends the run.
void print_value(Allocator *allocator, Handle value, bool line_end);

// len of a value: its length as a new integer for a string, else 0 (no value).
inline Handle len_value(Allocator *allocator, Handle value) {
  if (obj_kind(allocator, value) != OBJ_STRING) return 0;
  return obj_new_int_inline(allocator, obj_string_length(allocator, value));
}

// How a collection sweeps: the walk over every block (the reference), or from
// the list of records marked (heap/listed_sweep.h), to the same effect.
enum class Sweep { kWalk, kListed };

// A collection with the variables as the roots, then the schedule told.
void collect_now(Env *env, Allocator *allocator, CollectionSchedule *schedule, Sweep sweep);

// The collection at a block's start, when the schedule says it is due; none
// without a schedule.
inline void collect_at_block(Env *env, Allocator *allocator, CollectionSchedule *schedule, Sweep sweep) {
  if (schedule && collection_due(*schedule, allocator)) collect_now(env, allocator, schedule, sweep);
}

// A variable's slot; a missing name ends the run as env_get does, located at
// the variable.
int32_t var_slot(RunContext *run, const Env *env, const Node *var);

// The kinds eval mode skips without evaluating anything, and NODE_KIND_COUNT,
// which names no node: case labels for a switch over a node's kind.
#define ZORVA_EVAL_SKIPPED_KINDS \
  case NODE_NOOP:                \
  case NODE_FN_DEF:              \
  case NODE_RETURN:              \
  case NODE_CLASS_DEF:           \
  case NODE_DOT_ACCESS:          \
  case NODE_DOT_ASSIGN:          \
  case NODE_METHOD_CALL:         \
  case NODE_KIND_COUNT

// Calls `visit` on every child that evaluating `node` can reach, in the order
// of evaluation: an assignment's value, both operands, a condition and its
// body, a block's statements, a call's arguments. A missing node and a kind
// outside the list have none.
template <typename Visit>
void for_each_child(Node *node, Visit &&visit) {
  if (!node || static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return;
  switch (node->kind) {
    case NODE_ASSIGN:
      visit(node->value);
      break;
    case NODE_BINOP:
      visit(node->left);
      visit(node->right);
      break;
    case NODE_IF:
    case NODE_WHILE:
      visit(node->cond);
      visit(node->body);
      break;
    case NODE_BLOCK:
      for (int32_t i = 0; i < node->statement_count; i++) visit(node->statements[i]);
      break;
    case NODE_CALL:
      for (int32_t i = 0; i < node->arg_count; i++) visit(node->args[i]);
      break;
    case NODE_INT_LIT:
    case NODE_STRING_LIT:
    case NODE_VAR:
    ZORVA_EVAL_SKIPPED_KINDS:
      break;
  }
}
