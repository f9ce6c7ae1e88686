// No echo and no tree: the front end and the code generator report their own
// diagnostics exactly as in `zorva mycpu`, then the machine runs. A fault is
// the machine's one line, status 1; the data words are not printed then.
#include "driver/cpu_command.h"

#include <cinttypes>
#include <cstdio>

#include "common/fatal.h"
#include "common/output.h"
#include "common/run_memory.h"
#include "cpu/code_generator.h"
#include "cpu/cpu_machine.h"
#include "cpu/machine_report.h"
#include "driver/options.h"
#include "driver/source_file.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"

namespace {

// settings is the CpuRunSettings that cpu_command_main passes to parse_command_line. The value is
// ignored: VALUE_NONE has --trace=x refused before this is called.
bool take_trace(const char *, void *settings) {
  static_cast<CpuRunSettings *>(settings)->trace = true;
  return true;
}

bool take_max_steps(const char *value, void *settings) {
  // A refused number leaves the default in place, since parse_whole_number stores only an accepted
  // one.
  return parse_whole_number(value, 1, INT64_MAX, &static_cast<CpuRunSettings *>(settings)->max_steps);
}

// The last column completes the message "--max-steps needs ..."; take_trace never refuses, so its
// text stays empty.
const OptionEntry kOptions[] = {
    {"--trace", VALUE_NONE, take_trace, ""},
    {"--max-steps", VALUE_NEEDED, take_max_steps, "a whole number from 1 to 9223372036854775807"},
};

const ProgramOptions kProgram = {
    "zorva-cpu",
    "[--trace] [--max-steps N] PATH",
    "Compiles PATH for the register machine as `zorva mycpu` does, runs it, and\n"
    "prints each data word (`x = 3`) in address order and the number of\n"
    "instructions executed.\n"
    "  --trace         one line per executed instruction: its code address, the\n"
    "                  instruction and every word it wrote (old -> new)\n"
    "  --max-steps N   stop with a fault before instruction N + 1 (default 10000000)\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "Exit status: 0 after RR_HALT, 1 after any diagnostic or fault.\n",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
};

void print_words(const CpuMachine *m) {
  FILE *o = out();
  for (int32_t address = 0; address < m->data_count; address++) {
    const char *name = cpu_data_name(m->program, static_cast<uint32_t>(address));
    // A data word without a name is left out of the listing.
    if (name) std::fprintf(o, "%s = %d\n", name, m->data[address]);
  }
  std::fprintf(o, "instructions executed: %" PRId64 "\n", m->steps);
}

}  // namespace

CpuMachine *load_cpu_source(const char *text, int64_t max_steps) {
  int32_t count = 0;
  // A diagnostic in the front end or the code generator ends the run, so no machine is made for a
  // source that does not compile.
  Token *tokens = tokenize(text, &count);
  CpuProgram *program = compileAST(parse(tokens, count));
  CpuMachine *m = run_new_array<CpuMachine>(1);
  cpu_machine_load(m, program, max_steps);
  return m;
}

void print_cpu_result(const CpuMachine *m) {
  if (m->status == CPU_FAULTED) {
    char line[kCpuReportLine];
    cpu_format_fault(m, line, sizeof line);
    // fail() ends the run, so print_words() is reached only without a fault.
    fail("%s\n", line);
  }
  print_words(m);
}

int run_cpu_source(const char *text, const CpuRunSettings &settings) {
  CpuMachine *m = load_cpu_source(text, settings.max_steps);
  char line[kCpuReportLine];
  for (;;) {
    CpuStatus status = cpu_machine_step(m);
    // Leaves before the trace: a step that faults gets no trace line, only the fault line printed
    // after the loop.
    if (status == CPU_FAULTED) break;
    if (settings.trace) {
      cpu_format_step(m, line, sizeof line);
      std::fprintf(out(), "%s\n", line);
    }
    // Tested after the trace, so that the halting instruction still gets its line.
    if (status == CPU_HALTED) break;
  }
  print_cpu_result(m);
  return 0;
}

int cpu_command_main(int argc, char **argv) {
  // Comes before the command line is parsed, because --help and --version already print through
  // out().
  out_take_standard_output();
  CpuRunSettings settings{false, kCpuDefaultMaxSteps};
  const char *path = parse_command_line(kProgram, argc, argv, &settings);
  const char *text = read_source(path);
  // end_run() does not return, so no return statement follows.
  end_run(run_cpu_source(text, settings));
}
