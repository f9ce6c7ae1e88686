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

// The place the layer at work knows, or none.
DiagnosticPlace found_place(const RunContext *run) {
  DiagnosticPlace place{};
  if (run->place.find && !run->place.find(run->place.user, &place.span)) place.span = kNoSpan;
  return place;
}

// The located form, once what was printed before it has been written, so
// that both streams read in order when they go to one place.
void locate(RunContext *run, Severity severity, const DiagnosticPlace &place, const char *text) {
  if (!run->diagnostics.sink.write) return;
  output_flush(&run->out);
  diagnostic_write(run->diagnostics, severity, place, text);
}

// Prints the line, keeps it without its line end, and locates it. The text
// located is the one kept: a line longer than kDiagnosticMax is located cut.
void print_and_keep(RunContext *run, const DiagnosticPlace &place, const char *format, va_list args) {
  output_end_drop(&run->out);
  va_list copy;
  va_copy(copy, args);
  std::vfprintf(run->out.stream, format, args);
  char *kept = run->exit.diagnostic;
  std::vsnprintf(kept, kDiagnosticMax, format, copy);
  va_end(copy);
  size_t length = std::strlen(kept);
  if (length > 0 && kept[length - 1] == '\n') kept[length - 1] = '\0';
  run->exit.place = place.span;
  locate(run, SEVERITY_ERROR, place, kept);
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

void stack_exhausted(RunContext *run, const Span *at) {
  if (at) run_fail_at(run, DiagnosticPlace{*at, nullptr, kNoSpan}, "ERROR: programa demasiado anidado\n");
  run_fail(run, "ERROR: programa demasiado anidado\n");
}

RunEnding run_guarded(RunContext *run, void (*body)(void *arg), void *arg) {
  if (run->stack_floor == 0) run->stack_floor = stack_floor_of_this_thread();
  std::jmp_buf landing;
  std::jmp_buf *outer = run->exit.landing;
  const RunPlace place = run->place;
  run->exit.landing = &landing;
  int how = setjmp(landing);
  if (how == 0) {
    body(arg);
    how = RUN_RETURNED;
  }
  run->exit.landing = outer;
  run->place = place;
  return static_cast<RunEnding>(how);
}

void run_end(RunContext *run, int status) {
  run->exit.status = status;
  leave(run, RUN_ENDED);
}

void run_fail_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, place, format, args);
  va_end(args);
  run_end(run, 1);
}

void run_vfail_at(RunContext *run, const DiagnosticPlace &place, const char *format, va_list args) {
  print_and_keep(run, place, format, args);
  run_end(run, 1);
}

void run_fail(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, found_place(run), format, args);
  va_end(args);
  run_end(run, 1);
}

void run_report_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, place, format, args);
  va_end(args);
}

void run_report(RunContext *run, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_and_keep(run, found_place(run), format, args);
  va_end(args);
}

void run_warn_at(RunContext *run, const DiagnosticPlace &place, const char *format, ...) {
  if (!run->diagnostics.sink.write) return;
  char text[kDiagnosticMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  locate(run, SEVERITY_WARNING, place, text);
}

RunPlace run_place_set(RunContext *run, RunPlace place) {
  RunPlace outer = run->place;
  run->place = place;
  return outer;
}

void schedule_matters(RunContext *run) {
  if (run->exit.cheaper) leave(run, RUN_RESTART);
}
