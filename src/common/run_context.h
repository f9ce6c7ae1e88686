// One run's state, reachable from one record: what it prints and where it
// goes, the memory of its records, its step budget, the way out of it and the
// hooks of a caller that watches it. Every layer reaches its run through the
// RunContext it is given (or that its record names: Allocator::run, VM::run);
// nothing of a run lives anywhere else, so two runs, in one thread or in two,
// share nothing. The records of the layers above (the front end's cursor, the
// arena, the variable table or the machine) are owned by the driver's Run,
// which holds this context (driver/run.h).
//
// The record and its making; the operations on its parts are in output.h,
// run_exit.h, run_memory.h and step_budget.h.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "common/diagnostic.h"
#include "common/output.h"
#include "common/span.h"

// The stages of a run, in order, for a caller that shows each stage's output
// apart: the front end (tokens, "=== INFO ===", the tree), then the mode's own
// output, and in vm mode the run of the machine after the listing.
enum RunStage : int32_t { STAGE_FRONT_END, STAGE_MODE, STAGE_RUN, STAGE_COUNT };

// How the body of a run_guarded() call ended (run_exit.h).
enum RunEnding : int32_t {
  RUN_RETURNED,  // the body returned
  RUN_ENDED,     // run_end() or run_fail(): RunExit::status says how
  RUN_RESTART,   // schedule_matters() on a cheaper schedule: the driver starts again
};

// The longest diagnostic kept in RunExit::diagnostic (a longer one is printed
// whole and kept cut).
constexpr size_t kDiagnosticMax = 512;

struct RunExit {
  std::jmp_buf *landing;  // the innermost run_guarded(), nullptr outside any
  int status;             // the status run_end() was given
  // True while the run is on a collection schedule cheaper than the full one:
  // schedule_matters() then restarts it (the driver's policy, driver/run.h).
  bool cheaper;
  bool budget_spent;                  // the step budget ended the run
  char diagnostic[kDiagnosticMax];    // the last diagnostic line, without its line end; "" for none
  Span place;                         // where in the source it points; line 0 for nowhere
};

// A run's records, released together when the run's owner releases them.
struct RunBlock;
struct RunMemory {
  RunBlock *newest;
};

// Steps a run may still take: only the fuzz build and the explorer count them
// (ZORVA_STEP_BUDGET, step_budget.h).
struct StepBudget {
  long left;
};

struct VM;  // vm/vm_state.h

// Calls to a caller that shows a run as it goes (the explorer); a null
// function is not called. `user` is passed to each.
struct RunHooks {
  void *user;
  void (*stage)(void *user, RunStage stage);  // as each stage begins, before it prints
  // A traced step is about to be shown; `span` is its node's place.
  void (*trace_step)(void *user, int32_t step, Span span);
  // A collection has just ended, leaving the arena of `capacity` bytes at `base`.
  void (*collected)(void *user, const unsigned char *base, uint64_t capacity);
  // A heap dump of the arena of `capacity` bytes has just been printed: its
  // rows are the bytes from output position `from` up to `to`
  // (output_position), so a caller can tell them from program output that
  // looks like them.
  void (*dumped)(void *user, long long from, long long to, uint64_t capacity);
  // Only where steps are counted (step_budget.h): the machine has spent the
  // budget before the instruction at vm->ip, and its record is up to date.
  // True when the hook has given the budget more steps, and the machine goes
  // on with that instruction; false ends the run as a spent budget does, its
  // records left as they are (run_vm goes on from them when called again).
  // While it is set a heap dump costs no step, so the steps are the chunk's
  // instructions.
  bool (*vm_step)(void *user, const VM *vm);
};

// Where the run is in its source, for a diagnostic whose layer does not name
// the place itself (memory that cannot be had): the layer at work sets it to
// a function that reads its own cursor (the lexer's position, the parser's
// token, the node being compiled, the machine's instruction, the node whose
// string is being made) and puts back what it found when it is done. A null
// function knows no place.
struct RunPlace {
  bool (*find)(const void *user, Span *span);
  const void *user;
};

struct RunContext {
  Output out;
  // The lowest stack address a run's recursion may reach, the diagnostic's
  // own reserve above the thread's stack end (run_guarded sets it); 0 for
  // unknown.
  uintptr_t stack_floor;
  RunMemory *memory;  // where run_alloc() takes from: the owner points it at one of its pools
  StepBudget budget;
  RunExit exit;
  RunHooks hooks;
  RunDiagnostics diagnostics;  // the located form of every diagnostic (common/diagnostic.h)
  RunPlace place;
};

// A context printing to `sink` (buffered by lines when `by_lines`), taking
// its records from `memory`, with the default step budget, no hooks and no
// sink for the located form of its diagnostics.
// False when its output stream could not be made (nothing to release then).
bool run_context_open(RunContext *run, OutputSink sink, bool by_lines, RunMemory *memory);
// Writes what is left; false when any write of the run failed. The pools are
// the owner's to release.
bool run_context_close(RunContext *run);
