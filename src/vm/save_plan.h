// What a call saves of its caller's variables, and so what its return
// restores: the slots its callee may write (vm/write_sets.h), no others. A
// slot the callee cannot write holds the caller's value when the callee
// returns whatever is saved, so saving only the written ones behaves exactly
// as saving the whole table does.
//
// A plan's form is chosen once, when the code is built: a few slots are
// copied one by one (the fused calls and returns unroll them, with the slots
// packed in their entry), a dense run of slots as one block, any other set
// slot by slot from the list. The machine's reference form saves the whole
// table as one block.
#pragma once
#include <cstdint>
#include <cstring>

#include "vm/vm_state.h"

enum SaveForm : int32_t {
  SAVE_SLOTS,  // at most kUnrolledSlots slots, in `slots`
  SAVE_SPAN,   // the slots first .. first + count - 1, copied in blocks
  SAVE_LIST,   // the `count` slots in `slots`
};

// The most slots a fused call or return copies one by one.
constexpr int32_t kUnrolledSlots = 4;
// Slots are copied as a span in blocks of this many.
constexpr int32_t kSpanBlock = 4;
static_assert(kMaxVars % kSpanBlock == 0, "whole blocks fit in the table");

struct SavePlan {
  SaveForm form;
  // The frame entries the plan fills: one per slot, or the span's length in
  // whole blocks.
  int32_t count;
  int32_t first;    // SAVE_SPAN: the first slot
  uint32_t packed;  // SAVE_SLOTS: slot i in byte i (slots are below 256)
  uint8_t slots[kMaxVars];
};
static_assert(kMaxVars <= 256, "a slot fits in one byte of a packed plan");

inline int32_t packed_slot(uint32_t packed, int32_t i) { return static_cast<int32_t>((packed >> (8 * i)) & 0xffu); }

// The caller's entries, into a frame's saved block (`saved`), and back. The
// form is the plan's; the fused calls and returns that know it when the code
// is built use save_slots and restore_slots with the slots packed in their
// entry instead.
inline void save_by_plan(Value *saved, const Value *vars, const SavePlan &plan) {
  switch (plan.form) {
    case SAVE_SPAN:
      for (int32_t i = 0; i < plan.count; i += kSpanBlock) {
        for (int32_t j = 0; j < kSpanBlock; j++) copy_value(saved + i + j, vars + plan.first + i + j);
      }
      return;
    case SAVE_SLOTS:
    case SAVE_LIST:
      for (int32_t i = 0; i < plan.count; i++) copy_value(saved + i, vars + plan.slots[i]);
      return;
  }
}

inline void restore_by_plan(Value *vars, const Value *saved, const SavePlan &plan) {
  switch (plan.form) {
    case SAVE_SPAN:
      for (int32_t i = 0; i < plan.count; i += kSpanBlock) {
        for (int32_t j = 0; j < kSpanBlock; j++) copy_value(vars + plan.first + i + j, saved + i + j);
      }
      return;
    case SAVE_SLOTS:
    case SAVE_LIST:
      for (int32_t i = 0; i < plan.count; i++) copy_value(vars + plan.slots[i], saved + i);
      return;
  }
}

// The slot of saved entry `i`.
inline int32_t saved_slot(const SavePlan &plan, int32_t i) {
  return plan.form == SAVE_SPAN ? plan.first + i : plan.slots[i];
}

// N slots packed in one word, copied one by one: N is fixed when the code is
// built (1 to kUnrolledSlots), so these compile to N moves each way.
template <int32_t N>
[[gnu::always_inline]] inline void save_slots(Value *saved, const Value *vars, uint32_t packed) {
  static_assert(N >= 1 && N <= kUnrolledSlots, "a few slots");
  for (int32_t i = 0; i < N; i++) copy_value(saved + i, vars + packed_slot(packed, i));
}

template <int32_t N>
[[gnu::always_inline]] inline void restore_slots(Value *vars, const Value *saved, uint32_t packed) {
  static_assert(N >= 1 && N <= kUnrolledSlots, "a few slots");
  for (int32_t i = 0; i < N; i++) copy_value(vars + packed_slot(packed, i), saved + i);
}
