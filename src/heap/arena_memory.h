// The memory under the arena: obtained zero-filled, grown without a copy,
// released once. On Linux the arena is an anonymous mapping that grows with
// mremap, so a doubling copies nothing and the pages of the new half stay
// untouched, and so out of the resident set, until a block lands on them;
// the address space grows only as the arena does, so a bound on it (ulimit
// -v) ends a run that outgrows it, as any failed growth does. Elsewhere (the
// explorer's WebAssembly) the C library's realloc grows it and the new half
// is zeroed.
#pragma once
#include <cstdint>

// A zero-filled buffer of `capacity` bytes, or nullptr.
unsigned char *arena_memory_new(uint64_t capacity);
// The buffer grown from `old_capacity` to `capacity` bytes, its old bytes in
// place and the new ones zero, maybe at another address; nullptr, with the
// old buffer as it was, when it cannot grow.
unsigned char *arena_memory_grow(unsigned char *buffer, uint64_t old_capacity, uint64_t capacity);
void arena_memory_release(unsigned char *buffer, uint64_t capacity);
