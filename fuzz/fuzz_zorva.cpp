// libFuzzer entry: each input runs through the echo, lexer, parser and tree
// printer, then through each mode, exactly as `zorva MODE PATH` runs it. Every
// run starts from fresh process-wide state and gives back all it allocated.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"
#include "common/output.h"
#include "common/run_memory.h"
#include "common/step_budget.h"
#include "driver/driver.h"
#include "frontend/parser.h"
#include "heap/allocator.h"
#include "interp/evaluator.h"

namespace {

const char *const kModeWords[] = {"eval", "vm", "mycpu"};

std::jmp_buf g_back;
FILE *g_sink = nullptr;
Allocator *g_allocator = nullptr;  // static, so that it survives the longjmp

// A diagnostic (or a spent step budget) ends the run here instead of the process.
void come_back(int) { std::longjmp(g_back, 1); }

void run_one(const char *mode, const char *text) {
  parser_reset();
  eval_reset_step();
  budget_reset();
  if (setjmp(g_back) == 0) {
    g_allocator = ZORVA_CreateAllocator();
    run_source(mode, text, g_allocator);
  }
  ZORVA_DestroyAllocator(g_allocator);
  g_allocator = nullptr;
  run_release_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!g_sink) g_sink = std::fopen("/dev/null", "w");
  if (!g_sink) std::abort();
  char *text = static_cast<char *>(std::malloc(size + 1));
  if (!text) return 0;
  std::memcpy(text, data, size);
  text[size] = '\0';
  out_redirect(g_sink);
  set_exit_hook(come_back);
  for (const char *mode : kModeWords) run_one(mode, text);
  set_exit_hook(nullptr);
  out_redirect(nullptr);
  std::free(text);
  return 0;
}
