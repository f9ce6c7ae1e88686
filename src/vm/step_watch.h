// The machine's steps, where steps are counted (ZORVA_STEP_BUDGET: the
// explorer and the fuzz build). An entry of the machine's form costs the
// plain instructions it runs (FusedInstruction::steps), so a budget ends a
// run at the same instruction of the listing fused or plain, on every
// schedule; when fewer steps are left than the entry runs, it costs one and
// its plain instruction runs alone. When the budget is spent, the loop's
// registers are written back to the record first, so the record is the
// machine's state before the instruction at ip; a watcher (RunHooks::vm_step)
// may then give more steps and the machine goes on, or the run ends as a spent
// budget ends it, and run_vm can go on from the record later. Where steps are
// not counted this is nothing at all. For vm.cpp alone, after operations.h.
#pragma once

#include "common/step_budget.h"
#include "vm/operations.h"

// The budget is spent before the instruction at `ip`, with `sp` values on the
// stack and the floor at `floor`: the record takes them, then the watcher
// decides, or the run ends. Returns only when the machine goes on.
[[gnu::cold, gnu::noinline]] void vm_budget_spent(VM *vm, int32_t ip, int32_t sp, int32_t floor);

// Charges the entry at pc: true when its operation may run, false when its
// plain instruction is to run alone (one step charged).
[[gnu::always_inline]] inline bool charge_steps(Regs &r) {
  if constexpr (kStepsCounted) {
    StepBudget &budget = r.vm->run->budget;
    const long steps = r.pc->steps;
    if (budget.left >= steps) [[likely]] {
      budget.left -= steps;
      return true;
    }
    if (--budget.left < 0) {
      vm_budget_spent(r.vm, static_cast<int32_t>(r.pc - r.code), slots_of(r.sp), slots_of(r.floor));
    }
    return false;
  } else {
    (void)r;
    return true;
  }
}

// A fused operation that fell back to its first plain instruction had been
// charged for all of its own: the rest is given back.
[[gnu::always_inline]] inline void refund_steps(Regs &r) {
  if constexpr (kStepsCounted) r.vm->run->budget.left += r.pc->steps - 1;
  (void)r;
}
