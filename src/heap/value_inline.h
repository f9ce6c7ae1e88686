// In-line forms of the commonest value constructors, for the heap's own code
// and for the evaluator, which makes a record for every literal and every
// result: not part of the values' interface (value.h). Each does exactly what
// its namesake there does.
#pragma once
#include <cstdint>

#include "common/bytes.h"
#include "heap/allocator.h"
#include "heap/allocator_inline.h"
#include "heap/value.h"

// A record's block: ZORVA_malloc(allocator, kObjSize), the commonest case in
// line. On an arena whose references are counted the record joins the
// zero-count table (heap/ref_counts.h).
[[gnu::always_inline]] inline Handle obj_record_block(Allocator *allocator, bool instance = false) {
  Handle h = malloc_take_in_line(allocator, kObjSize);
  if (h == 0) h = ZORVA_malloc(allocator, kObjSize);
  if (allocator->counts) [[unlikely]]
    rc_made(allocator->counts, h, instance);
  return h;
}

// obj_new_int. The kind word is left as the zero-filled block gives it.
[[gnu::always_inline]] inline Handle obj_new_int_inline(Allocator *allocator, int32_t value) {
  static_assert(OBJ_INT == 0, "an integer's kind word is the block's zero");
  Handle h = obj_record_block(allocator);
  store_i32(allocator->base, h + kObjIntValue, value);
  return h;
}
