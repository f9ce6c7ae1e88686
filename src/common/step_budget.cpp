/*
 * Counts a run's steps down and ends the run once the count falls below zero.
 */
#include "common/step_budget.h"

#ifdef ZORVA_STEP_BUDGET
#include "common/fatal.h"

static long g_steps_left = ZORVA_STEP_BUDGET;

void budget_step() { budget_spend(1); }

void budget_spend(long steps) {
  g_steps_left -= steps;
  // With a budget of 3, three steps pass and the fourth, at -1, ends the run.
  if (g_steps_left < 0) end_run(0);
}

void budget_reset() { g_steps_left = ZORVA_STEP_BUDGET; }

void budget_set(long steps) { g_steps_left = steps; }

bool budget_spent() { return g_steps_left < 0; }
#endif
