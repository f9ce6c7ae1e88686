// Memory for the records of a run (tokens, tree, chunk, machine program,
// machine record, root lists): taken from the pool the run's context points
// at, never released one by one; the pool's owner releases it whole.
#pragma once
#include <cstddef>

#include "common/run_context.h"

// Zero-filled; ends the run with "ERROR: out of memory" when none is left.
void *run_alloc(RunContext *run, size_t bytes);
char *run_strndup(RunContext *run, const char *text, size_t length);

template <typename T>
T *run_new_array(RunContext *run, size_t count) {
  return static_cast<T *>(run_alloc(run, sizeof(T) * count));
}

// Gives back one block that run_alloc() took from the run's pool (nullptr:
// none), before the pool is released: for a record that is replaced by a
// larger one, so that the old one does not stay taken.
void run_free(RunContext *run, void *payload);

// Gives back every block of the pool; it is empty and usable again.
void run_memory_release(RunMemory *memory);
