// A run of zorva, of a companion program, of the explorer or of an embedding
// program: the one record that owns everything the run touches. Its
// RunContext is what every layer reaches (output, the memory of its records,
// the step budget, the way out, the hooks); beside it are the front end's
// records and cursor, the trace's counter, and the attempt: the arena and the
// variable table or machine of the mode's run, made afresh for a second
// attempt (scheduled_run.h). Nothing of a run lives outside it, so a process
// makes as many runs as it likes, one after another or on several threads.
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"
#include "common/run_context.h"
#include "cpu/cpu_program.h"
#include "frontend/node.h"
#include "frontend/parser.h"
#include "heap/allocator.h"
#include "interp/env.h"
#include "interp/trace_settings.h"
#include "vm/vm_state.h"

// The records of one attempt at the mode's run, released together.
struct Attempt {
  RunMemory memory;      // the variable table, the machine, its code and root lists
  Allocator *allocator;  // the arena
  Env *env;              // eval mode
  VM *vm;                // vm mode
};

struct Run {
  RunContext context;
  RunMemory memory;  // the front end's records: text, tokens, tree, chunk, machine program
  const char *text;  // the source, up to its first NUL
  char *text_buffer;  // the text read from a file, owned by the run (source_file.h)
  Token *tokens;
  int32_t token_count;
  Parser parser;  // the front end's cursor
  Node *root;
  Chunk *chunk;
  CpuProgram *program;
  Trace trace;  // zorva-trace's window and the steps counted
  // The largest capacity an attempt's arena may grow to (Allocator::limit),
  // 0 for no bound but memory; the fuzz build bounds every arena.
  uint64_t arena_limit;
  // The full schedule's collections by reference counts while the heap is
  // large (heap/rc_collector.h), set by run_create with the allocator's
  // thresholds; false collects by the reference's mark and sweep only. Both
  // leave every arena byte alike.
  bool count_references;
  uint64_t count_from, count_below;
  // vm mode starts on the full schedule a program that likely reads a handle
  // as a number (handle_read_guess.h); false always starts on the cheaper
  // one. Both print the same bytes.
  bool guess_handle_reads;
  Attempt attempt;
  bool started_again;  // the mode's run made a second attempt
};

// A new run printing to `sink`, buffered by lines when `by_lines`; nullptr
// when there is no memory for it. Its records come from its own pools.
Run *run_create(OutputSink sink, bool by_lines);
// Writes what is left of the output and releases everything the run holds.
// False when any write of the run failed.
bool run_destroy(Run *run);

// Runs body(run, arg) with the run's landing and returns the status the run
// ends with: 0 when the body returns 0, what it returns otherwise, or the
// status a diagnostic or the budget ended it with. Everything of the run
// stays for the caller to read until the next attempt or run_destroy.
int run_status_of(Run *run, int (*body)(Run *run, void *arg), void *arg);

// The source, copied into the run's memory up to its first NUL (at most
// `length` bytes); its diagnostics show lines of it.
void run_take_text(Run *run, const char *text, size_t length);

// A new attempt: the last one's records are given back first, so the new one
// starts from fresh memory with an arena of its own.
void attempt_begin(Run *run);
void attempt_end(Run *run);
