// Each attempt starts from nothing the attempt before it touched: the arena is
// reset, and the variable table or the machine record is a new zero-filled
// one (the chunk and the tree are only read).
#include "driver/scheduled_run.h"

#include "common/rerun.h"
#include "common/run_memory.h"
#include "interp/compiled_tree.h"
#include "interp/env.h"
#include "vm/builtins.h"
#include "vm/vm.h"

namespace {

struct Run {
  Node *root;
  const Chunk *chunk;
  Allocator *allocator;
  CollectionSchedule first;
  bool halted;
};

CollectionSchedule schedule_of(const Run &run, bool full) { return full ? kFullSchedule : run.first; }

void eval_attempt(void *context, bool full) {
  Run *run = static_cast<Run *>(context);
  if (full) ZORVA_ResetAllocator(run->allocator);
  CollectionSchedule schedule = schedule_of(*run, full);
  run_compiled(run->root, run_new_array<Env>(1), run->allocator, &schedule);
}

void vm_attempt(void *context, bool full) {
  Run *run = static_cast<Run *>(context);
  if (full) ZORVA_ResetAllocator(run->allocator);
  VM *vm = run_new_array<VM>(1);
  vm->chunk = run->chunk;
  vm->allocator = run->allocator;
  vm->schedule = schedule_of(*run, full);
  run->halted = run_vm(vm);
}

void run_on(RunAttempt attempt, Run *run, const CollectionSchedule *first) {
  if (first) {
    run->first = *first;
    run_attempts(attempt, run);
  } else {
    attempt(run, true);
  }
}

}  // namespace

void run_eval_scheduled(Node *root, Allocator *allocator, const CollectionSchedule *first) {
  Run run{root, nullptr, allocator, kFullSchedule, false};
  run_on(eval_attempt, &run, first);
}

bool run_vm_scheduled(const Chunk *chunk, Allocator *allocator, const CollectionSchedule *first) {
  Run run{nullptr, chunk, allocator, kFullSchedule, false};
  run_on(vm_attempt, &run, chunk_shows_heap(chunk) ? nullptr : first);
  return run.halted;
}
