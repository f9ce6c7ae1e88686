/*
 * Links each zeroed allocation into one list headed by g_newest, so a single call can free them
 * all.
 */
#include "common/run_memory.h"

#include <cstdlib>
#include <cstring>

#include "common/fatal.h"

// Each allocation carries a link to the one made before it.
struct RunBlock {
  RunBlock *previous;
  alignas(std::max_align_t) unsigned char payload[1];
};

static RunBlock *g_newest = nullptr;

void *run_alloc(size_t bytes) {
  void *raw = std::calloc(1, offsetof(RunBlock, payload) + (bytes ? bytes : 1));
  if (!raw) fail("ERROR: out of memory\n");
  RunBlock *block = static_cast<RunBlock *>(raw);
  block->previous = g_newest;
  g_newest = block;
  return block->payload;
}

char *run_strndup(const char *text, size_t length) {
  // The extra byte is already zero and ends the string, so text itself needs no terminator.
  char *copy = static_cast<char *>(run_alloc(length + 1));
  std::memcpy(copy, text, length);
  return copy;
}

void run_release_all() {
  while (g_newest) {
    // Read before the free, because the link lives inside the block.
    RunBlock *previous = g_newest->previous;
    std::free(g_newest);
    g_newest = previous;
  }
}
