// The machine's steps, where steps are counted (ZORVA_STEP_BUDGET: the
// explorer and the fuzz build): the dispatch loop spends one before each
// operation it dispatches. When the budget is spent, the loop's registers are
// written back to the record first, so the record is the machine's state
// before the instruction at ip; a watcher (RunHooks::vm_step) may then give
// more steps and the machine goes on, or the run ends as a spent budget ends
// it, and run_vm can go on from the record later. Where the machine's form of
// the chunk has no fused operation (the reference form, VM::plain, or one
// built without fusion), an operation is one instruction of the listing.
// Where steps are not counted this is nothing at all. For vm.cpp alone, after
// operations.h.
#pragma once

#include "common/step_budget.h"
#include "vm/operations.h"

// The budget is spent before the instruction at `ip`, with `sp` values on the
// stack: the record takes them, then the watcher decides, or the run ends.
// Returns only when the machine goes on.
[[gnu::cold, gnu::noinline]] void vm_budget_spent(VM *vm, int32_t ip, int32_t sp);

[[gnu::always_inline]] inline void charge_step(Regs &r) {
  if constexpr (kStepsCounted) {
    if (--r.vm->run->budget.left < 0) [[unlikely]] vm_budget_spent(r.vm, static_cast<int32_t>(r.pc - r.code), r.sp);
  } else {
    (void)r;
  }
}
