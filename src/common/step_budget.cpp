#include "common/step_budget.h"

#ifdef ZORVA_STEP_BUDGET
#include "common/fatal.h"

static long g_steps_left = ZORVA_STEP_BUDGET;

void budget_step() {
  if (--g_steps_left < 0) end_run(0);
}

void budget_reset() { g_steps_left = ZORVA_STEP_BUDGET; }
#endif
