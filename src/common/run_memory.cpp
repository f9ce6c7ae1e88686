// Each block carries a link to the one taken before it from the same pool.
#include "common/run_memory.h"

#include <cstdlib>
#include <cstring>

#include "common/run_exit.h"

// Each allocation carries a link to the one made before it.
struct RunBlock {
  RunBlock *previous;
  alignas(std::max_align_t) unsigned char payload[1];
};

void *run_alloc(RunContext *run, size_t bytes) {
  void *raw = bytes > SIZE_MAX - sizeof(RunBlock) ? nullptr : std::calloc(1, offsetof(RunBlock, payload) + (bytes ? bytes : 1));
  if (!raw) {
    // How much memory is left depends on how much the arena took, and so on
    // the collection schedule: a cheaper attempt starts again first.
    schedule_matters(run);
    run_fail(run, "ERROR: out of memory\n");
  }
  RunBlock *block = static_cast<RunBlock *>(raw);
  block->previous = run->memory->newest;
  run->memory->newest = block;
  return block->payload;
}

char *run_strndup(RunContext *run, const char *text, size_t length) {
  char *copy = static_cast<char *>(run_alloc(run, length + 1));
  std::memcpy(copy, text, length);
  return copy;
}

void run_free(RunContext *run, void *payload) {
  if (!payload) return;
  for (RunBlock **link = &run->memory->newest; *link; link = &(*link)->previous) {
    if ((*link)->payload != payload) continue;
    RunBlock *block = *link;
    *link = block->previous;
    std::free(block);
    return;
  }
}

void run_memory_release(RunMemory *memory) {
  while (memory->newest) {
    RunBlock *previous = memory->newest->previous;
    std::free(memory->newest);
    memory->newest = previous;
  }
}
