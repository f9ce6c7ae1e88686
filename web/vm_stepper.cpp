// Each run is a Run of its own, printing into its own buffer, with the step
// hook as its watcher and a budget that counts the chunk's instructions only.
// A run goes on by calling run_vm again on its machine: the hook left the
// record as the machine's state before the instruction at ip.
//
// The budget and the hook count the steps together. When a run is given G
// steps (the budget set to G, `pending` to G), the hook is called before the
// (G+1)-th instruction, so all G have run; when the hook lets one more
// instruction run it sets the budget to 0 and `pending` to 1, and is called
// again before the next one. If the machine ends first, the instructions run
// since the budget was set are `pending` minus what is left of it.
#include "vm_stepper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "common/run_exit.h"
#include "common/run_memory.h"
#include "driver/driver.h"
#include "heap/collection_schedule.h"
#include "vm/instance.h"
#include "vm/vm.h"

namespace {

// The output is cut here, as the page's other runs are.
constexpr size_t kOutputCap = size_t{32} << 20;

bool keep_output(void *user, const char *data, size_t size) {
  SteppedRun *r = static_cast<SteppedRun *>(user);
  StepperOutput &o = r->output;
  if (o.cut) return true;
  size_t keep = size;
  if (o.size + keep > kOutputCap) {
    keep = kOutputCap - o.size;
    o.cut = true;
  }
  if (o.size + keep > o.room) {
    size_t room = o.room ? o.room : 16 * 1024;
    while (room < o.size + keep) room *= 2;
    void *grown = std::realloc(o.bytes, room);
    if (!grown) {
      o.cut = true;
      keep = 0;
    } else {
      o.bytes = static_cast<unsigned char *>(grown);
      o.room = room;
    }
  }
  if (keep) std::memcpy(o.bytes + o.size, data, keep);
  o.size += keep;
  if (o.cut && r->run) {
    // The hook is called before the next instruction; the count stays right.
    StepBudget &budget = r->run->context.budget;
    r->pending -= budget.left;
    budget.left = 0;
  }
  return true;
}

void mark_dump(void *user, long long from, long long to, uint64_t) {
  SteppedRun *r = static_cast<SteppedRun *>(user);
  std::fflush(r->run->context.out.stream);
  if (!r->output.cut) dump_list_add(&r->dumps, static_cast<int32_t>(r->output.size), to - from);
}

int32_t line_of(const VM *vm, int32_t ip) { return chunk_span(vm->chunk, ip).line; }

bool on_vm_step(void *user, const VM *vm) {
  SteppedRun *r = static_cast<SteppedRun *>(user);
  const Stepper *s = r->owner;
  r->steps += r->pending;
  r->pending = 0;
  if (r->output.cut) {
    r->status = STEPPER_CUT;
    return false;
  }
  if (r->steps >= r->target) return false;
  const int32_t at = vm->ip;
  bool stop = false;
  switch (s->stop) {
    case STOP_COUNT: break;
    case STOP_OVER: stop = vm->frame_count <= s->depth; break;
    case STOP_LINE: stop = line_of(vm, at) == s->line && (r->last_ip < 0 || line_of(vm, r->last_ip) != s->line); break;
    case STOP_BREAK: stop = at >= 0 && at < kMaxInstructions && s->breakpoints[at]; break;
  }
  if (stop) return false;
  r->last_ip = at;
  r->run->context.budget.left = 0;
  r->pending = 1;
  return true;
}

// zorva vm up to the machine's start: the echo, the tree, the listing; then
// the machine, zero-filled, on the full schedule with its collections by
// reference counts while the heap is large, as zorva vm's second attempt
// makes it (the arena is the reference form's, byte for byte).
int load_body(Run *run, void *arg) {
  SteppedRun *r = static_cast<SteppedRun *>(arg);
  RunContext *c = &run->context;
  echo_and_parse(run);
  run->chunk = compile(c, run->root);
  r->listing_offset = static_cast<int32_t>(output_position(&c->out));
  print_chunk(c->out.stream, run->chunk);
  output_flush(&c->out);
  r->run_offset = static_cast<int32_t>(output_position(&c->out));
  attempt_begin(run);
  VM *vm = run->attempt.vm = run_new_array<VM>(c, 1);
  vm->run = c;
  vm->chunk = run->chunk;
  vm->allocator = run->attempt.allocator;
  vm->schedule = kFullSchedule;
  clear_vars(vm);
  if (run->count_references) {
    ZORVA_CountReferences(vm->allocator, instance_references, run->count_from, run->count_below);
  }
  // The machine's own form of the chunk without fused operations, so that
  // every operation the loop dispatches is one instruction of the listing.
  vm->unfused = 1;
  r->vm = vm;
  return 0;
}

int go_body(Run *, void *arg) { return run_vm(static_cast<SteppedRun *>(arg)->vm) ? 0 : 1; }

void release_run(SteppedRun *r) {
  run_destroy(r->run);
  std::free(r->output.bytes);
  dump_list_release(&r->dumps);
  Stepper *owner = r->owner;
  *r = SteppedRun{};
  r->owner = owner;
}

int32_t load_run(SteppedRun *r) {
  release_run(r);
  r->last_ip = -1;
  r->run_offset = -1;
  r->listing_offset = -1;
  r->status = STEPPER_NOT_LOADED;
  Run *run = run_create(OutputSink{keep_output, r, nullptr, nullptr}, false);
  if (!run) std::abort();
  r->run = run;
  run->text = r->owner->source;
  run->context.diagnostics.text = r->owner->source;
  run->context.diagnostics.path = "<source>";
  run->context.budget.left = r->owner->budget;
  run->context.hooks.user = r;
  run->context.hooks.vm_step = on_vm_step;
  run->context.hooks.dumped = mark_dump;
  int32_t status = run_status_of(run, load_body, r);
  std::fflush(run->context.out.stream);
  if (status != 0) {
    r->vm = nullptr;
    return status;
  }
  r->status = STEPPER_RUNNING;
  return 0;
}

// Runs `r` on until it has run `target` steps (the budget at most), `stop`
// holds before an instruction (once it has run one), or the machine ends.
void advance(SteppedRun *r, long target, StopKind stop) {
  Stepper *s = r->owner;
  if (!r->vm || r->status != STEPPER_RUNNING) return;
  if (target > s->budget) target = s->budget;
  if (r->steps < target) {
    s->stop = stop;
    r->target = target;
    RunContext *c = &r->run->context;
    long grant = stop == STOP_COUNT ? target - r->steps : 1;
    c->budget.left = grant;
    r->pending = grant;
    r->last_ip = r->vm->ip;
    c->exit.budget_spent = false;
    int status = run_status_of(r->run, go_body, r);
    std::fflush(c->out.stream);
    if (!c->exit.budget_spent) {
      r->steps += r->pending - c->budget.left;
      r->pending = 0;
      r->status = status == 0 ? STEPPER_HALTED : STEPPER_FAILED;
    }
    s->stop = STOP_COUNT;
  }
  if (r->status == STEPPER_RUNNING && r->steps >= s->budget) r->status = STEPPER_BUDGET;
}

SteppedRun *other(Stepper *s) { return &s->runs[1 - s->ahead]; }

// The run behind goes to a step before the shown one, made again when it is
// past it.
void follow(Stepper *s) {
  SteppedRun *shown = &s->runs[s->ahead];
  SteppedRun *behind = other(s);
  long want = shown->steps - 1;
  if (want < 0) return;
  if (behind->steps > want || (behind->status != STEPPER_RUNNING && behind->steps != want)) load_run(behind);
  advance(behind, want, STOP_COUNT);
}

StepperStatus go_on(Stepper *s, StopKind stop) {
  advance(&s->runs[s->ahead], s->budget, stop);
  follow(s);
  return s->runs[s->ahead].status;
}

}  // namespace

int32_t stepper_load(Stepper *s, const char *source, long budget) {
  stepper_release(s);
  s->source = source;
  s->budget = budget;
  s->ahead = 0;
  s->stop = STOP_COUNT;
  std::memset(s->breakpoints, 0, sizeof s->breakpoints);
  int32_t status = 0;
  for (SteppedRun &r : s->runs) {
    r.owner = s;
    status = load_run(&r);
  }
  return status;
}

void stepper_release(Stepper *s) {
  for (SteppedRun &r : s->runs) {
    r.owner = s;
    release_run(&r);
  }
}

SteppedRun *stepper_shown(Stepper *s) { return s->runs[s->ahead].run ? &s->runs[s->ahead] : nullptr; }

SteppedRun *stepper_behind(Stepper *s) {
  SteppedRun *shown = stepper_shown(s);
  if (!shown || !shown->vm || shown->steps == 0) return nullptr;
  SteppedRun *behind = other(s);
  return behind->vm && behind->steps == shown->steps - 1 ? behind : nullptr;
}

StepperStatus stepper_goto(Stepper *s, long step) {
  SteppedRun *shown = &s->runs[s->ahead];
  if (!shown->vm) return shown->status;
  if (step < 0) step = 0;
  SteppedRun *behind = other(s);
  if (step >= shown->steps) {
    advance(shown, step, STOP_COUNT);
  } else if (behind->vm && behind->status == STEPPER_RUNNING && behind->steps <= step) {
    advance(behind, step, STOP_COUNT);
    s->ahead = 1 - s->ahead;
  } else {
    load_run(shown);
    advance(shown, step, STOP_COUNT);
  }
  follow(s);
  return s->runs[s->ahead].status;
}

StepperStatus stepper_over(Stepper *s) {
  SteppedRun *shown = &s->runs[s->ahead];
  if (!shown->vm) return shown->status;
  s->depth = shown->vm->frame_count;
  return go_on(s, STOP_OVER);
}

StepperStatus stepper_to_line(Stepper *s, int32_t line) {
  if (!s->runs[s->ahead].vm) return s->runs[s->ahead].status;
  s->line = line;
  return go_on(s, STOP_LINE);
}

StepperStatus stepper_to_breakpoint(Stepper *s) {
  if (!s->runs[s->ahead].vm) return s->runs[s->ahead].status;
  return go_on(s, STOP_BREAK);
}
