// The allocator pointer is static so that it survives the longjmp back from a
// diagnostic; the hook and the output are restored after every run.
#include "fuzz_harness.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"
#include "common/output.h"
#include "common/run_memory.h"
#include "common/step_budget.h"
#include "frontend/parser.h"
#include "interp/evaluator.h"
#include "interp/trace_settings.h"

namespace {

std::jmp_buf g_back;
FILE *g_sink = nullptr;
Allocator *g_allocator = nullptr;
off64_t g_sunk = 0;

void come_back(int) { std::longjmp(g_back, 1); }

// The sink drops everything but tells how much went into it, so that a run
// made again from its start can drop what it prints again.
ssize_t sink_write(void *, const char *, size_t size) {
  g_sunk += static_cast<off64_t>(size);
  return static_cast<ssize_t>(size);
}

int sink_tell(void *, off64_t *position, int whence) {
  if (whence != SEEK_CUR || *position != 0) return -1;
  *position = g_sunk;
  return 0;
}

}  // namespace

char *fuzz_text(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(std::malloc(size + 1));
  if (!text) return nullptr;
  std::memcpy(text, data, size);
  text[size] = '\0';
  return text;
}

void fuzz_run(void (*body)(void *context, Allocator *allocator), void *context) {
  if (!g_sink) g_sink = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, sink_write, sink_tell, nullptr});
  if (!g_sink) std::abort();
  out_redirect(g_sink);
  set_exit_hook(come_back);
  parser_reset();
  eval_reset_step();
  trace_settings_reset();
  budget_reset();
  if (setjmp(g_back) == 0) {
    g_allocator = ZORVA_CreateAllocator();
    body(context, g_allocator);
  }
  ZORVA_DestroyAllocator(g_allocator);
  g_allocator = nullptr;
  run_release_all();
  set_exit_hook(nullptr);
  out_redirect(nullptr);
}
