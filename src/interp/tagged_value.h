// Values of a run that nothing it prints can tell apart from the records it
// would make: integers held in the value word itself (top bit set), strings as
// records in the arena. Only an attempt on the cheaper schedule (driver/scheduled_run.h)
// runs so: the first time a handle could show or the arena could run out, it
// starts again on the full schedule, with records for every value.
#pragma once
#include <cstdint>

#include "common/arith.h"
#include "common/run_exit.h"
#include "frontend/node.h"
#include "heap/allocator.h"
#include "interp/eval_ops.h"
#include "heap/value.h"

// A word with this bit is an integer, its low 32 bits the value; no handle
// comes near it.
constexpr Handle kTaggedInt = Handle{1} << 63;

// What a record the full schedule makes, and this run does not, would have
// requested (its header and payload).
constexpr uint64_t kUnmadeRecord = kBlockHeaderSize + kObjSize;

// The run's allocator, and the bytes requested by records it did not make:
// with the allocator's count, what the full schedule has requested at the
// same point, on which whether handles are small depends.
//
// The count is kept out of the integer operations: each statement (and each
// evaluation of a condition) adds, before it runs, the records its
// expression makes when every operation in it gives an integer
// (unmade_records), and the operations that give something else take back
// their share (tagged_binop_other, tagged_append, tagged_len, an operator
// outside the list). So the count is exact between statements; during one it
// is ahead by what the rest of the statement will make, and a handle judged
// then is judged on more bytes than the full schedule has requested: the run
// may start again a few records early, never late.
struct TaggedHeap {
  Allocator *allocator;
  uint64_t unmade;
};

// The integer records the full schedule makes in evaluating `node`, when
// every operation in it gives an integer: a literal, an operator's result,
// len's result; the parts of an if or a while, and a block's statements,
// count for themselves when they run.
int32_t unmade_records(const Node *node);

// True when a run may hold its values so: on the cheaper schedule, with no
// arena limit (a bounded arena runs out where the records the full schedule
// makes fill it).
bool tagged_values_allowed(const Allocator *allocator);

inline bool is_tagged_int(Handle value) { return (value & kTaggedInt) != 0; }
inline int32_t tagged_number(Handle value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// An integer's record that the statement running has counted already.
inline Handle tagged_int(int32_t value) { return kTaggedInt | static_cast<uint32_t>(value); }

// An operation that was counted as an integer's record and gave none.
inline void record_not_made(TaggedHeap *heap) { heap->unmade -= kUnmadeRecord; }

// `left op right` where not both are integers (and neither is 0): a
// concatenation for "+" with a string on the left; while every handle is
// small, an identity test for "==" and "!=" on two strings, and a string
// against the integer 0 under "==", "!=", "<" and ">"; anything else reads a
// handle as a number, and the run starts again.
Handle tagged_binop_other(ArithOp op, TaggedHeap *heap, Handle left, Handle right);

// `left op right` for two values already checked with need_value; `node` is
// the operator's, where a division by zero is located.
template <ArithOp kOp>
[[gnu::always_inline]] inline Handle tagged_binop(TaggedHeap *heap, Handle left, Handle right, const Node *node) {
  if ((left & right & kTaggedInt) == 0) [[unlikely]]
    return tagged_binop_other(kOp, heap, left, right);
  int32_t result = 0;
  if (!arith<kOp>(tagged_number(left), tagged_number(right), &result)) division_by_zero(heap->allocator->run, node);
  return tagged_int(result);
}

// `left + "text"`, the literal of `length` characters never made: a
// concatenation when `left` is a string, else a handle read as a number.
Handle tagged_append(TaggedHeap *heap, Handle left, const char *text, int32_t length);

// A string's condition number is its character handle, positive while every
// handle is small; 1 stands for it. Past that the run starts again.
int32_t tagged_string_condition(const TaggedHeap *heap);

inline int32_t tagged_condition(const TaggedHeap *heap, Handle value) {
  if (is_tagged_int(value)) [[likely]]
    return tagged_number(value);
  return tagged_string_condition(heap);
}

// len: a string's length as an integer, no value (0) for an integer.
inline Handle tagged_len(TaggedHeap *heap, Handle value) {
  if (is_tagged_int(value)) {
    record_not_made(heap);
    return 0;
  }
  return tagged_int(obj_string_length(heap->allocator, value));
}

// print and println of a value (0: none) as print_value writes its record.
void tagged_print(const TaggedHeap *heap, Handle value, bool line_end);
