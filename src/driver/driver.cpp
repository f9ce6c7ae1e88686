// The order of a run: usage check, read, echo, tokenize, parse, print the
// tree, then the mode's pipeline. Every failure ends the run through its
// landing (common/run_exit.h); only main turns it into the exit status.
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "common/run_exit.h"
#include "cpu/code_generator.h"
#include "cpu/program_listing.h"
#include "driver/options.h"
#include "driver/handle_read_guess.h"
#include "driver/scheduled_run.h"
#include "driver/source_file.h"
#include "driver/standard_error.h"
#include "driver/standard_output.h"
#include "driver/terminal_colour.h"
#include "frontend/lexer.h"
#include "frontend/tree_printer.h"

namespace {

void stage_begins(Run *run, RunStage stage) {
  RunHooks &hooks = run->context.hooks;
  if (hooks.stage) hooks.stage(hooks.user, stage);
}

// Writes what is buffered; a write that failed ends the run.
void flush(Run *run) {
  output_flush(&run->context.out);
  stop_if_output_failed(&run->context);
}

// eval: a cleared variable table, no trace, collections on the schedule
// driven by allocation, which prints what a collection at every block would.
int run_eval(Run *run) {
  run_eval_scheduled(run, &kScheduleByAllocation);
  return 0;
}

// vm: compile, list the chunk, run it on the schedule driven by allocation,
// or on the full one from the start when the tree shows it would come to
// that (handle_read_guess.h). A run-time error of the machine has printed its
// line; the run then ends with status 1.
int run_vm_mode(Run *run) {
  run->chunk = compile(&run->context, run->root);
  print_chunk(run->context.out.stream, run->chunk);
  flush(run);
  stage_begins(run, STAGE_RUN);
  const bool full_at_once = run->guess_handle_reads && likely_reads_handles(run->root);
  return run_vm_scheduled(run, full_at_once ? nullptr : &kScheduleByAllocation) ? 0 : 1;
}

// mycpu: generate the machine program and list it with its comments.
int run_mycpu(Run *run) {
  run->program = compileAST(&run->context, run->root);
  cpu_print_code(run->context.out.stream, run->program, 1);
  return 0;
}

struct Mode {
  const char *word;
  int (*run)(Run *run);
};

const Mode kModes[] = {
    {"eval", run_eval},
    {"vm", run_vm_mode},
    {"mycpu", run_mycpu},
};

struct CommandLine {
  int argc;
  char **argv;
};

const char *program_name(const CommandLine &c) { return c.argc > 0 && c.argv[0] ? c.argv[0] : "zorva"; }

int zorva_command(Run *run, void *arg) {
  const CommandLine &c = *static_cast<CommandLine *>(arg);
  FILE *o = run->context.out.stream;
  if (c.argc == 2 && (std::strcmp(c.argv[1], "--help") == 0 || std::strcmp(c.argv[1], "-h") == 0)) {
    std::fprintf(o,
                 "usage: %s eval|vm|asm|mycpu <path to .zv file>\n"
                 "Echoes the program, prints its syntax tree, then runs it in the mode:\n"
                 "  eval    interprets the tree\n"
                 "  vm      compiles it to bytecode, lists the chunk and runs it on the virtual machine\n"
                 "  mycpu   compiles it for the register machine and prints the listing\n"
                 "  --help, -h   this text\n"
                 "  --version    the version\n"
                 "Exit status: 0 after a completed run, 1 after any diagnostic.\n"
                 "Each diagnostic also goes to standard error with its place:\n"
                 "PATH:LINE:COLUMN: error: ..., the source line and a caret under the place.\n",
                 program_name(c));
    return 0;
  }
  if (c.argc == 2 && std::strcmp(c.argv[1], "--version") == 0) {
    std::fprintf(o, "zorva (ZORVA toolchain) %s\n", kToolchainVersion);
    return 0;
  }
  if (c.argc != 3) run_fail(&run->context, "usage: %s eval|vm|asm|mycpu <path to .zv file>\n", program_name(c));
  read_source(run, c.argv[2]);
  return run_source(run, c.argv[1]);
}

}  // namespace

int run_on_standard_output(const char *argv0, const char *fallback, int (*body)(Run *run, void *arg), void *arg) {
  OutputSink sink = standard_output_sink();
  Run *run = run_create(sink, standard_output_is_terminal());
  if (!run) {
    std::fputs("ERROR: out of memory\n", stdout);
    return 1;
  }
  RunDiagnostics &d = run->context.diagnostics;
  d.sink = standard_error_sink();
  d.colour = colour_allowed(STDERR_FILENO);
  const char *slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
  d.program = !argv0 || !argv0[0] ? fallback : slash ? slash + 1 : argv0;
  standard_output_attach(&run->context.out);
  int status = run_status_of(run, body, arg);
  bool written = output_close(&run->context.out);
  standard_output_attach(nullptr);
  run_destroy(run);
  return written ? status : 1;
}

Node *echo_and_parse(Run *run) {
  RunContext *c = &run->context;
  FILE *o = c->out.stream;
  std::fputs("=== CODE ===\n", o);
  std::fputs(run->text, o);
  std::fputc('\n', o);
  flush(run);

  stage_begins(run, STAGE_FRONT_END);
  run->tokens = tokenize(c, run->text, &run->token_count);
  std::fputs("=== INFO ===\n", o);
  parser_start(&run->parser, c, run->tokens, run->token_count);
  run->root = parse(&run->parser);
  ast_debug(o, run->root);
  flush(run);
  stage_begins(run, STAGE_MODE);
  return run->root;
}

int run_source(Run *run, const char *mode) {
  echo_and_parse(run);
  for (const Mode &m : kModes) {
    if (std::strcmp(m.word, mode) == 0) return m.run(run);
  }
  run_fail(&run->context, "panic: WIP\n");
}

int driver_main(int argc, char **argv) {
  CommandLine c{argc, argv};
  return run_on_standard_output(argc > 0 ? argv[0] : nullptr, "zorva", zorva_command, &c);
}
