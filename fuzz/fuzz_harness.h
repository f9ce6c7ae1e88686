// What every fuzz target of a program does around one run: a fresh run whose
// output is dropped (but counted), whose diagnostics (or spent budget) come
// back here instead of ending the process, and which gives back all it took.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/run.h"

// The input as a NUL-terminated text (freed by the caller with std::free), or
// nullptr when there is no memory for it.
char *fuzz_text(const uint8_t *data, size_t size);

// Runs body(run, context) once on a new run of `text`, as described above;
// the located form of its diagnostics is made and dropped too.
void fuzz_run(const char *text, int (*body)(Run *run, void *context), void *context);
