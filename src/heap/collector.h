// Mark-and-sweep collection with merging of free neighbours. The caller lists
// every record that must survive; a record's own side blocks survive with it,
// but references stored inside records are not followed. Never moves the arena.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

void gc_collect(Allocator *allocator, const Handle *roots, int32_t count);
