// The explorer's WebAssembly entry: plain C functions over the libraries of
// zorva, zorva-cpu and zorva-trace, so every text the page shows is theirs.
// Each run starts from fresh state; its output stays readable until the next.
// The register machine and the vm stepper keep their runs between calls.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytecode/chunk.h"
#include "common/run_memory.h"
#include "cpu/cpu_machine.h"
#include "cpu/machine_report.h"
#include "driver/cpu_command.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "driver/trace_command.h"
#include "frontend/node.h"
#include "dump_list.h"
#include "json_text.h"
#include "stepper_state.h"
#include "vm_stepper.h"

namespace {

// More output than a page can show is cut here, and the run is stopped.
constexpr size_t kOutputCap = size_t{32} << 20;
// The located form of a run's diagnostics is kept up to this many bytes.
constexpr size_t kLocatedCap = 16 * 1024;
constexpr int32_t kMaxShownSteps = 4096;
constexpr int32_t kStateWords = 6 + kCpuRegisterCount + 4 * kCpuMaxChanges;

const char *const kModeWords[] = {"eval", "vm", "mycpu"};

// The page's state: its source, the last run's output and marks, and the
// run that holds the register machine between steps. Each run is a Run of its
// own, made for the call and destroyed after it (the machine's is destroyed
// by the next load or source).
struct Page {
  char *source;

  unsigned char *output;
  size_t output_size;
  size_t output_room;
  bool output_cut;
  bool budget_spent;
  Run *running;  // the run printing now, which a cut stops

  int32_t stage_offsets[STAGE_COUNT];
  int32_t shown_count;
  int32_t shown_steps[kMaxShownSteps];
  int32_t shown_offsets[kMaxShownSteps];
  Span shown_spans[kMaxShownSteps];  // each shown step's node
  int32_t trace_steps;

  // The places of the last run, kept from its tables when it ends: its tree
  // nodes in the order of the outline's lines, its chunk's instructions and
  // its machine program's, and its diagnostic's; the located form of its
  // diagnostics as zorva writes them to standard error.
  Span tree_spans[kMaxNodes];
  int32_t tree_count;
  Span chunk_spans[kMaxInstructions];
  int32_t chunk_count;
  Span machine_spans[kCpuMaxInstructions];
  int32_t machine_count;
  Span diagnostic_place;
  char diagnostic[kDiagnosticMax];  // its line, without its line end
  char located[kLocatedCap];
  size_t located_size;
  int32_t span_words[4];  // one place as the page reads it

  DumpList dumps;  // the heap dumps of the last run

  Run *machine_run;
  CpuMachine *machine;
  int32_t state[kStateWords];
  char line[kCpuReportLine];

  Stepper stepper;
  JsonText json;
};

Page g_page;

// The sink of every run: the output grows up to the cap, and a run that
// reaches it is stopped at its next step.
bool keep_output(void *, const char *data, size_t size) {
  Page &p = g_page;
  if (p.output_cut) return true;
  size_t keep = size;
  if (p.output_size + keep > kOutputCap) {
    keep = kOutputCap - p.output_size;
    p.output_cut = true;
  }
  if (p.output_size + keep > p.output_room) {
    size_t room = p.output_room ? p.output_room : 64 * 1024;
    while (room < p.output_size + keep) room *= 2;
    void *grown = std::realloc(p.output, room);
    if (!grown) {
      p.output_cut = true;
      keep = 0;
    } else {
      p.output = static_cast<unsigned char *>(grown);
      p.output_room = room;
    }
  }
  std::memcpy(p.output + p.output_size, data, keep);
  p.output_size += keep;
  if (p.output_cut && p.running) p.running->context.budget.left = 0;  // the next step ends the run
  return true;
}

int32_t output_offset(Run *run) {
  std::fflush(run->context.out.stream);
  return static_cast<int32_t>(g_page.output_size);
}

void mark_stage(void *user, RunStage stage) { g_page.stage_offsets[stage] = output_offset(static_cast<Run *>(user)); }

// Where the dump's bytes went: it has just ended the output, unless the output
// was cut before its end.
void mark_dump(void *user, long long from, long long to, uint64_t) {
  int32_t end = output_offset(static_cast<Run *>(user));
  if (!g_page.output_cut) dump_list_add(&g_page.dumps, end, to - from);
}

void mark_step(void *user, int32_t number, Span span) {
  Page &p = g_page;
  if (p.shown_count == kMaxShownSteps) return;
  p.shown_steps[p.shown_count] = number;
  p.shown_offsets[p.shown_count] = output_offset(static_cast<Run *>(user));
  p.shown_spans[p.shown_count] = span;
  p.shown_count++;
}

// The sink of the located form: what fits is kept, the rest dropped.
bool keep_located(void *, const char *data, size_t size) {
  Page &p = g_page;
  size_t keep = size < kLocatedCap - p.located_size ? size : kLocatedCap - p.located_size;
  std::memcpy(p.located + p.located_size, data, keep);
  p.located_size += keep;
  return true;
}

void keep_node(void *, const Node *node) {
  Page &p = g_page;
  if (p.tree_count < kMaxNodes) p.tree_spans[p.tree_count++] = node->span;
}

// The run's tables of places, as far as it made them.
void keep_places(Run *run) {
  Page &p = g_page;
  p.tree_count = 0;
  if (run->root) for_each_node_in_outline(run->root, keep_node, nullptr);
  p.chunk_count = run->chunk ? run->chunk->count : 0;
  for (int32_t i = 0; i < p.chunk_count; i++) p.chunk_spans[i] = chunk_span(run->chunk, i);
  p.machine_count = run->program ? run->program->count : 0;
  for (int32_t i = 0; i < p.machine_count; i++) p.machine_spans[i] = cpu_span(run->program, i);
  p.diagnostic_place = run->context.exit.place;
  std::memcpy(p.diagnostic, run->context.exit.diagnostic, sizeof p.diagnostic);
}

// Offset, line, column and length of `span`; nullptr when `index` is outside
// a table of `count`.
const int32_t *span_words(const Span *table, int32_t count, int32_t index) {
  if (index < 0 || index >= count) return nullptr;
  const Span &span = table[index];
  int32_t *w = g_page.span_words;
  w[0] = span.offset;
  w[1] = span.line;
  w[2] = span.column;
  w[3] = span.length;
  return w;
}

void forget_machine() {
  run_destroy(g_page.machine_run);
  g_page.machine_run = nullptr;
  g_page.machine = nullptr;
}

// A new run over the page's output, emptied, with the budget and the hooks.
Run *open_run(int32_t budget) {
  Page &p = g_page;
  p.output_size = 0;
  p.output_cut = false;
  for (int32_t &offset : p.stage_offsets) offset = -1;
  p.shown_count = 0;
  p.located_size = 0;
  p.dumps.count = 0;
  Run *run = run_create(OutputSink{keep_output, nullptr, nullptr, nullptr}, false);
  if (!run) std::abort();
  run->context.budget.left = budget;
  RunHooks &hooks = run->context.hooks;
  hooks.user = run;
  hooks.stage = mark_stage;
  hooks.trace_step = mark_step;
  hooks.dumped = mark_dump;
  run->text = p.source;
  RunDiagnostics &d = run->context.diagnostics;
  d.sink = OutputSink{keep_located, nullptr, nullptr, nullptr};
  d.path = "<source>";
  d.text = p.source;
  return run;
}

// Runs body on `run` and returns the status; a write that failed or a cut
// output counts as status 1 only when nothing else ended the run.
int32_t run_on_page(Run *run, int (*body)(Run *run, void *arg), void *arg) {
  Page &p = g_page;
  p.running = run;
  int status = run_status_of(run, body, arg);
  std::fflush(run->context.out.stream);
  keep_places(run);
  p.running = nullptr;
  p.budget_spent = run->context.exit.budget_spent;
  if (run->context.out.failed) status = 1;
  return status;
}

int run_mode(Run *run, void *arg) { return run_source(run, static_cast<const char *>(arg)); }

int run_trace(Run *run, void *arg) { return run_trace_source(run, *static_cast<const TraceSettings *>(arg)); }

int load_machine(Run *run, void *arg) {
  g_page.machine = load_cpu_source(run, *static_cast<const int32_t *>(arg));
  return 0;
}

int print_result(Run *run, void *) {
  print_cpu_result(run, g_page.machine);
  return 0;
}

}  // namespace

extern "C" {

// Room for a source of `length` bytes, which the page writes; the byte after
// them is the NUL. The runs read the text up to its first NUL, as zorva does.
EMSCRIPTEN_KEEPALIVE char *zx_source(int32_t length) {
  forget_machine();
  stepper_release(&g_page.stepper);
  std::free(g_page.source);
  g_page.source = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
  return g_page.source;
}

// `zorva MODE` on the source (0 eval, 1 vm, 2 mycpu); returns the exit status.
EMSCRIPTEN_KEEPALIVE int32_t zx_run(int32_t mode, int32_t budget) {
  if (!g_page.source || mode < 0 || mode > 2) return -1;
  Run *run = open_run(budget);
  int32_t status = run_on_page(run, run_mode, const_cast<char *>(kModeWords[mode]));
  run_destroy(run);
  return status;
}

// `zorva-trace --color=always --steps FIRST-LAST` on the source.
EMSCRIPTEN_KEEPALIVE int32_t zx_trace(int32_t first, int32_t last, int32_t budget) {
  if (!g_page.source) return -1;
  TraceSettings settings{first, last, DUMP_COLOUR, false};
  Run *run = open_run(budget);
  int32_t status = run_on_page(run, run_trace, &settings);
  g_page.trace_steps = run->trace.step;
  run_destroy(run);
  return status;
}

EMSCRIPTEN_KEEPALIVE const unsigned char *zx_output() { return g_page.output; }
EMSCRIPTEN_KEEPALIVE int32_t zx_output_size() { return static_cast<int32_t>(g_page.output_size); }
EMSCRIPTEN_KEEPALIVE int32_t zx_output_cut() { return g_page.output_cut ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int32_t zx_budget_spent() { return g_page.budget_spent && !g_page.output_cut ? 1 : 0; }

// The heap dumps of the last run (zx_run, zx_trace): a pair of words for
// each, the output offsets of its first byte and of the byte after its last.
// Only these bytes are dumps; output that looks like one is the program's.
EMSCRIPTEN_KEEPALIVE int32_t zx_dump_count() { return g_page.dumps.count; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_dumps() { return g_page.dumps.offsets; }

// Where a stage's output begins (RunStage), or -1 when the run ended before it.
EMSCRIPTEN_KEEPALIVE int32_t zx_stage_offset(int32_t stage) {
  return stage >= 0 && stage < STAGE_COUNT ? g_page.stage_offsets[stage] : -1;
}

// The last trace run: the steps it counted, and each shown step's number and
// the offset of its banner.
EMSCRIPTEN_KEEPALIVE int32_t zx_trace_steps() { return g_page.trace_steps; }
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_count() { return g_page.shown_count; }
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_step(int32_t i) {
  return i >= 0 && i < g_page.shown_count ? g_page.shown_steps[i] : -1;
}
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_offset(int32_t i) {
  return i >= 0 && i < g_page.shown_count ? g_page.shown_offsets[i] : -1;
}

// Compiles the source as zorva-cpu does and loads the machine with a budget of
// `max_steps` instructions. Status 1 leaves the diagnostic in the output.
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_load(int32_t max_steps) {
  if (!g_page.source) return -1;
  forget_machine();
  Run *run = open_run(INT32_MAX);
  int32_t status = run_on_page(run, load_machine, &max_steps);
  if (status != 0) {
    run_destroy(run);
    g_page.machine = nullptr;
    return status;
  }
  g_page.machine_run = run;
  return status;
}

// Executes up to `count` instructions, fewer when the machine stops; returns
// its status (CpuStatus), or -1 without a machine.
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_step(int32_t count) {
  CpuMachine *m = g_page.machine;
  if (!m) return -1;
  for (int32_t i = 0; i < count; i++) {
    if (cpu_machine_step(m) != CPU_RUNNING) break;
  }
  return m->status;
}

// The machine's scalar state in one array of words: status, stack depth, data
// word count, the last executed instruction's code address, its change count,
// the fault kind, the 15 registers, then (kind, index, before, after) for each
// change of the last instruction.
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_state() {
  const CpuMachine *m = g_page.machine;
  if (!m) return nullptr;
  int32_t *w = g_page.state;
  *w++ = m->status;
  *w++ = m->depth;
  *w++ = m->data_count;
  *w++ = static_cast<int32_t>(m->last_at);
  *w++ = m->change_count;
  *w++ = m->fault.kind;
  for (uint32_t r : m->reg) *w++ = static_cast<int32_t>(r);
  for (int32_t i = 0; i < kCpuMaxChanges; i++) {
    const CpuChange &c = m->changes[i];
    *w++ = c.kind;
    *w++ = static_cast<int32_t>(c.index);
    *w++ = c.before;
    *w++ = c.after;
  }
  return g_page.state;
}

EMSCRIPTEN_KEEPALIVE double zx_cpu_steps() { return g_page.machine ? static_cast<double>(g_page.machine->steps) : 0; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_stack() { return g_page.machine ? g_page.machine->stack : nullptr; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_data() { return g_page.machine ? g_page.machine->data : nullptr; }

EMSCRIPTEN_KEEPALIVE const char *zx_cpu_data_name(int32_t address) {
  if (!g_page.machine || address < 0) return nullptr;
  return cpu_data_name(g_page.machine->program, static_cast<uint32_t>(address));
}

EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_instruction_count() { return g_page.machine ? g_page.machine->program->count : 0; }

// "II_ADD 1, 0, REG0" for instruction `index`, as the trace writes it.
EMSCRIPTEN_KEEPALIVE const char *zx_cpu_instruction_text(int32_t index) {
  const CpuMachine *m = g_page.machine;
  if (!m || index < 0 || index >= m->program->count) return nullptr;
  cpu_format_instruction(m->program->code[index], g_page.line, sizeof g_page.line);
  return g_page.line;
}

// The last executed instruction's trace line, as `zorva-cpu --trace` prints it.
EMSCRIPTEN_KEEPALIVE const char *zx_cpu_step_text() {
  const CpuMachine *m = g_page.machine;
  if (!m || m->steps == 0) return nullptr;
  cpu_format_step(m, g_page.line, sizeof g_page.line);
  return g_page.line;
}

// What zorva-cpu prints after the run into the output: the data words and the
// count, or the fault line (status 1).
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_result() {
  Run *run = g_page.machine_run;
  if (!run) return -1;
  Page &p = g_page;
  std::fflush(run->context.out.stream);
  p.output_size = 0;
  p.output_cut = false;
  p.located_size = 0;
  p.dumps.count = 0;
  return run_on_page(run, print_result, nullptr);
}

// The places of the last run (zx_run, zx_trace, zx_cpu_load, zx_cpu_result),
// each as four words: byte offset (from 0), line, column (from 1, in bytes)
// and length in bytes; line 0 for a node or instruction of no place (the
// final halt). nullptr for an index outside the table.
//
// Its tree nodes, in the order of the outline's lines: node i is the i-th
// line after "=== INFO ===" (a string holding line ends takes more lines).
EMSCRIPTEN_KEEPALIVE int32_t zx_tree_count() { return g_page.tree_count; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_tree_span(int32_t node) {
  return span_words(g_page.tree_spans, g_page.tree_count, node);
}

// Its chunk's instructions (vm mode), by the index the listing prints.
EMSCRIPTEN_KEEPALIVE int32_t zx_chunk_count() { return g_page.chunk_count; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_chunk_span(int32_t instruction) {
  return span_words(g_page.chunk_spans, g_page.chunk_count, instruction);
}

// Its machine program's instructions (mycpu mode and the loaded machine), by
// index: code address / 4, the order of the listing's words.
EMSCRIPTEN_KEEPALIVE int32_t zx_machine_count() { return g_page.machine_count; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_machine_span(int32_t instruction) {
  return span_words(g_page.machine_spans, g_page.machine_count, instruction);
}

// The node of the i-th shown step of the last trace run.
EMSCRIPTEN_KEEPALIVE const int32_t *zx_shown_span(int32_t i) {
  return span_words(g_page.shown_spans, g_page.shown_count, i);
}

// The place of the diagnostic that ended the last run (line 0: none, or no
// place), and the located form of its diagnostics and warnings.
EMSCRIPTEN_KEEPALIVE const int32_t *zx_diagnostic_span() { return span_words(&g_page.diagnostic_place, 1, 0); }
// The line of that diagnostic as it printed it, without its last line end
// ("" for none).
EMSCRIPTEN_KEEPALIVE const char *zx_diagnostic() { return g_page.diagnostic; }
EMSCRIPTEN_KEEPALIVE const char *zx_located() { return g_page.located; }
EMSCRIPTEN_KEEPALIVE int32_t zx_located_size() { return static_cast<int32_t>(g_page.located_size); }

// The vm stepper (vm_stepper.h): `zorva vm` on the source, its machine
// stepped one listing instruction at a time, with a budget of `budget` steps.
// Returns the status of the front end and the compiler (1 leaves their
// diagnostic in the stepper's output), 0 when there is a machine.
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_load(int32_t budget) {
  if (!g_page.source) return -1;
  return stepper_load(&g_page.stepper, g_page.source, budget);
}

// Each moves the stepper and returns its status (StepperStatus): to step
// `step`; over the next instruction (a whole call); to the next arrival at
// source line `line`; to the next breakpoint. The machine stops at its end and
// at the budget whatever is asked.
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_goto(int32_t step) { return stepper_goto(&g_page.stepper, step); }
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_over() { return stepper_over(&g_page.stepper); }
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_to_line(int32_t line) { return stepper_to_line(&g_page.stepper, line); }
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_to_breakpoint() { return stepper_to_breakpoint(&g_page.stepper); }

// Sets or clears the breakpoint before instruction `index`.
EMSCRIPTEN_KEEPALIVE void zx_vm_breakpoint(int32_t index, int32_t on) {
  if (index >= 0 && index < kMaxInstructions) g_page.stepper.breakpoints[index] = on ? 1 : 0;
}

// The machine at the step shown (`behind` 0) or a step before it (1) as JSON
// (stepper_state.h); nullptr for none. The text stays until the next call.
EMSCRIPTEN_KEEPALIVE const char *zx_vm_state(int32_t behind) {
  Stepper *s = &g_page.stepper;
  return stepper_state_json(&g_page.json, behind ? stepper_behind(s) : stepper_shown(s));
}

// The chunk's tables and the offsets of the listing and the machine's output.
EMSCRIPTEN_KEEPALIVE const char *zx_vm_tables() { return stepper_tables_json(&g_page.json, stepper_shown(&g_page.stepper)); }

// All the shown run printed: the echo, the tree, the listing, then the
// machine's output up to the step shown.
EMSCRIPTEN_KEEPALIVE const unsigned char *zx_vm_output() {
  const SteppedRun *r = stepper_shown(&g_page.stepper);
  return r ? r->output.bytes : nullptr;
}
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_output_size() {
  const SteppedRun *r = stepper_shown(&g_page.stepper);
  return r ? static_cast<int32_t>(r->output.size) : 0;
}
// Its heap dumps, as zx_dumps gives a run's.
EMSCRIPTEN_KEEPALIVE int32_t zx_vm_dump_count() {
  const SteppedRun *r = stepper_shown(&g_page.stepper);
  return r ? r->dumps.count : 0;
}
EMSCRIPTEN_KEEPALIVE const int32_t *zx_vm_dumps() {
  const SteppedRun *r = stepper_shown(&g_page.stepper);
  return r ? r->dumps.offsets : nullptr;
}

// The arena at the step shown (0) or a step before it (1).
EMSCRIPTEN_KEEPALIVE const unsigned char *zx_vm_arena(int32_t behind) {
  Stepper *s = &g_page.stepper;
  const SteppedRun *r = behind ? stepper_behind(s) : stepper_shown(s);
  return r && r->vm ? r->vm->allocator->base : nullptr;
}
EMSCRIPTEN_KEEPALIVE double zx_vm_arena_size(int32_t behind) {
  Stepper *s = &g_page.stepper;
  const SteppedRun *r = behind ? stepper_behind(s) : stepper_shown(s);
  return r && r->vm ? static_cast<double>(r->vm->allocator->capacity) : 0;
}

}  // extern "C"
