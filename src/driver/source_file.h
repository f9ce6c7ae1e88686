// Reading a source file of any kind: a regular file, a pipe, a FIFO, a
// character device, a file whose size reads 0. The text is every byte up to
// the source's end or its first NUL, whichever comes first.
#pragma once
#include <cstddef>

#include "driver/run.h"

// The longest text a run takes: the byte count must fit a signed 32-bit integer.
constexpr size_t kSourceMaxBytes = 2147483647;

// Reads the text of `path` into the run (Run::text, owned by the run), which
// its diagnostics then name by `path` and show lines of. A
// source that cannot be opened or read, or holds more than kSourceMaxBytes
// bytes before its end or first NUL, ends the run with "error leyendo: PATH";
// memory that cannot be had ends it with "ERROR: out of memory".
void read_source(Run *run, const char *path);

// The same with another limit, so that tests can reach it.
void read_source_limited(Run *run, const char *path, size_t max_bytes);
