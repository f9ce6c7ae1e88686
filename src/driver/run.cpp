// A run owns two pools and the attempt: the context takes from the attempt's
// pool while an attempt runs and from the run's own otherwise, so giving an
// attempt back releases exactly what it took.
#include "driver/run.h"

#include <cstdlib>
#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"

Run *run_create(OutputSink sink, bool by_lines) {
  Run *run = static_cast<Run *>(std::calloc(1, sizeof(Run)));
  if (!run) return nullptr;
  if (!run_context_open(&run->context, sink, by_lines, &run->memory)) {
    std::free(run);
    return nullptr;
  }
  // calloc has zeroed the rest; only the fields that start as something else are set here.
  run->trace.settings = kEveryStep;
  run->count_references = true;
  run->guess_handle_reads = true;
  run->count_from = kCountFrom;
  run->count_below = kCountBelow;
#ifdef ZORVA_FUZZ
  run->arena_limit = uint64_t{4} << 20;
#endif
  return run;
}

// The order matters: the attempt and the context go before the run's pool, and the Run that holds
// them all goes last. The result is false when closing the context failed.
bool run_destroy(Run *run) {
  if (!run) return true;
  attempt_end(run);
  bool ok = run_context_close(&run->context);
  run_memory_release(&run->memory);
  std::free(run->text_buffer);
  std::free(run);
  return ok;
}

namespace {

struct Body {
  Run *run;
  int (*body)(Run *run, void *arg);
  void *arg;
  int status;
};

void call_body(void *arg) {
  Body *b = static_cast<Body *>(arg);
  b->status = b->body(b->run, b->arg);
}

}  // namespace

int run_status_of(Run *run, int (*body)(Run *run, void *arg), void *arg) {
  Body b{run, body, arg, 0};
  RunEnding how = run_guarded(&run->context, call_body, &b);
  // The body may have ended in the middle of an attempt, with the context still on the attempt's
  // pool. Later allocations must come from the run's own; the attempt itself stays until
  // attempt_end.
  run->context.memory = &run->memory;
  if (how == RUN_ENDED) return run->context.exit.status;
  return b.status;
}

// Cuts the text at its first NUL, so five bytes "ab\0cd" become "ab", and copies it, so the
// caller's buffer need not outlive the call.
void run_take_text(Run *run, const char *text, size_t length) {
  const void *nul = std::memchr(text, '\0', length);
  if (nul) length = static_cast<size_t>(static_cast<const char *>(nul) - text);
  run->text = run_strndup(&run->context, text, length);
  run->context.diagnostics.text = run->text;
}

void attempt_begin(Run *run) {
  attempt_end(run);
  // Switched before the allocator is created, so that what it takes through the context belongs to
  // the attempt.
  run->context.memory = &run->attempt.memory;
  run->attempt.allocator = ZORVA_CreateAllocator(&run->context);
  run->attempt.allocator->limit = run->arena_limit;
}

void attempt_end(Run *run) {
  Attempt &a = run->attempt;
  ZORVA_DestroyAllocator(a.allocator);
  run_memory_release(&a.memory);
  // Cleared so that a second call, as from run_destroy, finds no old allocator or pool to release
  // again.
  a = Attempt{};
  run->context.memory = &run->memory;
}
