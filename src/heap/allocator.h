// The arena: one growable byte buffer holding a chain of blocks, each a 16-byte
// header followed by its payload. Values are named by Handle, the payload's
// byte offset from `base`, so that the arena can move when it grows.
//
// Moving rule: ZORVA_malloc, and everything that may call it (the obj_new_*
// constructors, the evaluator, VM instructions that create values), may replace
// `base`. Handles stay valid; every address into the arena computed before such
// a call is stale afterwards and must be computed again from its handle.
// ZORVA_free, gc_collect, ZORVA_visualize, ZORVA_used and ZORVA_last_free never
// move the arena.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "heap/free_index.h"
#include "heap/free_map.h"
#include "heap/ref_counts.h"

using Handle = uint64_t;  // 0 names no block

// BlockHeader, 16 bytes, little-endian, packed, at any byte offset:
//   0-7 size (payload bytes; 0 ends the chain), 8-11 in_use, 12-15 marked.
constexpr uint64_t kBlockHeaderSize = 16;
constexpr uint64_t kHeaderSizeOffset = 0;
constexpr uint64_t kHeaderInUseOffset = 8;
constexpr uint64_t kHeaderMarkedOffset = 12;

constexpr uint64_t kInitialArenaCapacity = 1024;

// Hints that let first fit go straight to its answer, kept exact by
// ZORVA_malloc, ZORVA_free, write_block_header and the sweeps (growth keeps
// them, since the bytes at the end of the chain stay zero): `end` is the end
// of the chain; no free block (in_use 0) lies before `first_free`, a header
// on the chain or `end`, so when the block there is free and large enough it
// is the answer; otherwise `free_blocks` names the leftmost free block large
// enough (heap/free_index.h), or, on an arena whose references are counted,
// `free_map` does (heap/free_map.h), or, when neither is valid, a walk from
// `first_free` finds it.
struct Allocator {
  RunContext *run;  // the run whose diagnostics an arena that cannot grow ends
  unsigned char *base;
  uint64_t capacity;
  uint64_t end;
  uint64_t first_free;
  // 16 + n for every request of n bytes since the arena was made: the same
  // count on any collection schedule, and never less than the end of the
  // chain, which only an appended block moves, by exactly that much. So while
  // it is below 2^31, every handle is too.
  uint64_t requested;
  uint64_t swept_at;  // `requested` when the last sweep ended
  // The largest capacity the arena may grow to, 0 for no bound but memory: a
  // growth past it ends the run as a failed one does. The fuzz build bounds
  // every arena at 4 MiB, so that inputs that grow without end end.
  uint64_t limit;
  FreeIndex free_blocks;
  // Set by ZORVA_CountReferences: the arena may be counted while its heap is
  // large, `references` listing an instance's fields (heap/rc_collector.h).
  FieldReferences references;
  uint64_t count_from;   // counting begins when a collection leaves this many records
  uint64_t count_below;  // and ends when fewer than this many are counted or waiting
  // While counted, the collections free what became garbage and merge it in
  // place; nullptr while the arena is collected by mark and sweep.
  RefCounts *counts;
  FreeMap free_map;  // every free block, while `counts` is set and it is valid
  // A block was freed, or a header written, by other means than a
  // collection: the next collection of a counted arena sweeps it whole.
  bool loose;
};

// Below this many bytes requested, every handle, and so every record's bytes
// 8-11 that hold one, read as a positive 32-bit number.
constexpr uint64_t kSmallHandles = uint64_t{1} << 31;

struct BlockHeader {
  uint64_t size;
  uint32_t in_use;
  int32_t marked;
};

BlockHeader read_block_header(const Allocator *allocator, uint64_t offset);
// Writes any header bytes, then finds `end` again by a walk, lowers
// `first_free` to 0, which no header can make wrong, and leaves the free
// blocks' index invalid until the next sweep.
void write_block_header(Allocator *allocator, uint64_t offset, BlockHeader header);

// A new allocator of `run`, with an arena of 1024 zero bytes; its owner
// destroys it.
Allocator *ZORVA_CreateAllocator(RunContext *run);
void ZORVA_DestroyAllocator(Allocator *allocator);
Handle ZORVA_malloc(Allocator *allocator, uint64_t size);

// Counting begins past this many live records, and ends below the smaller
// count: below it a mark from the roots costs less than going through the
// garbage one object at a time; between the two, whatever collects now goes on.
constexpr uint64_t kCountFrom = 256;
constexpr uint64_t kCountBelow = 64;

// From now on the arena may be counted while its heap is large (from
// `count_from` live records on, until fewer than `count_below` are counted
// or waiting), its collections then freeing only what became garbage
// (heap/rc_collector.h); `references` lists the objects an instance's fields
// name.
void ZORVA_CountReferences(Allocator *allocator, FieldReferences references, uint64_t count_from = kCountFrom,
                           uint64_t count_below = kCountBelow);
void ZORVA_free(Allocator *allocator, Handle handle);
uint64_t ZORVA_used(Allocator *allocator);
unsigned char *ZORVA_last_free(Allocator *allocator);

// True when `end`, `first_free` and the free blocks' index agree with a walk
// of the chain from offset 0.
// For tests and debugging checks; reads only.
bool ZORVA_hints_exact(const Allocator *allocator);
