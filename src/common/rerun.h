// A run may be made on a cheaper collection schedule than the full one as long
// as nothing it prints can depend on where the arena's blocks lie. The first
// time something could (a handle about to be used as a number, an arena that
// cannot grow), the run starts again from its beginning on the full schedule,
// and the bytes the first attempt printed are dropped from the second's
// output: a program reads no input, so the second prints them again, byte for
// byte, before it goes on.
#pragma once

// One attempt of a run from its beginning, on the full schedule when `full`
// is true. The second attempt must start from fresh state: everything the
// first touched (the arena, the variables, the machine) is reset by it.
using RunAttempt = void (*)(void *context, bool full);

// Runs attempt(context, false); if that reaches schedule_matters(), runs
// attempt(context, true) with the step budget afresh and the first attempt's
// bytes dropped. When the output stream cannot tell how much was printed,
// the only attempt is on the full schedule.
void run_attempts(RunAttempt attempt, void *context);

// To be called where what is printed next could depend on the schedule. On
// the cheaper schedule, starts the run again (does not return); otherwise
// returns at once.
void schedule_matters();

// True while an attempt on the cheaper schedule runs.
bool schedule_is_cheaper();

// Whether the last run_attempts made its second attempt (for tests and the
// arena report).
bool run_started_again();

// The run is over (end_run): nothing may start it again.
void rerun_forget();
