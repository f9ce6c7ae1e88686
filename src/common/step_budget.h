// Programs that loop forever are ordinary input. Only the fuzz build and the
// explorer give a run a budget of steps (ZORVA_STEP_BUDGET, the default that
// budget_reset() restores); the interpreters spend one per loop turn or
// instruction (a heap dump one per 256 arena bytes), and a spent budget ends
// the run like a diagnostic, with status 0.
// In every other build budget_step() costs nothing.
#pragma once

#ifdef ZORVA_STEP_BUDGET
void budget_step();
void budget_spend(long steps);  // for one step whose work grows with the data (a heap dump)
void budget_reset();
void budget_set(long steps);  // the next run's budget, chosen at run time (the explorer's page)
bool budget_spent();          // the budget ended the run
#else
inline void budget_step() {}
inline void budget_spend(long) {}
inline void budget_reset() {}
#endif
