// The hexadecimal dump of the whole arena, 40 bytes to a row, each byte marked
// by what it belongs to.
#pragma once
#include <cstdint>
#include <cstdio>

#include "heap/allocator.h"
#include "heap/dump_style.h"

// The coloured dump.
void ZORVA_visualize(FILE *o, Allocator *allocator);
// The same rows and cells in either style. DUMP_PLAIN puts one character in
// front of each cell's two digits: '.' untouched, 'h' header in use,
// 'p' payload in use, '~' free.
void heap_dump(FILE *o, Allocator *allocator, DumpStyle style);
// The dump on the output of the arena's run, then reported to the run's
// watcher (RunHooks::dumped) with the output positions it took.
void heap_dump_on_output(Allocator *allocator, DumpStyle style);

// Integer part of x plus 1 when x exceeds it: the dump's row count.
int32_t _ceil(float x);
