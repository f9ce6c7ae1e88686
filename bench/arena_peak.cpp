// Runs one program in eval or vm mode on the full collection schedule and on
// the schedule driven by allocation, output thrown away, and prints how large
// each run's arena grew. An arena only grows within a run, so its capacity at
// the end is its peak; a run that started again reports the full attempt's.
//
//   arena_peak eval|vm PATH
//   full 4096
//   by_allocation 8192 restarted 0
#include <cstdio>
#include <cstring>

#include "bytecode/compiler.h"
#include "common/output.h"
#include "common/rerun.h"
#include "driver/scheduled_run.h"
#include "driver/source_file.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"

namespace {

uint64_t peak_of(Node *root, const Chunk *chunk, const CollectionSchedule *first) {
  Allocator *allocator = ZORVA_CreateAllocator();
  if (chunk) {
    run_vm_scheduled(chunk, allocator, first);
  } else {
    run_eval_scheduled(root, allocator, first);
  }
  uint64_t capacity = allocator->capacity;
  ZORVA_DestroyAllocator(allocator);
  return capacity;
}

}  // namespace

int main(int argc, char **argv) {
  bool vm = argc == 3 && std::strcmp(argv[1], "vm") == 0;
  if (argc != 3 || (!vm && std::strcmp(argv[1], "eval") != 0)) {
    std::fprintf(stderr, "usage: arena_peak eval|vm PATH\n");
    return 2;
  }
  FILE *sink = std::fopen("/dev/null", "w");
  if (!sink) return 2;
  out_redirect(sink);
  int32_t count = 0;
  Token *tokens = tokenize(read_source(argv[2]), &count);
  Node *root = parse(tokens, count);
  const Chunk *chunk = vm ? compile(root) : nullptr;
  uint64_t full = peak_of(root, chunk, nullptr);
  uint64_t cheaper = peak_of(root, chunk, &kScheduleByAllocation);
  std::printf("full %llu\nby_allocation %llu restarted %d\n", static_cast<unsigned long long>(full),
              static_cast<unsigned long long>(cheaper), run_started_again() ? 1 : 0);
  return 0;
}
