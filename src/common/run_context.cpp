/*
 * Sets up a run's record before use and closes its output afterwards.
 */
#include "common/run_context.h"

#include <cstring>

#include "common/step_budget.h"

// Zeroing must come first; a zero stack_floor makes run_guarded() work it out.
bool run_context_open(RunContext *run, OutputSink sink, bool by_lines, RunMemory *memory) {
  std::memset(static_cast<void *>(run), 0, sizeof *run);
  run->memory = memory;
  run->budget.left = kDefaultStepBudget;
  return output_open(&run->out, sink, by_lines);
}

bool run_context_close(RunContext *run) { return output_close(&run->out); }
