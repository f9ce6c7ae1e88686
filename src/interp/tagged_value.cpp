// The slower cases of tagged values: strings under operators and conditions,
// and printing. Each gives what the same step gives on records, or starts the
// run again where that could depend on where blocks lie.
#include "interp/tagged_value.h"

#include <cstdio>
#include <cstdlib>

#include "common/run_exit.h"
#include "frontend/builtin.h"

namespace {

// Tagged values run only on the cheaper schedule, where schedule_matters()
// does not return.
[[noreturn]] void start_again(const TaggedHeap *heap) {
  schedule_matters(heap->allocator->run);
  std::abort();
}

bool handles_small(const TaggedHeap *heap) { return heap->allocator->requested + heap->unmade < kSmallHandles; }

}  // namespace

bool tagged_values_allowed(const Allocator *allocator) { return allocator->run->exit.cheaper && allocator->limit == 0; }

Handle tagged_binop_other(ArithOp op, TaggedHeap *heap, Handle left, Handle right) {
  Allocator *allocator = heap->allocator;
  if (op == ARITH_ADD && !is_tagged_int(left)) {
    record_not_made(heap);  // a string, which is made
    // An integer's record reads as a string of length 0.
    if (is_tagged_int(right)) return obj_new_string_append(allocator, left, "", 0);
    return obj_new_string_concat(allocator, left, right);
  }
  // Two strings in use have different character blocks here as on the full
  // schedule, so their handles compare alike while every handle is small; and
  // a string's handle, a positive number then, compares with 0 alike.
  const bool left_string = !is_tagged_int(left), right_string = !is_tagged_int(right);
  const bool identity = (op == ARITH_EQ || op == ARITH_NE) && left_string && right_string;
  const bool comparison = op == ARITH_EQ || op == ARITH_NE || op == ARITH_LT || op == ARITH_GT;
  const Handle other = left_string ? right : left;
  const bool against_zero = left_string != right_string && tagged_number(other) == 0;
  if (!(identity || (comparison && against_zero)) || !handles_small(heap)) start_again(heap);
  auto number = [allocator](Handle v) { return is_tagged_int(v) ? tagged_number(v) : obj_int_value(allocator, v); };
  int32_t result = 0;
  arith_apply(op, number(left), number(right), &result);
  return tagged_int(result);
}

Handle tagged_append(TaggedHeap *heap, Handle left, const char *text, int32_t length) {
  // The literal's record and character block, made before the concatenation:
  // the record is the one the statement counted for the operation, which
  // gives a string.
  heap->unmade += kBlockHeaderSize + static_cast<uint64_t>(length) + 1;
  if (is_tagged_int(left)) start_again(heap);  // an integer plus a string's handle
  return obj_new_string_append(heap->allocator, left, text, length);
}

int32_t unmade_records(const Node *node) {
  if (!node || static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return 0;
  switch (node->kind) {
    case NODE_INT_LIT: return 1;
    case NODE_BINOP: return 1 + unmade_records(node->left) + unmade_records(node->right);
    case NODE_ASSIGN: return unmade_records(node->value);
    case NODE_CALL: {
      // Only the first argument is evaluated; len's result is an integer.
      Builtin builtin;
      if (!find_builtin(node->name, IN_EVAL, &builtin) || node->arg_count < 1) return 0;
      if (builtin == BUILTIN_LEN) return node->arg_count == 1 ? 1 + unmade_records(node->args[0]) : 0;
      return unmade_records(node->args[0]);
    }
    default: return 0;
  }
}

int32_t tagged_string_condition(const TaggedHeap *heap) {
  if (!handles_small(heap)) start_again(heap);
  return 1;
}

void tagged_print(const TaggedHeap *heap, Handle value, bool line_end) {
  RunContext *run = heap->allocator->run;
  if (is_tagged_int(value)) {
    std::fprintf(run->out.stream, "%d", tagged_number(value));
  } else if (value != 0) {
    obj_print(run->out.stream, heap->allocator, value, "", "");
  }
  if (line_end) output_line_end(&run->out);
  stop_if_output_failed(run);
}
