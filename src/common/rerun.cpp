// The first attempt runs under a setjmp; schedule_matters() jumps back to it.
// Every frame between them holds only plain records and scalars, so the jump
// skips no destructor. The state is static: a jump leaves no local to trust.
#include "common/rerun.h"

#include <csetjmp>

#include "common/output.h"
#include "common/step_budget.h"

namespace {

std::jmp_buf g_restart;
bool g_armed = false;          // an attempt on the cheaper schedule is running
long long g_start = 0;         // out_position() when it started
long long g_printed = 0;       // what it had printed when it stopped
bool g_again = false;          // the last run made its second attempt

}  // namespace

void run_attempts(RunAttempt attempt, void *context) {
  g_again = false;
  g_start = out_position();
  if (g_start < 0) return attempt(context, true);
  if (setjmp(g_restart) == 0) {
    g_armed = true;
    attempt(context, false);
    g_armed = false;
    return;
  }
  g_again = true;
  out_drop(g_printed);
  budget_reset();
  attempt(context, true);
}

void schedule_matters() {
  if (!g_armed) return;
  g_armed = false;
  g_printed = out_position() - g_start;
  std::longjmp(g_restart, 1);
}

bool schedule_is_cheaper() { return g_armed; }

bool run_started_again() { return g_again; }

void rerun_forget() { g_armed = false; }
