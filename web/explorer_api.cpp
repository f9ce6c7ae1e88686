// The explorer's WebAssembly entry: plain C functions over the libraries of
// zorva, zorva-cpu and zorva-trace, so every text the page shows is theirs.
// Each run starts from fresh state; its output stays readable until the next.
#include <emscripten/emscripten.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"
#include "common/output.h"
#include "common/run_memory.h"
#include "common/step_budget.h"
#include "cpu/cpu_machine.h"
#include "cpu/machine_report.h"
#include "driver/cpu_command.h"
#include "driver/driver.h"
#include "driver/trace_command.h"
#include "frontend/parser.h"
#include "heap/allocator.h"
#include "interp/evaluator.h"
#include "interp/trace_settings.h"

namespace {

// More output than a page can show is cut here, and the run is stopped.
constexpr size_t kOutputCap = size_t{32} << 20;
constexpr int32_t kStageCount = 3;
constexpr int32_t kMaxShownSteps = 4096;
constexpr int32_t kStateWords = 6 + kCpuRegisterCount + 4 * kCpuMaxChanges;

const char *const kModeWords[] = {"eval", "vm", "mycpu"};

// The source of the next runs, as the page wrote it.
char *g_source = nullptr;

// The last run's output: a stdio stream over a buffer that grows up to the cap.
unsigned char *g_output = nullptr;
size_t g_output_size = 0;
size_t g_output_room = 0;
bool g_output_cut = false;
FILE *g_stream = nullptr;
char g_stream_buffer[64 * 1024];

int32_t g_stage_offsets[kStageCount];
int32_t g_shown_count = 0;
int32_t g_shown_steps[kMaxShownSteps];
int32_t g_shown_offsets[kMaxShownSteps];

// Live across the longjmp back from a diagnostic.
std::jmp_buf g_back;
volatile int g_status = 0;
Allocator *volatile g_allocator = nullptr;

// The machine lives in run memory, which every other run gives back.
CpuMachine *g_machine = nullptr;
int32_t g_state[kStateWords];
char g_line[kCpuReportLine];

ssize_t keep_output(void *, const char *data, size_t size) {
  if (g_output_cut) return static_cast<ssize_t>(size);
  size_t keep = size;
  if (g_output_size + keep > kOutputCap) {
    keep = kOutputCap - g_output_size;
    g_output_cut = true;
    budget_set(0);  // the next step ends the run
  }
  if (g_output_size + keep > g_output_room) {
    size_t room = g_output_room ? g_output_room : 64 * 1024;
    while (room < g_output_size + keep) room *= 2;
    void *grown = std::realloc(g_output, room);
    if (!grown) {
      g_output_cut = true;
      budget_set(0);
      return static_cast<ssize_t>(size);
    }
    g_output = static_cast<unsigned char *>(grown);
    g_output_room = room;
  }
  std::memcpy(g_output + g_output_size, data, keep);
  g_output_size += keep;
  return static_cast<ssize_t>(size);
}

int32_t output_offset() {
  std::fflush(g_stream);
  return static_cast<int32_t>(g_output_size);
}

void mark_stage(RunStage stage) { g_stage_offsets[stage] = output_offset(); }

void mark_step(int32_t number) {
  if (g_shown_count == kMaxShownSteps) return;
  g_shown_steps[g_shown_count] = number;
  g_shown_offsets[g_shown_count] = output_offset();
  g_shown_count++;
}

void come_back(int status) {
  g_status = status;
  std::longjmp(g_back, 1);
}

void open_output() {
  g_output_size = 0;
  g_output_cut = false;
  if (!g_stream) {
    cookie_io_functions_t functions{nullptr, keep_output, nullptr, nullptr};
    g_stream = fopencookie(nullptr, "w", functions);
    if (!g_stream) std::abort();
    setvbuf(g_stream, g_stream_buffer, _IOFBF, sizeof g_stream_buffer);
  }
  std::clearerr(g_stream);
}

// Runs `body` with fresh process-wide state and the output captured. Run
// memory is given back first (it holds the machine, if any) and, unless
// `keep` says otherwise, afterwards too.
int32_t run_captured(int (*body)(void *), void *context, int32_t budget, bool keep) {
  open_output();
  for (int32_t &offset : g_stage_offsets) offset = -1;
  g_shown_count = 0;
  out_redirect(g_stream);
  set_exit_hook(come_back);
  set_stage_hook(mark_stage);
  parser_reset();
  eval_reset_step();
  trace_settings_reset();
  trace_step_hook = mark_step;
  budget_set(budget);
  g_status = 0;
  g_allocator = nullptr;
  if (setjmp(g_back) == 0) {
    g_allocator = ZORVA_CreateAllocator();
    g_status = body(context);
  }
  if (std::fflush(g_stream) != 0 || std::ferror(g_stream)) g_status = 1;
  ZORVA_DestroyAllocator(g_allocator);
  g_allocator = nullptr;
  if (!keep) {
    run_release_all();
    g_machine = nullptr;
  }
  trace_settings_reset();
  set_stage_hook(nullptr);
  set_exit_hook(nullptr);
  out_redirect(nullptr);
  return g_status;
}

int run_mode(void *context) { return run_source(static_cast<const char *>(context), g_source, g_allocator); }

int run_trace(void *context) {
  return run_trace_source(g_source, *static_cast<const TraceSettings *>(context), g_allocator);
}

int load_machine(void *context) {
  g_machine = load_cpu_source(g_source, *static_cast<const int32_t *>(context));
  return 0;
}

int print_result(void *) {
  print_cpu_result(g_machine);
  return 0;
}

}  // namespace

extern "C" {

// Room for a source of `length` bytes, which the page writes; the byte after
// them is the NUL. The runs read the text up to its first NUL, as zorva does.
EMSCRIPTEN_KEEPALIVE char *zx_source(int32_t length) {
  run_release_all();
  g_machine = nullptr;
  std::free(g_source);
  g_source = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
  return g_source;
}

// `zorva MODE` on the source (0 eval, 1 vm, 2 mycpu); returns the exit status.
EMSCRIPTEN_KEEPALIVE int32_t zx_run(int32_t mode, int32_t budget) {
  if (!g_source || mode < 0 || mode > 2) return -1;
  return run_captured(run_mode, const_cast<char *>(kModeWords[mode]), budget, false);
}

// `zorva-trace --color=always --steps FIRST-LAST` on the source.
EMSCRIPTEN_KEEPALIVE int32_t zx_trace(int32_t first, int32_t last, int32_t budget) {
  if (!g_source) return -1;
  TraceSettings settings{first, last, DUMP_COLOUR};
  return run_captured(run_trace, &settings, budget, false);
}

EMSCRIPTEN_KEEPALIVE const unsigned char *zx_output() { return g_output; }
EMSCRIPTEN_KEEPALIVE int32_t zx_output_size() { return static_cast<int32_t>(g_output_size); }
EMSCRIPTEN_KEEPALIVE int32_t zx_output_cut() { return g_output_cut ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int32_t zx_budget_spent() { return budget_spent() ? 1 : 0; }

// Where a stage's output begins (RunStage), or -1 when the run ended before it.
EMSCRIPTEN_KEEPALIVE int32_t zx_stage_offset(int32_t stage) {
  return stage >= 0 && stage < kStageCount ? g_stage_offsets[stage] : -1;
}

// The last trace run: the steps it counted, and each shown step's number and
// the offset of its banner.
EMSCRIPTEN_KEEPALIVE int32_t zx_trace_steps() { return step; }
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_count() { return g_shown_count; }
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_step(int32_t i) { return i >= 0 && i < g_shown_count ? g_shown_steps[i] : -1; }
EMSCRIPTEN_KEEPALIVE int32_t zx_shown_offset(int32_t i) {
  return i >= 0 && i < g_shown_count ? g_shown_offsets[i] : -1;
}

// Compiles the source as zorva-cpu does and loads the machine with a budget of
// `max_steps` instructions. Status 1 leaves the diagnostic in the output.
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_load(int32_t max_steps) {
  if (!g_source) return -1;
  run_release_all();
  g_machine = nullptr;
  return run_captured(load_machine, &max_steps, INT32_MAX, true);
}

// Executes up to `count` instructions, fewer when the machine stops; returns
// its status (CpuStatus), or -1 without a machine.
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_step(int32_t count) {
  if (!g_machine) return -1;
  for (int32_t i = 0; i < count; i++) {
    if (cpu_machine_step(g_machine) != CPU_RUNNING) break;
  }
  return g_machine->status;
}

// The machine's scalar state in one array of words: status, stack depth, data
// word count, the last executed instruction's code address, its change count,
// the fault kind, the 15 registers, then (kind, index, before, after) for each
// change of the last instruction.
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_state() {
  if (!g_machine) return nullptr;
  const CpuMachine *m = g_machine;
  int32_t *w = g_state;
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
  return g_state;
}

EMSCRIPTEN_KEEPALIVE double zx_cpu_steps() { return g_machine ? static_cast<double>(g_machine->steps) : 0; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_stack() { return g_machine ? g_machine->stack : nullptr; }
EMSCRIPTEN_KEEPALIVE const int32_t *zx_cpu_data() { return g_machine ? g_machine->data : nullptr; }

EMSCRIPTEN_KEEPALIVE const char *zx_cpu_data_name(int32_t address) {
  if (!g_machine || address < 0) return nullptr;
  return cpu_data_name(g_machine->program, static_cast<uint32_t>(address));
}

EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_instruction_count() { return g_machine ? g_machine->program->count : 0; }

// "II_ADD 1, 0, REG0" for instruction `index`, as the trace writes it.
EMSCRIPTEN_KEEPALIVE const char *zx_cpu_instruction_text(int32_t index) {
  if (!g_machine || index < 0 || index >= g_machine->program->count) return nullptr;
  cpu_format_instruction(g_machine->program->code[index], g_line, sizeof g_line);
  return g_line;
}

// The last executed instruction's trace line, as `zorva-cpu --trace` prints it.
EMSCRIPTEN_KEEPALIVE const char *zx_cpu_step_text() {
  if (!g_machine || g_machine->steps == 0) return nullptr;
  cpu_format_step(g_machine, g_line, sizeof g_line);
  return g_line;
}

// What zorva-cpu prints after the run into the output: the data words and the
// count, or the fault line (status 1).
EMSCRIPTEN_KEEPALIVE int32_t zx_cpu_result() {
  if (!g_machine) return -1;
  return run_captured(print_result, nullptr, INT32_MAX, true);
}

}  // extern "C"
