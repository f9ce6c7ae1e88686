// Programs that loop forever are ordinary input. Only the fuzz build gives a
// run a budget of steps (ZORVA_STEP_BUDGET); the interpreters spend one per
// loop turn or instruction, and a spent budget ends the run like a diagnostic.
// In every other build budget_step() costs nothing.
#pragma once

#ifdef ZORVA_STEP_BUDGET
void budget_step();
void budget_reset();
#else
inline void budget_step() {}
inline void budget_reset() {}
#endif
