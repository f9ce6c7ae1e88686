// The policy of the second attempt. The first attempt runs under a landing of
// its own, so a restart (and any other ending) comes back here first: a
// restart gives the attempt's records back and begins a new attempt, from
// nothing the first one touched; any other ending goes on to the run's own
// landing.
#include "driver/scheduled_run.h"

#include "common/run_exit.h"
#include "common/run_memory.h"
#include "interp/compiled_tree.h"
#include "vm/builtins.h"
#include "vm/instance.h"
#include "vm/vm.h"

namespace {

struct Attempting {
  Run *run;
  RunAttempt attempt;
  void *arg;
};

void first_attempt(void *arg) {
  Attempting *a = static_cast<Attempting *>(arg);
  a->attempt(a->run, false, a->arg);
}

struct ModeRun {
  const CollectionSchedule *first;
  bool plain;
  bool halted;
};

void eval_attempt(Run *run, bool full, void *arg) {
  const ModeRun *m = static_cast<ModeRun *>(arg);
  attempt_begin(run);
  run->attempt.env = run_new_array<Env>(&run->context, 1);
  CollectionSchedule schedule = full ? kFullSchedule : *m->first;
  run_compiled(run->root, run->attempt.env, run->attempt.allocator, &schedule);
}

void vm_attempt(Run *run, bool full, void *arg) {
  ModeRun *m = static_cast<ModeRun *>(arg);
  attempt_begin(run);
  if (full && !m->plain && run->count_references) {
    ZORVA_CountReferences(run->attempt.allocator, instance_references, run->count_from, run->count_below);
  }
  VM *vm = run->attempt.vm = run_new_array<VM>(&run->context, 1);
  vm->run = &run->context;
  vm->chunk = run->chunk;
  vm->allocator = run->attempt.allocator;
  vm->schedule = full ? kFullSchedule : *m->first;
  vm->plain = m->plain ? 1 : 0;
  m->halted = run_vm(vm);
}

}  // namespace

void run_attempts(Run *run, RunAttempt attempt, void *arg, bool cheaper_first) {
  RunContext *c = &run->context;
  run->started_again = false;
  if (cheaper_first) {
    long long start = output_position(&c->out);
    long budget = c->budget.left;
    Attempting a{run, attempt, arg};
    c->exit.cheaper = true;
    RunEnding how = run_guarded(c, first_attempt, &a);
    c->exit.cheaper = false;
    if (how == RUN_RETURNED) return;
    if (how == RUN_ENDED) run_end(c, c->exit.status);
    run->started_again = true;
    attempt_end(run);
    output_drop(&c->out, output_position(&c->out) - start);
    c->budget.left = budget;
  }
  attempt(run, true, arg);
}

void run_eval_scheduled(Run *run, const CollectionSchedule *first) {
  ModeRun m{first, false, false};
  run_attempts(run, eval_attempt, &m, first != nullptr);
}

bool run_vm_scheduled(Run *run, const CollectionSchedule *first, bool plain) {
  ModeRun m{first, plain, false};
  run_attempts(run, vm_attempt, &m, first != nullptr && !plain && !chunk_shows_heap(run->chunk));
  return m.halted;
}
