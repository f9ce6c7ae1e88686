// The one way out of a run before its end: a diagnostic (run_fail), an ending
// chosen by a layer (run_end: a spent budget, a run-time error of the machine),
// or a restart on the full collection schedule (schedule_matters). Each leaves
// through the landing of the innermost run_guarded() with std::longjmp, and
// run_guarded() returns how the body ended; only a program's main turns that
// into an exit status.
//
// The rule for every frame between run_guarded() and a call that can end the
// run (the three above and everything that calls them, which is nearly
// everything below the driver): it owns nothing that a longjmp would leak or
// break. It holds plain records, scalars and pointers only: no object with a
// destructor, no lock, no open file; memory it takes comes from the run's
// memory (run_memory.h) or belongs to a record whose owner, above the landing,
// releases it. The lexer, the parser, both compilers, the evaluator and the
// machine are written so.
#pragma once
#include <cstdint>
#include <cstdarg>

#include "common/run_context.h"

// Runs body(arg) with a landing for the run's exits; the landings nest (an
// inner one is the target while its body runs). The place of the work in
// progress is what it was before, however the body ended.
RunEnding run_guarded(RunContext *run, void (*body)(void *arg), void *arg);

// Ends the run with `status` (0 for a spent budget). Does not return.
[[noreturn]] void run_end(RunContext *run, int status);

// Prints one diagnostic line (the format ends with its line end), keeps it as
// the run's diagnostic and ends the run with status 1. A diagnostic is never
// dropped (output_end_drop, output.h). What was printed is then written, and
// the same words in their located form go to the run's diagnostics sink
// (common/diagnostic.h), at the place `place` names; run_fail() takes the
// place the layer at work knows (RunContext::place), or none.
[[noreturn]] void run_fail_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void run_fail(RunContext *run, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void run_vfail_at(RunContext *run, const DiagnosticPlace &place, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The same line kept, printed and located, but the caller goes on (to stop the
// machine, which ends the run itself once it returns).
void run_report_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void run_report(RunContext *run, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A warning: only its located form, on the diagnostics sink. Nothing is
// printed on the output and the run goes on as before.
void run_warn_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the place of the work in progress and returns the one it replaces, to
// be put back once that work is done (run_guarded() puts it back too).
RunPlace run_place_set(RunContext *run, RunPlace place);

// To be called where what is printed next could depend on the collection
// schedule (a handle about to be read as a number, an arena that cannot
// grow). On a cheaper schedule it leaves for the driver, which starts the run
// again on the full one; otherwise it returns at once.
void schedule_matters(RunContext *run);

// The recursions that follow a program's nesting (the parser, both compilers,
// the evaluator) call this at each level: with less than `need` bytes of
// stack left above the run's floor, the run ends with "ERROR: programa
// demasiado anidado" rather than overflowing the stack, located at `at` when
// it is given, else where run_fail() locates.
void stack_exhausted(RunContext *run, const Span *at) __attribute__((noreturn, cold));
inline void need_stack(RunContext *run, uintptr_t need = 0, const Span *at = nullptr) {
  char here;
  uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  if (run->stack_floor != 0 && sp < run->stack_floor + need) [[unlikely]]
    stack_exhausted(run, at);
}

// A write to the run's output failed earlier: the run ends with status 1 and
// nothing more is printed. Cheap; called after printing.
inline void stop_if_output_failed(RunContext *run) {
  if (run->out.failed) [[unlikely]]
    run_end(run, 1);
}
