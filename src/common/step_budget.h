// Programs that loop forever are ordinary input. Only the fuzz build gives a
// run a budget of steps (ZORVA_STEP_BUDGET); the interpreters spend one per
// loop turn or instruction (a heap dump one per 256 arena bytes), and a spent
// budget ends the run like a diagnostic.
// In every other build budget_step() costs nothing.
#pragma once

#ifdef ZORVA_STEP_BUDGET
void budget_step();
void budget_spend(long steps);  // for one step whose work grows with the data (a heap dump)
void budget_reset();
#else
inline void budget_step() {}
inline void budget_spend(long) {}
inline void budget_reset() {}
#endif
