// Memory for the records of one run (tokens, tree, chunk, machine program).
// Nothing is released while the run goes on; run_release_all() lets a harness
// that runs many programs in one process start afresh.
#pragma once
#include <cstddef>

// Zero-filled; ends the run with "ERROR: out of memory" when none is left.
void *run_alloc(size_t bytes);
char *run_strndup(const char *text, size_t length);
void run_release_all();

template <typename T>
T *run_new_array(size_t count) {
  return static_cast<T *>(run_alloc(sizeof(T) * count));
}
