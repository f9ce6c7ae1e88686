// No echo and no tree: the front end and the code generator report their own
// diagnostics exactly as in `zorva mycpu`, then the machine runs. A fault is
// the machine's one line, status 1; the data words are not printed then.
#include "driver/cpu_command.h"

#include <cinttypes>
#include <cstdio>

#include "common/run_exit.h"
#include "common/run_memory.h"
#include "common/source_line.h"
#include "cpu/code_generator.h"
#include "cpu/cpu_machine.h"
#include "cpu/machine_report.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/source_file.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"

namespace {

bool take_trace(const char *, void *settings) {
  static_cast<CpuRunSettings *>(settings)->trace = true;
  return true;
}

// The source lines need the trace they stand in.
bool take_lines(const char *, void *settings) {
  static_cast<CpuRunSettings *>(settings)->lines = true;
  static_cast<CpuRunSettings *>(settings)->trace = true;
  return true;
}

// Zero, a sign or an empty value is refused by parse_whole_number, and parse_command_line then
// reports the entry's `needs` text. When the option is repeated, the last value stands.
bool take_max_steps(const char *value, void *settings) {
  return parse_whole_number(value, 1, INT64_MAX, &static_cast<CpuRunSettings *>(settings)->max_steps);
}

const OptionEntry kOptions[] = {
    {"--trace", VALUE_NONE, take_trace, ""},
    {"--lines", VALUE_NONE, take_lines, ""},
    {"--max-steps", VALUE_NEEDED, take_max_steps, "a whole number from 1 to 9223372036854775807"},
};

const ProgramOptions kProgram = {
    "zorva-cpu",
    "[--trace] [--lines] [--max-steps N] PATH",
    "Compiles PATH for the register machine as `zorva mycpu` does, runs it, and\n"
    "prints each data word (`x = 3`) in address order and the number of\n"
    "instructions executed.\n"
    "  --trace         one line per executed instruction: its code address, the\n"
    "                  instruction and every word it wrote (old -> new)\n"
    "  --lines         the trace, with the source line each instruction came from\n"
    "                  (\"# line N: TEXT\") above it whenever that line changes\n"
    "  --max-steps N   stop with a fault before instruction N + 1 (default 10000000)\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "Exit status: 0 after RR_HALT, 1 after any diagnostic or fault.\n",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
};

void print_words(Run *run, const CpuMachine *m) {
  FILE *o = run->context.out.stream;
  for (int32_t address = 0; address < m->data_count; address++) {
    const char *name = cpu_data_name(m->program, static_cast<uint32_t>(address));
    // A word without an interned name is skipped, so the listing can have gaps while its order
    // stays ascending.
    if (name) std::fprintf(o, "%s = %d\n", name, m->data[address]);
  }
  std::fprintf(o, "instructions executed: %" PRId64 "\n", m->steps);
}

// "# line N: TEXT" for the instruction's place when its line is not the one
// shown last; nothing for an instruction of no place (the final halt).
void show_source_line(Run *run, const Span &span, int32_t *line_shown) {
  SourceLine line;
  if (span.line == *line_shown || !source_line_of(run->text, span, &line)) return;
  *line_shown = span.line;
  std::fprintf(run->context.out.stream, "# line %d: %.*s\n", span.line, static_cast<int>(line.length), line.start);
}

struct CommandLine {
  int argc;
  char **argv;
};

int cpu_command(Run *run, void *arg) {
  const CommandLine &c = *static_cast<CommandLine *>(arg);
  // The defaults go in first because an option overwrites only its own fields. --help, --version
  // and usage errors end the run inside parse_command_line, so read_source is reached only with a
  // path.
  CpuRunSettings settings{false, false, kCpuDefaultMaxSteps};
  const char *path = parse_command_line(&run->context, kProgram, c.argc, c.argv, &settings);
  read_source(run, path);
  return run_cpu_source(run, settings);
}

}  // namespace

// Each stage leaves its result in the run for the next one, which fixes the order: tokens, tree,
// program, machine. The machine's program is still read after the load, for data names and source
// spans, so it has to outlive the stepping.
CpuMachine *load_cpu_source(Run *run, int64_t max_steps) {
  RunContext *c = &run->context;
  run->tokens = tokenize(c, run->text, &run->token_count);
  parser_start(&run->parser, c, run->tokens, run->token_count);
  run->root = parse(&run->parser);
  run->program = compileAST(c, run->root);
  CpuMachine *m = run_new_array<CpuMachine>(c, 1);
  cpu_machine_load(m, run->program, max_steps);
  return m;
}

void print_cpu_result(Run *run, const CpuMachine *m) {
  if (m->status == CPU_FAULTED) {
    char line[kCpuReportLine];
    cpu_format_fault(m, line, sizeof line);
    // Ends the run, so the words below are printed only for a machine that did not fault.
    run_fail_at(&run->context, DiagnosticPlace{cpu_fault_span(m), nullptr, kNoSpan}, "%s\n", line);
  }
  print_words(run, m);
}

// Steps the machine until it halts or faults. Printing follows the step because the trace line
// reports the words that step wrote.
int run_cpu_source(Run *run, const CpuRunSettings &settings) {
  CpuMachine *m = load_cpu_source(run, settings.max_steps);
  char line[kCpuReportLine];
  int32_t line_shown = 0;
  for (;;) {
    CpuStatus status = cpu_machine_step(m);
    // Leaves before any trace output: the instruction that could not run gets no trace line, only
    // the fault line from print_cpu_result.
    if (status == CPU_FAULTED) break;
    // last_at is a code address and each instruction takes four of them, so address 8 belongs to
    // instruction 2.
    if (settings.lines) show_source_line(run, cpu_span(m->program, static_cast<int32_t>(m->last_at / 4)), &line_shown);
    if (settings.trace) {
      cpu_format_step(m, line, sizeof line);
      std::fprintf(run->context.out.stream, "%s\n", line);
      // Checked on each line, or a failed output would go unnoticed while the machine ran on,
      // possibly to its step limit.
      stop_if_output_failed(&run->context);
    }
    // Tested after the trace so that the halting instruction gets its line too.
    if (status == CPU_HALTED) break;
  }
  print_cpu_result(run, m);
  return 0;
}

int cpu_command_main(int argc, char **argv) {
  CommandLine c{argc, argv};
  return run_on_standard_output(argc > 0 ? argv[0] : nullptr, "zorva-cpu", cpu_command, &c);
}
