// The explorer's vm stepper: `zorva vm` on the page's source, on the full
// collection schedule (the one zorva vm takes when a run can look at the
// heap), its machine's own form of the chunk made without fused operations,
// so that each operation the loop dispatches, and so each step, is one
// instruction of the listing. The step hook (RunHooks::vm_step) stops it
// before any instruction the page asks for, and run_vm goes on from there.
// Two runs of the program go together, one a step behind the other, so the
// page sees the machine before the last instruction as well as after it. A
// run cannot go back: for an earlier step a run is made again from the
// start, since runs are deterministic.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bytecode/chunk.h"
#include "driver/run.h"
#include "dump_list.h"

enum StepperStatus : int32_t {
  STEPPER_RUNNING,     // stopped before the instruction at ip
  STEPPER_HALTED,      // the program ended at its HALT
  STEPPER_FAILED,      // a run-time error stopped the machine (its line is in the output)
  STEPPER_BUDGET,      // the page's step budget is spent
  STEPPER_CUT,         // the output passed the page's cap
  STEPPER_NOT_LOADED,  // the front end or the compiler stopped the run: there is no machine
};

// What a run of the stepper printed, its front end and listing included.
struct StepperOutput {
  unsigned char *bytes;
  size_t size;
  size_t room;
  bool cut;
};

struct Stepper;

// What stops a run before the next instruction, once it has run one.
enum StopKind : int32_t {
  STOP_COUNT,  // nothing but the step asked for
  STOP_OVER,   // back at the depth of calls it started at, or shallower
  STOP_LINE,   // at an instruction of the line, coming from another line
  STOP_BREAK,  // at an instruction with a breakpoint
};

struct SteppedRun {
  Stepper *owner;
  Run *run;
  VM *vm;      // null until the machine is made
  long steps;  // instructions run
  // Instructions the budget was given since it was last set: with what is
  // left of it, they say how many have run (the step hook).
  long pending;
  long target;  // the run stops before it passes this many steps
  StepperStatus status;
  int32_t last_ip;       // the instruction run last, -1 before the first
  int32_t run_offset;    // where the machine's output begins in `output`, -1 before
  int32_t listing_offset;  // where the listing begins
  StepperOutput output;
  DumpList dumps;  // the heap dumps in `output`
};

struct Stepper {
  const char *source;
  long budget;  // the page's step budget: no run passes it
  SteppedRun runs[2];
  int32_t ahead;  // the run at the step shown; the other is a step behind it, or at 0
  StopKind stop;
  int32_t depth;  // STOP_OVER: the frames there were when the run started
  int32_t line;   // STOP_LINE
  unsigned char breakpoints[kMaxInstructions];
};

// Makes both runs of `source` (borrowed) at step 0. Returns the front end's
// and compiler's status: 0 when there is a machine to step.
int32_t stepper_load(Stepper *s, const char *source, long budget);
void stepper_release(Stepper *s);

// The run at the step shown, and the one a step behind it (nullptr at step 0
// or without a machine).
SteppedRun *stepper_shown(Stepper *s);
SteppedRun *stepper_behind(Stepper *s);

// Each moves the shown run and returns its status: to step `step` (fewer when
// the machine stops first); one instruction, or a whole call when the next
// instruction is a call; to the next instruction of source line `line` that
// comes after another line's; to the next breakpoint. Each stops at the
// machine's end and at the budget.
StepperStatus stepper_goto(Stepper *s, long step);
StepperStatus stepper_over(Stepper *s);
StepperStatus stepper_to_line(Stepper *s, int32_t line);
StepperStatus stepper_to_breakpoint(Stepper *s);
