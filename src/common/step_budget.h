// Programs that loop forever are ordinary input. Only the fuzz build and the
// explorer give a run a budget of steps (ZORVA_STEP_BUDGET, the default a new
// run starts with); the interpreters spend one per loop turn or instruction
// (a heap dump one per 256 arena bytes), and a spent budget ends the run like
// a diagnostic, with status 0. In every other build the budget costs nothing.
#pragma once

#include "common/run_context.h"
#include "common/run_exit.h"

// A build that counts steps and one that does not give these functions other
// bodies: each kind has its own names (the inline namespace), so a program
// that links code of both kinds (a test of the counting machine) has one body
// of each.
#ifdef ZORVA_STEP_BUDGET
inline namespace counted_steps {
constexpr long kDefaultStepBudget = ZORVA_STEP_BUDGET;
constexpr bool kStepsCounted = true;
#else
inline namespace uncounted_steps {
constexpr long kDefaultStepBudget = 0;
constexpr bool kStepsCounted = false;
#endif

// For one step whose work grows with the data (a heap dump).
inline void budget_spend(RunContext *run, long steps) {
  if constexpr (kStepsCounted) {
    run->budget.left -= steps;
    if (run->budget.left < 0) [[unlikely]] {
      run->exit.budget_spent = true;
      run_end(run, 0);
    }
  } else {
    (void)run;
    (void)steps;
  }
}

inline void budget_step(RunContext *run) { budget_spend(run, 1); }

// A heap dump of an arena of `capacity` bytes: one step per 256 bytes, but
// none in a machine run watched instruction by instruction (RunHooks::vm_step).
inline void budget_spend_on_dump(RunContext *run, uint64_t capacity) {
  if constexpr (kStepsCounted) {
    if (run->hooks.vm_step) return;
    budget_spend(run, static_cast<long>(capacity / 256));
  } else {
    (void)run;
    (void)capacity;
  }
}

}  // namespace counted_steps / uncounted_steps
