// The order of a run: usage check, read, echo, tokenize, parse, print the
// tree, then the mode's pipeline. Every failure ends the run through end_run().
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "common/fatal.h"
#include "common/output.h"
#include "cpu/code_generator.h"
#include "cpu/program_listing.h"
#include "driver/scheduled_run.h"
#include "driver/source_file.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "frontend/tree_printer.h"
#include "heap/allocator.h"

namespace {

StageHook g_stage_hook = nullptr;

void stage_begins(RunStage stage) {
  if (g_stage_hook) g_stage_hook(stage);
}

// eval: a cleared variable table, no trace, collections on the schedule
// driven by allocation, which prints what a collection at every block would.
void run_eval(Node *root, Allocator *allocator) { run_eval_scheduled(root, allocator, &kScheduleByAllocation); }

// vm: compile, list the chunk, run it on the schedule driven by allocation. A
// run-time error of the machine has printed its line; the run then ends with
// status 1.
void run_vm_mode(Node *root, Allocator *allocator) {
  Chunk *chunk = compile(root);
  print_chunk(chunk);
  out_flush();
  stage_begins(STAGE_RUN);
  if (!run_vm_scheduled(chunk, allocator, &kScheduleByAllocation)) end_run(1);
}

// mycpu: generate the machine program and list it with its comments.
void run_mycpu(Node *root, Allocator *) { cpu_print_code(compileAST(root), 1); }

struct Mode {
  const char *word;
  void (*run)(Node *root, Allocator *allocator);
};

const Mode kModes[] = {
    {"eval", run_eval},
    {"vm", run_vm_mode},
    {"mycpu", run_mycpu},
};

}  // namespace

void set_stage_hook(StageHook hook) { g_stage_hook = hook; }

Node *echo_and_parse(const char *text) {
  FILE *o = out();
  std::fputs("=== CODE ===\n", o);
  std::fputs(text, o);
  std::fputc('\n', o);
  out_flush();

  stage_begins(STAGE_FRONT_END);
  int32_t count = 0;
  Token *tokens = tokenize(text, &count);
  std::fputs("=== INFO ===\n", o);
  Node *root = parse(tokens, count);
  ast_debug(root);
  out_flush();
  stage_begins(STAGE_MODE);
  return root;
}

int run_source(const char *mode, const char *text, Allocator *allocator) {
  Node *root = echo_and_parse(text);
  for (const Mode &m : kModes) {
    if (std::strcmp(m.word, mode) == 0) {
      m.run(root, allocator);
      return 0;
    }
  }
  std::fputs("panic: WIP\n", out());
  return 1;
}

int driver_main(int argc, char **argv) {
  out_take_standard_output();
  if (argc != 3) fail("usage: %s eval|vm|asm|mycpu <path to .zv file>\n", argc > 0 && argv[0] ? argv[0] : "zorva");
  Allocator *allocator = ZORVA_CreateAllocator();
  const char *text = read_source(argv[2]);
  end_run(run_source(argv[1], text, allocator));
}
