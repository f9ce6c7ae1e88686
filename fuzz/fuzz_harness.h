// What every fuzz target of a program does around one run: fresh process-wide
// state (parser cursor, trace counter and settings, step budget), a new arena,
// output dropped (but counted), and a diagnostic (or a spent budget) coming back here
// instead of ending the process. Everything the run allocated is given back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "heap/allocator.h"

// The input as a NUL-terminated text (freed by the caller with std::free), or
// nullptr when there is no memory for it.
char *fuzz_text(const uint8_t *data, size_t size);

// Runs `body` once as described above.
void fuzz_run(void (*body)(void *context, Allocator *allocator), void *context);
