// The landing is a jmp_buf on run_guarded()'s own frame, linked to the one
// outside it; nothing but `landing` changes after the setjmp, so nothing needs
// to be volatile.
#include "common/run_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__EMSCRIPTEN__)
#include <emscripten/stack.h>
#else
#include <pthread.h>
#endif

namespace {

[[noreturn]] void leave(RunContext *run, RunEnding how) {
  if (!run->exit.landing) std::abort();  // an exit outside any run_guarded() is a bug of the caller
  std::longjmp(*run->exit.landing, how);
}

// Prints the line and keeps it, without its line end.
void print_and_keep(RunContext *run, const char *format, va_list args) {
  output_end_drop(&run->out);
  va_list copy;
  va_copy(copy, args);
  std::vfprintf(run->out.stream, format, args);
  char *kept = run->exit.diagnostic;
  std::vsnprintf(kept, kDiagnosticMax, format, copy);
  va_end(copy);
  size_t length = std::strlen(kept);
  if (length > 0 && kept[length - 1] == '\n') kept[length - 1] = '\0';
}

// Kept free below the floor: a diagnostic's own printing, and the frames of
// the handlers of a recursion level.
constexpr uintptr_t kStackReserve = 64 * 1024;

// The thread's stack end, and so the floor above it; 0 when it cannot be told.
uintptr_t stack_floor_of_this_thread() {
#if defined(__EMSCRIPTEN__)
  return emscripten_stack_get_end() + kStackReserve;
#else
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void *low = nullptr;
  size_t size = 0;
  int got = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (got != 0 || size == 0) return 0;
  // A small stack keeps a quarter of itself.
  return reinterpret_cast<uintptr_t>(low) + (size > 4 * kStackReserve ? kStackReserve : size / 4);
#endif
}

}  // namespace

void stack_exhausted(RunContext *run) { run_fail(run, "ERROR: programa demasiado anidado\n"); }

RunEnding run_guarded(RunContext *run, void (*body)(void *arg), void *arg) {
  if (run->stack_floor == 0) run->stack_floor = stack_floor_of_this_thread();
  std::jmp_buf landing;
  std::jmp_buf *outer = run->exit.landing;
  run->exit.landing = &landing;
  int how = setjmp(landing);
  if (how == 0) {
    body(arg);
    how = RUN_RETURNED;
  }
  run->exit.landing = outer;
  return static_cast<RunEnding>(how);
}

void run_end(RunContext *run, int status) {
  run->exit.status = status;
  leave(run, RUN_ENDED);
}

void run_fail(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, format, args);
  va_end(args);
  run_end(run, 1);
}

void run_report(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, format, args);
  va_end(args);
}

void schedule_matters(RunContext *run) {
  if (run->exit.cheaper) leave(run, RUN_RESTART);
}
