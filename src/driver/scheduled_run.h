// The runs of eval and vm mode on a collection schedule. On the schedule
// driven by allocation a run is a first attempt that may be cut short: the
// first time it could show a handle or run out of memory (schedule_matters,
// common/run_exit.h), it leaves, and a second attempt starts from its
// beginning on the full schedule, with fresh records and a new arena, and
// with the bytes the first attempt printed dropped from its output, so that
// the run prints exactly what the full schedule prints. Whatever was already
// written stays written; a diagnostic of the second attempt is always written
// whole after it (output_end_drop).
#pragma once

#include "driver/run.h"
#include "heap/collection_schedule.h"

// One attempt from the run's start, on the full schedule when `full`.
using RunAttempt = void (*)(Run *run, bool full, void *arg);

// Runs attempt(run, false, arg) with schedule_matters() armed when
// `cheaper_first`; if that reaches schedule_matters(), runs attempt(run,
// true, arg) from a fresh attempt (attempt_begin) with the budget the first
// started with and the first attempt's bytes dropped. Without
// `cheaper_first`, the only attempt is on the full schedule. Sets
// Run::started_again.
void run_attempts(Run *run, RunAttempt attempt, void *arg, bool cheaper_first);

// The untraced evaluation of the run's tree from a cleared variable table: on
// the full schedule when `first` is null, else first on `first`.
void run_eval_scheduled(Run *run, const CollectionSchedule *first);

// The machine over the run's chunk from a zero-filled state, as
// run_eval_scheduled chooses its schedule; a chunk that shows the heap
// (debugHeap) runs on the full schedule from the start. True when the
// program ended at its HALT, false after a run-time error, whose line has been
// printed. `plain` runs the machine's reference form (VM::plain).
bool run_vm_scheduled(Run *run, const CollectionSchedule *first, bool plain = false);
