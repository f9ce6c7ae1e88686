// Runs one program in eval or vm mode on the full collection schedule and on
// the schedule driven by allocation, output thrown away, and prints how large
// each run's arena grew. An arena only grows within an attempt, so its
// capacity at the end is its peak; a run that started again reports the full
// attempt's.
//
//   arena_peak eval|vm PATH
//   full 4096
//   by_allocation 8192 restarted 0
#include <cstdio>
#include <cstring>

#include "bytecode/compiler.h"
#include "driver/driver.h"
#include "driver/scheduled_run.h"
#include "driver/source_file.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "heap/collection_schedule.h"

namespace {

bool drop(void *, const char *, size_t) { return true; }

struct Peak {
  const char *path;
  bool vm;
  const CollectionSchedule *first;
  uint64_t capacity;
  bool restarted;
};

int measure(Run *run, void *arg) {
  Peak *p = static_cast<Peak *>(arg);
  read_source(run, p->path);
  RunContext *c = &run->context;
  run->tokens = tokenize(c, run->text, &run->token_count);
  parser_start(&run->parser, c, run->tokens, run->token_count);
  run->root = parse(&run->parser);
  if (p->vm) {
    run->chunk = compile(c, run->root);
    run_vm_scheduled(run, p->first);
  } else {
    run_eval_scheduled(run, p->first);
  }
  return 0;
}

Peak peak_of(const char *path, bool vm, const CollectionSchedule *first) {
  Peak p{path, vm, first, 0, false};
  Run *run = run_create(OutputSink{drop, nullptr, nullptr, nullptr}, false);
  if (!run) return p;
  run_status_of(run, measure, &p);
  if (run->attempt.allocator) p.capacity = run->attempt.allocator->capacity;
  p.restarted = run->started_again;
  run_destroy(run);
  return p;
}

}  // namespace

int main(int argc, char **argv) {
  bool vm = argc == 3 && std::strcmp(argv[1], "vm") == 0;
  if (argc != 3 || (!vm && std::strcmp(argv[1], "eval") != 0)) {
    std::fprintf(stderr, "usage: arena_peak eval|vm PATH\n");
    return 2;
  }
  Peak full = peak_of(argv[2], vm, nullptr);
  Peak cheaper = peak_of(argv[2], vm, &kScheduleByAllocation);
  std::printf("full %llu\nby_allocation %llu restarted %d\n", static_cast<unsigned long long>(full.capacity),
              static_cast<unsigned long long>(cheaper.capacity), cheaper.restarted ? 1 : 0);
  return 0;
}
