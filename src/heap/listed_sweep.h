// A sweep for a caller that lists every record it marked: the blocks left in
// use are those records and their side blocks, so every gap between them
// becomes one free block, zeroed, and no dead block is visited one by one.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

// Does exactly what gc_sweep does (frees, merges, unmarks, sets the bounds)
// and returns the bytes left in use, given that every block marked is one of
// `records` (each listed once, each in use) or a side block of one, and that
// every header of the chain holds in_use 0 or 1, as allocation and collection
// leave them. When the records are many, or the gaps hold much more than was
// requested since the last sweep (zeroing them would cost more than a walk),
// it walks the chain as gc_sweep does.
uint64_t gc_sweep_listed(Allocator *allocator, const Handle *records, int32_t count);
