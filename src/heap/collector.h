// Mark-and-sweep collection with merging of free neighbours. The caller lists
// every record that must survive; a record's own side blocks survive with it,
// but references stored inside records are not followed. Never moves the arena.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

void gc_collect(Allocator *allocator, const Handle *roots, int32_t count);

// The state every collection leaves: a well-formed chain, no two adjacent free
// blocks, free payloads and the space behind the chain all zero, no marks. For
// tests and debugging checks; reads only.
bool gc_chain_is_tidy(const Allocator *allocator);
